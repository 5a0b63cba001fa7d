#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The screens name their icons by the symbol names of the design ("house", "gearshape",
// "record.circle.fill", …). This one table maps each to a glyph of the Material Design
// Icons font bundled in the resources, drawn as text so it takes the surrounding colour.
// A name without an entry draws nothing; the tests check every name the views use.
class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ familyName CONSTANT)
public:
    static constexpr const char *family = "Material Design Icons";

    using QObject::QObject;

    // The font's code point for a symbol name, absent when the table has no entry.
    static std::optional<char32_t> codePoint(const QString &symbol);
    // The glyph as text, empty for an unknown name.
    Q_INVOKABLE static QString glyph(const QString &symbol);

private:
    static QString familyName() { return QString::fromLatin1(family); }
};
