/*
 * Checks the plain-text transcript form: printing segments as bracketed-time lines, parsing such
 * text back into segments, segment ids, task source labels, and SpeakerNaming's renaming of the
 * generic speaker names. Data-driven tests cover each direction on its own, and the round-trip
 * tests show what printing loses: fractional start seconds, and line breaks or colons inside a
 * name.
 */
#include "Transcript.h"
#include "Records.h"

#include <QTest>

Q_DECLARE_METATYPE(TranscriptSegment)
Q_DECLARE_METATYPE(QList<TranscriptSegment>)

namespace {
// Shorthand for the rows below; leaving the name out means the segment has no explicit speaker
// name.
TranscriptSegment seg(double start, Speaker speaker, QString text, std::optional<QString> name = std::nullopt)
{
    return {start, speaker, std::move(text), std::move(name)};
}
} // namespace

// The plain-text transcript form: printing, parsing, and naming the tracks.
class TestTranscript : public QObject {
    Q_OBJECT
private slots:
    void printsSegments_data()
    {
        QTest::addColumn<TranscriptSegment>("segment");
        QTest::addColumn<QString>("line");
        // 125.9 seconds is truncated, not rounded: 125 s is 2 minutes 5 seconds, printed as 02:05,
        // and an unnamed user segment prints as You.
        QTest::newRow("user, unnamed") << seg(125.9, Speaker::you, "hi") << "[02:05] You: hi";
        QTest::newRow("call, named") << seg(9, Speaker::others, "ok", "Pelko") << "[00:09] Pelko: ok";
        // An empty but present name is printed as it is, leaving nothing before the colon, instead
        // of falling back to the speaker's generic name.
        QTest::newRow("empty name kept") << seg(1, Speaker::others, "hi", "") << "[00:01] : hi";
        // Minutes are not carried into hours: 6000 s is 100 minutes, printed as 100:00.
        QTest::newRow("three-digit minutes") << seg(6000, Speaker::you, "late") << "[100:00] You: late";
        QTest::newRow("name with line break") << seg(3, Speaker::others, "x", "Ana\nMaria") << "[00:03] Ana Maria: x";
        // A colon in a name would end the name early when parsed, so it is printed as the
        // full-width colon U+FF1A; a line break in a name becomes a space for the same reason.
        QTest::newRow("name with colon") << seg(3, Speaker::others, "x", "Dr: Who") << QString("[00:03] Dr\uFF1A Who: x");
        QTest::newRow("not finite") << seg(qInf(), Speaker::you, "x") << "[00:00] You: x";
    }

    void printsSegments()
    {
        QFETCH(TranscriptSegment, segment);
        QFETCH(QString, line);
        QCOMPARE(Transcript({segment}).plainText(), line);
    }

    void namesThatNeedChangingStillParseBackAsOneSegment()
    {
        const Transcript written({seg(3, Speaker::others, "x", "Ana\nMaria"), seg(4, Speaker::others, "y", "Dr: Who")});
        const Transcript read = Transcript::fromPlainText(written.plainText());
        QCOMPARE(read.segments.size(), 2);
        QCOMPARE(read.segments[0].speakerName, std::optional<QString>("Ana Maria"));
        QCOMPARE(read.segments[1].speakerName, std::optional<QString>(QString("Dr\uFF1A Who")));
        QCOMPARE(read.segments[1].text, QStringLiteral("y"));
    }

    void parsesLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TranscriptSegment>>("segments");
        // A start is minutes times 60 plus seconds: 7:05 gives 7*60+5 = 425.
        QTest::newRow("one-digit minutes") << "[7:05] You: hello" << QList{seg(425, Speaker::you, "hello")};
        // A tab may follow the bracket, blanks around the colon and the text are trimmed, and Call
        // in exactly this case means the other side with no name.
        QTest::newRow("two-digit minutes, call")
            << "[12:30]\tCall :  hi there  " << QList{seg(750, Speaker::others, "hi there")};
        QTest::newRow("seconds past 59") << "[00:75] Call: x" << QList{seg(75, Speaker::others, "x")};
        // Lower-case you still means the user, but its spelling is kept as the segment's name.
        QTest::newRow("lower-case you keeps its name")
            << "[00:01] you: a" << QList{seg(1, Speaker::you, "a", "you")};
        QTest::newRow("upper-case CALL is a person") << "[00:01] CALL: a" << QList{seg(1, Speaker::others, "a", "CALL")};
        QTest::newRow("name ends at first colon") << "[00:01] Dr: Who: hi" << QList{seg(1, Speaker::others, "Who: hi", "Dr")};
        QTest::newRow("no name after a blank") << "[00:01] : hi" << QList{seg(1, Speaker::others, "hi", "")};
        // A blank after the bracket is required; without one the line is no segment header, and
        // with no earlier segment it is dropped.
        QTest::newRow("no blank, no name") << "[00:01]: hi" << QList<TranscriptSegment>{};
        // Lines without a header continue the previous segment: each is trimmed and joined with
        // one space, and blank lines are skipped.
        QTest::newRow("continuation lines")
            << "[00:01] You: one\n  two\t\n\n[00:02] Pelko: three\nfour"
            << QList{seg(1, Speaker::you, "one two"), seg(2, Speaker::others, "three four", "Pelko")};
        QTest::newRow("CR LF and CR line ends")
            << "[00:01] You: one\r\n  two\r\n[00:02] Call: three\r[00:03] Call: four\r\n"
            << QList{seg(1, Speaker::you, "one two"), seg(2, Speaker::others, "three"), seg(3, Speaker::others, "four")};
        // A header whose text is only blanks adds no segment, so the plain line after it joins the
        // last segment that was kept.
        QTest::newRow("empty text dropped, next line continues the one before")
            << "[00:01] You: a\n[00:02] Call:   \nb" << QList{seg(1, Speaker::you, "a b")};
        QTest::newRow("plain line before any segment") << "hello\n[00:01] You: a" << QList{seg(1, Speaker::you, "a")};
        QTest::newRow("three-digit minutes start a segment")
            << "[99:59] You: a\n[100:00] Call: b" << QList{seg(5999, Speaker::you, "a"), seg(6000, Speaker::others, "b")};
        QTest::newRow("three-digit minutes and seconds") << "[125:30] Pelko: c" << QList{seg(7530, Speaker::others, "c", "Pelko")};
        QTest::newRow("minutes of many digits") << "[0000001:05] You: d" << QList{seg(65, Speaker::you, "d")};
        // A minute count too large to hold reads as 0, so the start is the seconds alone: 5.
        QTest::newRow("minutes too many to count read as zero")
            << QStringLiteral("[") + QString(400, QLatin1Char('9')) + QStringLiteral(":05] You: e") << QList{seg(5, Speaker::you, "e")};
        QTest::newRow("non-ASCII digits read as zero") << QString("[\u0661:05] You: a") << QList{seg(5, Speaker::you, "a")};
        QTest::newRow("empty text") << "" << QList<TranscriptSegment>{};
    }

    void parsesLines()
    {
        QFETCH(QString, text);
        QFETCH(QList<TranscriptSegment>, segments);
        QCOMPARE(Transcript::fromPlainText(text).segments, segments);
    }

    void roundTripTruncatesStartsToWholeSeconds()
    {
        const Transcript transcript({seg(2.7, Speaker::you, "a"), seg(9.2, Speaker::others, "b", "Pelko"),
                                     seg(61, Speaker::others, "c"), seg(7530.6, Speaker::you, "d")});
        const Transcript read = Transcript::fromPlainText(transcript.plainText());
        // Each start loses its fraction: 2.7 reads back as 2, and 7530.6 as 7530, which is 125
        // minutes 30 seconds.
        QCOMPARE(read.segments, (QList{seg(2, Speaker::you, "a"), seg(9, Speaker::others, "b", "Pelko"),
                                       seg(61, Speaker::others, "c"), seg(7530, Speaker::you, "d")}));
    }

    void idsAndSourceLabels()
    {
        // A segment id is the speaker plus the start in tenths of a second, rounded: 12.34 gives
        // 123 and 2.25 gives 23, so 3.02 and 3.04 share the id built on 30.
        QCOMPARE(seg(12.34, Speaker::others, "").id(), QStringLiteral("others@123"));
        QCOMPARE(seg(2.25, Speaker::you, "").id(), QStringLiteral("you@23"));
        QCOMPARE(seg(3.02, Speaker::you, "").id(), seg(3.04, Speaker::you, "").id());
        ExtractedTask task;
        task.sourceTimecode = QStringLiteral("00:31");
        // The label is the timecode alone until a speaker is set, and then both are joined.
        QCOMPARE(task.sourceLabel(), std::optional<QString>("00:31"));
        task.sourceSpeaker = QStringLiteral("You");
        QCOMPARE(task.sourceLabel(), std::optional<QString>("00:31, spoken by You"));
    }

    void namingReplacesGenericPrefixes()
    {
        const QString text = QStringLiteral("[00:01] You: hi\n[00:02] Call: yo] You: \n[00:03] Pelko: x");
        // A default naming changes nothing; with a user name, every "] You: " is replaced, even
        // one inside another segment's text, while other names stay.
        QCOMPARE(SpeakerNaming{}.apply(text), text);
        QCOMPARE((SpeakerNaming{"Ana", QString()}).apply(text),
                 QStringLiteral("[00:01] Ana: hi\n[00:02] Call: yo] Ana: \n[00:03] Pelko: x"));
        QCOMPARE((SpeakerNaming{"Ana", QString("Bo")}).apply(text),
                 QStringLiteral("[00:01] Ana: hi\n[00:02] Bo: yo] Ana: \n[00:03] Pelko: x"));
        // An empty other-side name leaves Call untouched in the text, yet label returns the empty
        // string; only an absent name gives Call.
        QCOMPARE((SpeakerNaming{"Ana", QString()}).label(Speaker::others), QString());
        QCOMPARE((SpeakerNaming{"Ana", std::nullopt}).label(Speaker::others), QStringLiteral("Call"));
        QCOMPARE((SpeakerNaming{"Ana", std::nullopt}).label(Speaker::you), QStringLiteral("Ana"));
        // A task's speaker is named as its line is.
        for (const SpeakerNaming &naming : {SpeakerNaming{}, SpeakerNaming{"Ana", QString()}, SpeakerNaming{"Ana", QString("Bo")}}) {
            // For each naming, renaming one speaker with name must match what apply does to a
            // whole line, so task speakers and transcript lines agree.
            for (const QString speaker : {"You", "Call", "Pelko", "you"}) {
                const QString line = QStringLiteral("[00:01] ") + speaker + QStringLiteral(": x");
                QCOMPARE(QStringLiteral("[00:01] ") + naming.name(speaker) + QStringLiteral(": x"), naming.apply(line));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
