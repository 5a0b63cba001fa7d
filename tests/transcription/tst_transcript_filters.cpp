#include "AppError.h"
#include "FileSizeLimit.h"
#include "TranscriptFilters.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace TranscriptFilters;

namespace {
// Whether a recognized text survives cleaning and the two text tests.
bool kept(const QString &raw)
{
    const QString text = cleanText(raw);
    return !text.isEmpty() && !isNonSpeech(text) && !isHallucination(text);
}
TranscriptSegment seg(double start, Speaker speaker, QString text) { return {start, speaker, std::move(text), {}}; }
} // namespace

class TestTranscriptFilters : public QObject {
    Q_OBJECT
private slots:
    void segmentTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<bool>("isKept");
        QTest::newRow("sound tag") << "[Music]" << "[Music]" << false;
        QTest::newRow("parenthesised tag") << "(applause)" << "(applause)" << false;
        QTest::newRow("no letter") << "..." << "..." << false;
        QTest::newRow("music symbols") << "♪ la la ♪" << "la la" << true;
        QTest::newRow("special tokens and blanks") << "<|0.00|> Hello\n  there<|2.40|>" << "Hello there" << true;
        QTest::newRow("thanks for watching") << "Thanks for watching!" << "Thanks for watching!" << false;
        QTest::newRow("thank you alone") << "Thank you." << "Thank you." << false;
        QTest::newRow("thank you with a name") << "Thank you, Anna." << "Thank you, Anna." << true;
        QTest::newRow("subtitles credit") << "Subtitles by the Amara.org community" << "Subtitles by the Amara.org community" << false;
        QTest::newRow("russian") << "Спасибо за просмотр" << "Спасибо за просмотр" << true;
        QTest::newRow("japanese") << "ありがとうございました" << "ありがとうございました" << true;
        QTest::newRow("empty after cleaning") << "<|endoftext|> 🎵" << "" << false;
        QTest::newRow("a letter beyond the BMP") << "🎶 𠀀 🎵" << "𠀀" << true;
    }

    void segmentTexts()
    {
        QFETCH(QString, raw);
        QFETCH(QString, cleaned);
        QFETCH(bool, isKept);
        QCOMPARE(cleanText(raw), cleaned);
        QCOMPARE(kept(raw), isKept);
    }

    void qualityLimits()
    {
        QVERIFY(passesQuality(0.6f, -1.5f));
        QVERIFY(!passesQuality(0.61f, -1.0f));
        QVERIFY(!passesQuality(0.1f, -1.51f));
        QVERIFY(!passesQuality(0.1f, std::nanf("")));
    }

    void micBleed()
    {
        const QList<TranscriptSegment> segments{
            seg(10, Speaker::others, "Let's ship the build today."),
            seg(12, Speaker::you, "let's ship the build today"),   // echo 2 s later: dropped
            seg(15, Speaker::you, "let's ship the build today"),   // 5 s away: kept
            seg(11, Speaker::you, "a b c"),                        // no tokens: never bleed
            seg(9, Speaker::you, "Totally different words here"),  // nothing shared: kept
        };
        const QList<TranscriptSegment> kept = dedupeMicBleed(segments);
        QCOMPARE(kept.size(), 4);
        QCOMPARE(kept[1].start, 15.0);
        QCOMPARE(dedupeMicBleed({seg(1, Speaker::you, "hello there")}).size(), 1);
    }

    // Word pieces are measured in characters: a letter beyond the BMP is one letter.
    void micBleedOfOneUserSegment_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<bool>("isKept");
        QTest::newRow("one letter beyond the BMP: no word piece") << "𠀀 is the word" << "𠀀" << true;
        QTest::newRow("two letters beyond the BMP: an echo") << "𠀀𠀁 is the word" << "𠀀𠀁" << false;
    }

    void micBleedOfOneUserSegment()
    {
        QFETCH(QString, call);
        QFETCH(QString, mine);
        QFETCH(bool, isKept);
        const QList<TranscriptSegment> segments{seg(10, Speaker::others, call), seg(11, Speaker::you, mine)};
        QCOMPARE(dedupeMicBleed(segments).size(), isKept ? 2 : 1);
    }

    void systemLanguage_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        QTest::newRow("regional variant") << QStringList{"de-AT", "en-US"} << "de";
        QTest::newRow("portuguese brazil") << QStringList{"pt-BR"} << "pt";
        QTest::newRow("not offered") << QStringList{"tr-TR", "de-DE"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }

    void systemLanguage()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        QCOMPARE(TranscriptFilters::systemLanguage(preferred).value_or(QString()), language);
    }

    void savesTheTextFileAtomically()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("a/b");
        const QDateTime now(QDate(2026, 3, 4), QTime(9, 7), Qt::LocalTime);
        QVERIFY(!saveToDisk(Transcript(), folder, now)); // empty: nothing written
        QVERIFY(!QDir(folder).exists());

        const Transcript transcript({seg(1, Speaker::you, "hi"), seg(2, Speaker::others, "yo")});
        const mode_t previousMask = ::umask(022); // a mask that lets others read
        const auto path = saveToDisk(transcript, folder, now);
        ::umask(previousMask);
        QCOMPARE(path, std::optional(QDir(folder).filePath("meeting_2026-03-04_0907.txt")));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("[00:01] You: hi\n[00:02] Call: yo"));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        // The file and the folders made for it are the user's only.
        const QFileDevice::Permissions groupAndOthers(0x0077);
        QCOMPARE(file.permissions() & groupAndOthers, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & groupAndOthers, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(dir.filePath("a")).permissions() & groupAndOthers, QFileDevice::Permissions());

        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transcript could not be saved to "));
        QVERIFY_THROWS_EXCEPTION(AppError, saveToDisk(transcript, dir.filePath("file/sub"), now)); // reported, not claimed

        // A full disk: the later transcript of the same minute does not fit, and the earlier
        // one stays whole instead of being replaced by a cut file.
        Transcript longer = transcript;
        for (int i = 0; i < 2000; ++i)
            longer.segments.append(seg(3 + i, Speaker::you, QStringLiteral("a line that does not fit on a full disk")));
        {
            const FileSizeLimit limit(4096);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transcript could not be saved to .*File too large"));
            try {
                saveToDisk(longer, folder, now);
                QFAIL("a transcript that does not fit was taken as saved");
            } catch (const AppError &error) {
                QVERIFY(error.message().contains(QStringLiteral("File too large")));
            }
        }
        QFile kept(*path); // by its name: a replaced file is a new one
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), QStringLiteral("[00:01] You: hi\n[00:02] Call: yo"));
        kept.close();

        // The failed one left no file; the next meeting of the same minute takes the next free
        // name, passing over a link planted at a free name instead of writing through it.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"meeting_2026-03-04_0907.txt"});
        const QString victim = dir.filePath("profile");
        QVERIFY(QFile::link(victim, QDir(folder).filePath("meeting_2026-03-04_0907-2.txt")));
        const Transcript second({seg(5, Speaker::others, "second meeting")});
        const auto secondPath = saveToDisk(second, folder, now);
        QCOMPARE(secondPath, std::optional(QDir(folder).filePath("meeting_2026-03-04_0907-3.txt")));
        QVERIFY(!QFileInfo::exists(victim));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), QStringLiteral("[00:01] You: hi\n[00:02] Call: yo"));
        QFile secondFile(*secondPath);
        QVERIFY(secondFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(secondFile.readAll()), QStringLiteral("[00:05] Call: second meeting"));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptFilters)
#include "tst_transcript_filters.moc"
