/*
 * Backs one meeting's export sheet. setMeeting or setSource takes a snapshot of the meeting and
 * naming, markdown() renders them on demand, and copy, saveTo and share hand the text on. The
 * desktop services are reached through three pointers that start on the session-owned
 * SessionDesktop and can be replaced through useDesktop. Every visible change, problem text
 * included, is announced through the single changed signal. share starts a coroutine that writes
 * the file to a private folder, tries the mail program and falls back to the file manager.
 */
#include "ExportBackend.h"

#include "DesktopServices.h"
#include "MarkdownExport.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

struct ExportBackend::SessionDesktop {
    SystemClipboard clipboard;
    XdgMailComposer mail;
    FileManagerReveal reveal;
};

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Shared files hold the meeting's text: they go to a folder only the user can enter, not to
// the shared temporary folder.
QString defaultShareFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Shared");
}

bool makePrivateFolder(const QString &folder)
{
    // Reads the permissions back after setting them; any group or other bit still present counts
    // as failure, so the share stops rather than write into a folder others can read.
    return QDir().mkpath(folder) && QFile::setPermissions(folder, ownerOnly)
        && (QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther
                                          | QFile::WriteGroup | QFile::WriteOther)) == 0;
}

} // namespace

ExportBackend::ExportBackend(QObject *parent)
    : QObject(parent), m_session(std::make_unique<SessionDesktop>()), m_shareFolder(defaultShareFolder())
{
    // Points the three services at the session's own instances; tests replace them afterwards with
    // useDesktop.
    useDesktop(m_session->clipboard, m_session->mail, m_session->reveal);
}

ExportBackend::~ExportBackend() = default;

void ExportBackend::useDesktop(Clipboard &clipboard, MailComposer &mail, FileReveal &reveal)
{
    m_clipboard = &clipboard;
    m_mail = &mail;
    m_reveal = &reveal;
}

void ExportBackend::setMeeting(const Meeting &meeting, const SpeakerNaming &naming)
{
    m_meeting = meeting;
    // The sheet keeps the text it shows: read from the file now, it neither changes when another
    // program writes the file over nor keeps a replaced version of the file open.
    m_meeting.transcript = meeting.transcript.inMemory();
    m_naming = naming;
    // A new meeting starts with the transcript left out, not yet copied, and no problem shown.
    m_includeTranscript = false;
    m_copied = false;
    m_problem.clear();
    Q_EMIT changed();
}

void ExportBackend::setSource(MeetingEditorBackend *editor)
{
    m_source = editor;
    if (editor)
        setMeeting(editor->meeting(), editor->naming());
}

void ExportBackend::setIncludeTranscript(bool on)
{
    if (on == m_includeTranscript)
        return;
    m_includeTranscript = on;
    Q_EMIT changed();
}

QString ExportBackend::markdown() const
{
    return MarkdownExport::markdown(m_meeting, m_naming, m_includeTranscript);
}

QString ExportBackend::fileName() const
{
    return MarkdownExport::fileName(m_meeting.title);
}

QUrl ExportBackend::suggestedSaveFolder()
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void ExportBackend::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT changed();
}

void ExportBackend::copy()
{
    m_clipboard->setText(markdown());
    // copied stays true until setMeeting resets it, so changed fires only on the first copy.
    if (!m_copied) {
        m_copied = true;
        Q_EMIT changed();
    }
}

bool ExportBackend::write(const QString &path, const QString &failurePrefix)
{
    // WholeFile::write gives back an optional failure text, and no value means the file was
    // written; success clears any earlier problem.
    if (const auto failure = WholeFile::write(path, markdown().toUtf8(), WholeFile::Access::Default)) {
        setProblem(failurePrefix + *failure);
        return false;
    }
    setProblem(QString());
    return true;
}

bool ExportBackend::saveTo(const QUrl &file)
{
    // Only local URLs can be turned into the path that write needs, so any other URL is refused
    // here.
    if (!file.isLocalFile()) {
        setProblem(QStringLiteral("Couldn't save: only files on this computer can be written."));
        return false;
    }
    return write(file.toLocalFile(), QStringLiteral("Couldn't save: "));
}

void ExportBackend::share()
{
    // Runs on without an awaiting caller; it reports through `problem` and throws nothing.
    shareFile();
}

QCoro::Task<> ExportBackend::shareFile()
{
    if (!makePrivateFolder(m_shareFolder)) {
        setProblem(QStringLiteral("Couldn't share: the folder for shared files cannot be made private."));
        co_return;
    }
    // The same cleaned name serves as the file name here and as the mail subject below.
    const QString name = MarkdownExport::handOverName(m_meeting.title);
    const QString path = QDir(m_shareFolder).filePath(name + QStringLiteral(".md"));
    if (!write(path, QStringLiteral("Couldn't share: ")))
        co_return;
    // The sheet may close while the mail program starts: touch nothing of it once it is gone.
    QPointer<ExportBackend> self(this);
    const bool mailed = co_await m_mail->composeWithAttachment(name, path);
    // Once the mail program took the file there is nothing to report, because the successful write
    // already cleared problem.
    if (!self || mailed)
        co_return;
    // Reached only when the mail program declined and the sheet still exists.
    const bool shown = co_await m_reveal->reveal(path);
    if (!self)
        co_return;
    if (shown)
        setProblem(QStringLiteral("No mail program took the file; the file manager shows it, to attach it yourself."));
    else
        setProblem(QStringLiteral("Couldn't share: no mail program or file manager took the file. It is saved as ")
                   + QDir::toNativeSeparators(path) + u'.');
}
