#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one renderer for text that comes from outside (model output, summaries, files): inline
// Markdown to a small HTML subset for a read-only rich-text TextEdit, which lets the text be
// selected and draws inline code in a fixed-pitch face (StyledText ignores <tt>). It knows
// emphasis (*a*, _a_), strong (**a**, __a__), inline code (`a`) and links whose address is
// http, https or mailto, drawn in `linkColor` when it is valid; line breaks are kept.
// Everything else, HTML tags included, is escaped and shown as written; images are never
// shown and nothing is ever fetched.
namespace InlineMarkdown {
QString toRichText(const QString &markdown, const QColor &linkColor = {});
}

// The renderer for the views: `InlineMarkdown.toRichText(text, linkColor)` in a read-only
// TextEdit with `textFormat: TextEdit.RichText`.
class InlineMarkdownRenderer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InlineMarkdown)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString toRichText(const QString &markdown, const QColor &linkColor) const
    {
        return InlineMarkdown::toRichText(markdown, linkColor);
    }
};
