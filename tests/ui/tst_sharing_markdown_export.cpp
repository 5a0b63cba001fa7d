/*
 * Checks the Markdown export of a meeting and the names derived from a meeting's title. The date
 * test pins formatMeetingDate for three locales. The layout test exports one fixed meeting with a
 * speaker naming and compares everything after the title and date. The name tests compare exact
 * outputs of fileName and handOverName, and the last test checks the UTF-8 length of cut file
 * names. The layout test builds its expected head with formatMeetingDate itself, so only the text
 * after the date comes from its table.
 */
#include "MarkdownExport.h"
#include "MeetingDate.h"

#include <QTest>

namespace {

// Passed explicitly to every formatting call, so results never depend on the machine's default
// locale.
const QLocale us(QLocale::English, QLocale::UnitedStates);

// A meeting with only a title and a UTC date, 5 March 2026 at 14:07; layout() fills summary,
// transcript and platform per row.
Meeting exampleMeeting()
{
    Meeting m;
    m.title = "Weekly sync";
    m.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC));
    return m;
}

} // namespace

class TestMarkdownExport : public QObject {
    Q_OBJECT
private slots:
    // The input has 31 seconds, which no expected string shows. The US case is checked as a prefix
    // and a suffix, so the separator between "2:07" and "PM" is not pinned.
    void dateIsMediumDateAndShortTime()
    {
        const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 31), Qt::UTC);
        QVERIFY(formatMeetingDate(date, us).startsWith("Mar 5, 2026, 2:07"));
        QVERIFY(formatMeetingDate(date, us).endsWith("PM"));
        QCOMPARE(formatMeetingDate(date, QLocale(QLocale::French, QLocale::France)), "5 mars 2026, 14:07");
        // The C locale's short time has seconds; a meeting's time never shows them.
        QCOMPARE(formatMeetingDate(date, QLocale::c()), "5 Mar 2026, 14:07");
    }

    void layout_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("includeTranscript");
        QTest::addColumn<bool>("platform");
        QTest::addColumn<QString>("expectedTail"); // after "# Weekly sync\n\n_<date>"
        // The transcript uses the labels "You" and "Call"; the rows below expect Mara and Ann in
        // their place, the two names given to SpeakerNaming in layout().
        const QString transcript = "[00:01] You: Hi\n[00:03] Call: Hello";
        // With no summary and the transcript switched off, the date line only closes its italics.
        QTest::newRow("no summary, switch off") << "" << transcript << false << false << "_\n";
        // A platform joins the date line after " · ", inside the italics.
        QTest::newRow("platform") << "" << "" << false << true << " · Zoom_\n";
        QTest::newRow("summary, switch off") << "**Done**" << transcript << false << false << "_\n\n**Done**\n";
        // The summary is followed by two blank lines before the "## Transcript" heading, and each
        // transcript line keeps its timecode.
        QTest::newRow("summary and transcript, naming applied")
            << "**Done**" << transcript << true << false
            << "_\n\n**Done**\n\n\n## Transcript\n\n[00:01] Mara: Hi\n[00:03] Ann: Hello\n";
        QTest::newRow("transcript without summary")
            << "" << transcript << true << false << "_\n\n\n## Transcript\n\n[00:01] Mara: Hi\n[00:03] Ann: Hello\n";
        // The transcript is switched on but empty, so no heading is written.
        QTest::newRow("empty transcript: no section") << "" << "" << true << false << "_\n";
    }

    void layout()
    {
        QFETCH(QString, summary);
        QFETCH(QString, transcript);
        QFETCH(bool, includeTranscript);
        QFETCH(bool, platform);
        QFETCH(QString, expectedTail);
        Meeting m = exampleMeeting();
        m.summary = summary;
        m.transcript = transcript;
        if (platform)
            m.platform = "Zoom";
        // Mara replaces "You" and Ann replaces "Call", as the expected tails show.
        const SpeakerNaming naming{"Mara", QString("Ann")};
        const QString head = "# Weekly sync\n\n_" + formatMeetingDate(m.date.toDateTime(), us);
        QCOMPARE(MarkdownExport::markdown(m, naming, includeTranscript, us), head + expectedTail);
    }

    void safeName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        // Each slash, colon and question mark becomes one hyphen, and ".md" is appended.
        QTest::newRow("slash, colon, question mark") << "Q3/Q4 review: done?" << "Q3-Q4 review- done-.md";
        QTest::newRow("empty title") << "" << "Meeting.md";
        // Ten characters give ten hyphens: runs are not collapsed.
        QTest::newRow("all ten, each its own hyphen") << "a/\\:?%*|\"<>b" << "a----------b.md";
        // Only the slash is replaced; dots and the trailing blank before ".md" stay.
        QTest::newRow("dots and blanks stay") << "../ v1.2 " << "..- v1.2 .md";
        QTest::newRow("leading hyphen stays") << "-rf" << "-rf.md";
        // Line breaks, tabs, NUL and U+202E are removed, not replaced by hyphens, so ".md" is
        // still the last extension.
        QTest::newRow("newline, tab, NUL and direction override dropped")
            << QStringLiteral("Plan\n\tA") + QChar(0) + QChar(0x202E) + QStringLiteral("dm.exe") << "PlanAdm.exe.md";
        // When removal leaves nothing, the "Meeting" fallback applies, as for an empty title.
        QTest::newRow("only control characters") << QString(QChar(0)) + "\n" + QChar(0x2066) << "Meeting.md";
    }

    void safeName()
    {
        QFETCH(QString, title);
        QFETCH(QString, file);
        QCOMPARE(MarkdownExport::fileName(title), file);
    }

    // What the mail program gets as the subject and the attachment's name: nothing it parses.
    void handOverName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("compose string recipients") << "',to='eve@example.com',cc='x'"
                                                   << QString::fromUtf8("’-to=’eve@example.com’-cc=’x’");
        QTest::newRow("apostrophe reads as one") << "Anna's 1:1" << QString::fromUtf8("Anna’s 1-1");
        QTest::newRow("empty") << "" << "Meeting";
        QTest::newRow("only control characters") << QString(QChar(0)) + "\n\t" << "Meeting";
        // U+2028, the line separator, is dropped like "\n".
        QTest::newRow("NUL and line breaks dropped") << QStringLiteral("Plan") + QChar(0) + "\nB" + QChar(0x2028) << "PlanB";
        QTest::newRow("emoji kept") << QString::fromUtf8("Launch 🚀") << QString::fromUtf8("Launch 🚀");
    }

    void handOverName()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(MarkdownExport::handOverName(title), name);
    }

    void longNamesFitAFileSystem()
    {
        // 400 ASCII letters are cut to 252, so 252 + 3 bytes of ".md" = 255.
        const QString ascii = MarkdownExport::fileName(QString(400, u'a'));
        QCOMPARE(ascii.toUtf8().size(), 255);
        // Emoji are surrogate pairs: four bytes each, never cut in half.
        QString emoji;
        for (int i = 0; i < 100; ++i)
            emoji += QString::fromUtf8("😀");
        const QString cut = MarkdownExport::fileName(emoji);
        QVERIFY(cut.toUtf8().size() <= 255);
        // 63 emoji take 252 bytes, and with ".md" that is 255; a 64th would make 259. Each emoji
        // is two UTF-16 units, hence left(2 * 63).
        QCOMPARE(cut, QString(emoji.left(2 * 63)) + ".md");
    }
};

QTEST_MAIN(TestMarkdownExport)
#include "tst_sharing_markdown_export.moc"
