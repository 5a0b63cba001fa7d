/*
 * Checks ExportBackend's three ways out for a meeting's Markdown: copying it to a fake clipboard,
 * saving it to a file, and sharing it through a fake mail composer with a fake file manager as
 * fallback. makeBackend wires the fakes, a share folder inside the test's temporary directory and
 * an example meeting whose local speaker is named Mara. init resets the mail and file-manager
 * fakes before each test, while the clipboard and the temporary directory last for the whole run.
 * Each test reads the outcome from the fakes, from the files written and from the backend's
 * problem line.
 */
#include "ExportBackend.h"
#include "FakeDesktop.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The slash in the title must not reach file names, and the accented summary checks that output is
// UTF-8.
Meeting exampleMeeting()
{
    Meeting m;
    m.title = "Q3/Q4 review";
    m.summary = "Ünïcode **summary**";
    // You is the speaker the backend renames to Mara in the export.
    m.transcript = "[00:01] You: Hi";
    return m;
}

QString readUtf8(const QString &path)
{
    QFile file(path);
    // Empty when the file can't be opened, which never equals a non-empty export.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

    FakeClipboard clipboard;
    FakeMailComposer mail;
    FakeFileReveal reveal;
    // One directory for all tests, so files written by earlier tests stay in it.
    QTemporaryDir dir;

    std::unique_ptr<ExportBackend> makeBackend()
    {
        auto backend = std::make_unique<ExportBackend>();
        backend->useDesktop(clipboard, mail, reveal);
        backend->setShareFolder(dir.filePath("share"));
        backend->setMeeting(exampleMeeting(), SpeakerNaming{"Mara", {}});
        return backend;
    }

private slots:
    // Runs before each test, returning the mail and file-manager fakes to their defaults and
    // clearing what they recorded.
    void init()
    {
        mail = FakeMailComposer();
        reveal = FakeFileReveal();
    }

    void copyPutsTheWholeTextOnTheClipboard()
    {
        auto backend = makeBackend();
        backend->setIncludeTranscript(true);
        QVERIFY(!backend->copied());
        backend->copy();
        QVERIFY(backend->copied());
        // The clipboard holds exactly the Markdown, transcript included, with You replaced by
        // Mara.
        QCOMPARE(clipboard.text(), backend->markdown());
        QVERIFY(clipboard.text().contains("[00:01] Mara: Hi"));
        // The slash in the title becomes a hyphen in the file name.
        QCOMPARE(backend->fileName(), QStringLiteral("Q3-Q4 review.md"));
    }

    void saveWritesUtf8()
    {
        auto backend = makeBackend();
        const QString path = dir.filePath("out.md");
        QVERIFY(backend->saveTo(QUrl::fromLocalFile(path)));
        QCOMPARE(readUtf8(path), backend->markdown());
        QVERIFY(readUtf8(path).contains(QStringLiteral("Ünïcode")));
        // A good save leaves no problem line.
        QCOMPARE(backend->problem(), QString());
    }

    void failedSaveIsReported()
    {
        auto backend = makeBackend();
        // A plain file in the way, so a path that treats it as a folder can't be written.
        QFile blocker(dir.filePath("plain-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QVERIFY(!backend->saveTo(QUrl::fromLocalFile(dir.filePath("plain-file/out.md"))));
        QVERIFY(backend->problem().startsWith("Couldn't save: "));

        // A read-only folder, where the rights in force respect it (not for root).
        const QString locked = dir.filePath("locked");
        QVERIFY(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // Tries a write first; only when it is refused is the locked folder checked.
        if (!QFile(locked + "/probe").open(QIODevice::WriteOnly)) {
            backend->setIncludeTranscript(false);
            QVERIFY(!backend->saveTo(QUrl::fromLocalFile(locked + "/out.md")));
            QVERIFY(backend->problem().startsWith("Couldn't save: "));
            // A refused save leaves no partial file behind.
            QVERIFY(!QFile::exists(locked + "/out.md"));
        }

        // A later good save clears the line.
        QVERIFY(backend->saveTo(QUrl::fromLocalFile(dir.filePath("out.md"))));
        QCOMPARE(backend->problem(), QString());
    }

    void shareHandsThePrivateFileToTheMailProgram()
    {
        auto backend = makeBackend();
        // Runs the share coroutine to its end before checking.
        QCoro::waitFor(backend->shareFile());
        const QString expected = dir.filePath("share/Q3-Q4 review.md");
        // Mail took the file, so there is exactly one message and nothing is revealed.
        QCOMPARE(mail.messages.size(), 1);
        QCOMPARE(mail.messages.first().filePath, expected);
        QCOMPARE(mail.messages.first().subject, QStringLiteral("Q3-Q4 review"));
        QCOMPARE(backend->problem(), QString());
        QCOMPARE(readUtf8(expected), backend->markdown());
        QCOMPARE(QFile::permissions(dir.filePath("share")) & 0x0077, QFile::Permissions()); // nothing for group or others
        QVERIFY(reveal.revealed.isEmpty());
    }

    void withoutMailTheFileManagerShowsIt()
    {
        auto backend = makeBackend();
        // The mail program refuses, so the backend falls back to revealing the file.
        mail.result = false;
        QCoro::waitFor(backend->shareFile());
        QCOMPARE(reveal.revealed, QStringList{dir.filePath("share/Q3-Q4 review.md")});
        QCOMPARE(backend->problem(),
                 QStringLiteral("No mail program took the file; the file manager shows it, to attach it yourself."));

        // Nothing took it: the user learns where the file is.
        reveal.result = false;
        QCoro::waitFor(backend->shareFile());
        QCOMPARE(backend->problem(), QStringLiteral("Couldn't share: no mail program or file manager took the file. "
                                                    "It is saved as ")
                                         + dir.filePath("share/Q3-Q4 review.md") + u'.');
    }

    void titleNeverReachesTheMailProgramAsSyntax()
    {
        auto backend = makeBackend();
        Meeting meeting = exampleMeeting();
        // A quote and a comma in the title, which neither the subject nor the file name may carry.
        meeting.title = "',to='eve@example.com'";
        backend->setMeeting(meeting, SpeakerNaming{"Mara", {}});
        QCoro::waitFor(backend->shareFile());
        QCOMPARE(mail.messages.size(), 1);
        const QString subject = mail.messages.first().subject;
        const QString file = QFileInfo(mail.messages.first().filePath).fileName();
        for (const QString &text : {subject, file}) {
            QVERIFY2(!text.contains(u'\'') && !text.contains(u','), qPrintable(text));
        }
        // The file name is the cleaned subject plus .md.
        QCOMPARE(file, subject + ".md");
        QVERIFY(QFile::exists(mail.messages.first().filePath));

        // An empty title falls back to Meeting for both the subject and the file.
        meeting.title.clear();
        backend->setMeeting(meeting, SpeakerNaming{"Mara", {}});
        QCoro::waitFor(backend->shareFile());
        QCOMPARE(mail.messages.last().subject, QStringLiteral("Meeting"));
        QCOMPARE(mail.messages.last().filePath, dir.filePath("share/Meeting.md"));
    }

    void failedShareWriteHandsNothingOn()
    {
        auto backend = makeBackend();
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        backend->setShareFolder(dir.filePath("blocker/share")); // a file where the folder should be
        QCoro::waitFor(backend->shareFile());
        // The write failed, so neither mail nor the file manager is handed anything.
        QVERIFY(mail.messages.isEmpty());
        QVERIFY(reveal.revealed.isEmpty());
        QVERIFY(backend->problem().startsWith("Couldn't share: "));
    }
};

QTEST_MAIN(TestExport)
#include "tst_sharing_export.moc"
