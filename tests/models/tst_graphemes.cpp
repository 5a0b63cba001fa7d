/*
 * Checks that `Graphemes::count` and `Graphemes::left` measure and cut text by whole
 * user-perceived characters rather than by UTF-16 units. Each data row gives the text, its
 * character count, a cut position and the prefix that cut should return.
 */
#include "Graphemes.h"

#include <QTest>

// Titles, speaker labels and tracker messages are counted and cut here: a cut must never split
// a character that takes several UTF-16 units or code points.
class TestGraphemes : public QObject {
    Q_OBJECT
private slots:
    void countsAndCuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("cutAt");
        QTest::addColumn<QString>("cut");

        const QString accented = QStringLiteral("e\u0301");                                // é as e + accent
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one emoji, 8 units
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");                        // one flag, 4 units

        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(3) << QString();
        QTest::newRow("plain") << QStringLiteral("Ship it") << qsizetype(7) << qsizetype(4) << QStringLiteral("Ship");
        // "Ren", e with a combining accent, then "e" is 6 UTF-16 units but 5 characters, so a cut
        // at 4 keeps the accent.
        QTest::newRow("accent stays with its letter")
            << (QStringLiteral("Ren") + accented + QStringLiteral("e")) << qsizetype(5) << qsizetype(4)
            << (QStringLiteral("Ren") + accented);
        // The family emoji plus "ab" is 10 units and counts as 3, so a cut at 1 returns all 8
        // units of the emoji.
        QTest::newRow("joined emoji is one") << (family + QStringLiteral("ab")) << qsizetype(3) << qsizetype(1) << family;
        // "a", the flag and "b" is 6 units and counts as 3, so a cut at 2 keeps both regional
        // indicators.
        QTest::newRow("flag is one") << (QStringLiteral("a") + flag + QStringLiteral("b")) << qsizetype(3)
                                     << qsizetype(2) << (QStringLiteral("a") + flag);
        QTest::newRow("cut past the end") << flag << qsizetype(1) << qsizetype(5) << flag;
        QTest::newRow("cut to none") << QStringLiteral("abc") << qsizetype(3) << qsizetype(0) << QString();
        // A negative cut returns an empty string, just as a cut at zero does.
        QTest::newRow("negative cut") << QStringLiteral("abc") << qsizetype(3) << qsizetype(-1) << QString();
    }

    void countsAndCuts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, cutAt);
        QFETCH(QString, cut);
        QCOMPARE(Graphemes::count(text), count);
        QCOMPARE(Graphemes::left(text, cutAt), cut);
    }
};

QTEST_GUILESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
