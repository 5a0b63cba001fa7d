#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one renderer for text that comes from outside (model output, summaries, files): inline
// Markdown to the small HTML subset that Qt Quick's StyledText shows. It knows emphasis
// (*a*, _a_), strong (**a**, __a__), inline code (`a`) and links whose address is http, https or
// mailto; line breaks are kept. Everything else, HTML tags included, is escaped and shown as
// written; images are never shown and nothing is ever fetched.
namespace InlineMarkdown {
QString toStyledText(const QString &markdown);
}

// The renderer for the views: `InlineMarkdown.toStyledText(text)` with `textFormat: Text.StyledText`.
class InlineMarkdownRenderer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InlineMarkdown)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString toStyledText(const QString &markdown) const { return InlineMarkdown::toStyledText(markdown); }
};
