#include "BrandFont.h"
#include "Icons.h"
#include "Theme.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

// Every view file's path and text.
QList<std::pair<QString, QString>> viewSources()
{
    QList<std::pair<QString, QString>> sources;
    QDirIterator files(QStringLiteral(QML_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            sources.append({file.fileName(), QString::fromUtf8(file.readAll())});
    }
    return sources;
}

} // namespace

class StyleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void brandSizes_data();
    void brandSizes();
    void brandFontRegistersFamily();
    void tagColor_data();
    void tagColor();
    void everyIconNameInTheViewsHasAGlyph();
    void everyTextInTheViewsNamesItsFormat();
};

void StyleTest::brandSizes_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("pixels");
    QTest::newRow("largeTitle") << int(Brand::LargeTitle) << 26;
    QTest::newRow("title") << int(Brand::Title) << 22;
    QTest::newRow("title2") << int(Brand::Title2) << 17;
    QTest::newRow("title3") << int(Brand::Title3) << 15;
    QTest::newRow("headline") << int(Brand::Headline) << 13;
    QTest::newRow("subheadline") << int(Brand::Subheadline) << 11;
    QTest::newRow("body") << int(Brand::Body) << 13;
    QTest::newRow("callout") << int(Brand::Callout) << 12;
    QTest::newRow("footnote") << int(Brand::Footnote) << 10;
    QTest::newRow("caption") << int(Brand::Caption) << 10;
    QTest::newRow("caption2") << int(Brand::Caption2) << 9;
    QTest::newRow("unlisted style") << 42 << 13;
}

void StyleTest::brandSizes()
{
    QFETCH(int, style);
    QFETCH(int, pixels);
    const QFont font = Brand::font(style, QFont::DemiBold);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.weight(), QFont::DemiBold);
    QCOMPARE(font.family(), QStringLiteral("Hanken Grotesk"));
}

void StyleTest::brandFontRegistersFamily()
{
    QCOMPARE(Brand::registerFonts(), 5);
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Hanken Grotesk")));
    QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(Icons::family)));
    QVERIFY(QFontDatabase::styles(QStringLiteral("Hanken Grotesk")).size() >= 4); // four weights bundled
    // The icon font holds the glyph of a mapped symbol.
    const QFont icons(QString::fromLatin1(Icons::family));
    QVERIFY(QFontMetrics(icons).inFontUcs4(*Icons::codePoint(QStringLiteral("house"))));
}

void StyleTest::tagColor_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("a") << QStringLiteral("a") << 0;
    QTest::newRow("A") << QStringLiteral("A") << 0;
    QTest::newRow("design") << QStringLiteral("design") << 9;
    QTest::newRow("Design") << QStringLiteral("Design") << 9;
    QTest::newRow("sales") << QStringLiteral("sales") << 7;
    QTest::newRow("engineering wraps negative") << QStringLiteral("engineering") << 6;
    QTest::newRow("ÄÖ by code point") << QStringLiteral("ÄÖ") << 9;
    QTest::newRow("äö") << QStringLiteral("äö") << 9;
    QTest::newRow("astral code point") << QStringLiteral("🎉x") << Theme::tagIndex(QStringLiteral("🎉X"));
}

void StyleTest::tagColor()
{
    QFETCH(QString, tag);
    QFETCH(int, index);
    QCOMPARE(Theme::tagIndex(tag), index);
    QCOMPARE(Theme::tagColor(tag), Theme::tagPalette().at(index));
    QCOMPARE(Theme::tagPalette().size(), 10);
}

// Views name icons as `symbol: …`; every string literal in such a binding must be in the table.
void StyleTest::everyIconNameInTheViewsHasAGlyph()
{
    static const QRegularExpression symbolBinding(QStringLiteral("\\bsymbol\\s*:([^;}]*)"));
    static const QRegularExpression literal(QStringLiteral("\"([^\"]+)\""));
    int checked = 0;
    for (const auto &[path, source] : viewSources()) {
        int lineNumber = 0;
        for (const QString &line : source.split(u'\n')) {
            ++lineNumber;
            auto bindings = symbolBinding.globalMatch(line);
            while (bindings.hasNext()) {
                auto names = literal.globalMatch(bindings.next().captured(1));
                while (names.hasNext()) {
                    const QString name = names.next().captured(1);
                    QVERIFY2(Icons::codePoint(name), qPrintable(QStringLiteral("%1:%2: no icon for \"%3\"")
                                                                     .arg(path).arg(lineNumber).arg(name)));
                    ++checked;
                }
            }
        }
    }
    QVERIFY(checked > 0);
}

// A Text or Label left at its default format reads markup in whatever it shows (a tracker's
// "<img …>" name loads an image, "R&D" loses its "&"), so every one in the views says how it
// reads its text; and every menu picker is the shared Picker, whose list shows plain text.
void StyleTest::everyTextInTheViewsNamesItsFormat()
{
    static const QRegularExpression textType(QStringLiteral("(?<![\\w.])(Text|Label)\\s*\\{"));
    static const QRegularExpression comboBox(QStringLiteral("(?<![\\w.])ComboBox\\s*\\{"));
    int checked = 0;
    for (const auto &[path, source] : viewSources()) {
        auto blocks = textType.globalMatch(source);
        while (blocks.hasNext()) {
            const QRegularExpressionMatch block = blocks.next();
            // The block's own properties: what lies at its first level of braces.
            QString own;
            int depth = 1;
            for (qsizetype at = block.capturedEnd(); at < source.size() && depth > 0; ++at) {
                const QChar c = source.at(at);
                depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
                if (depth == 1 && c != u'}')
                    own += c;
            }
            const int line = int(source.left(block.capturedStart()).count(u'\n')) + 1;
            QVERIFY2(own.contains(QLatin1String("textFormat")),
                     qPrintable(QStringLiteral("%1:%2: %3 without textFormat").arg(path).arg(line).arg(block.captured(1))));
            ++checked;
        }
        if (!path.endsWith(QLatin1String("/Style/Picker.qml")))
            QVERIFY2(!comboBox.match(source).hasMatch(), qPrintable(path + QStringLiteral(": a ComboBox, not the shared Picker")));
    }
    QVERIFY(checked > 0);
}

QTEST_MAIN(StyleTest)
#include "tst_style.moc"
