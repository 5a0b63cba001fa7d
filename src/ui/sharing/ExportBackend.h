#pragma once

#include "Clipboard.h"
#include "FileReveal.h"
#include "MailComposer.h"
#include "MeetingEditorBackend.h"
#include "Records.h"
#include "Transcript.h"
#include "UrlOpener.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <memory>

// The state behind the export sheet of one meeting: its Markdown text and the three ways to
// hand it on (clipboard, a saved file, the mail program or the file manager). The sheet shows
// the meeting as it was when the sheet opened.
class ExportBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Setting it takes the editor's meeting and naming of that moment.
    Q_PROPERTY(MeetingEditorBackend *source WRITE setSource READ source NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool includeTranscript READ includeTranscript WRITE setIncludeTranscript NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    // Where the save panel starts: the user's documents folder, with the meeting's file name.
    Q_PROPERTY(QUrl suggestedSaveFolder READ suggestedSaveFolder CONSTANT)
    Q_PROPERTY(QString suggestedSaveName READ fileName NOTIFY changed)
    // A failed save or share, for the line under the actions; "" when the last one went well.
    // A share that only the file manager took says so here too.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
public:
    explicit ExportBackend(QObject *parent = nullptr);
    ~ExportBackend() override;

    // The desktop services to use in place of the session's own (for tests). Not owned.
    void useDesktop(Clipboard &clipboard, MailComposer &mail, FileReveal &reveal);
    // Where shared files are written; a private folder of the user's by default.
    void setShareFolder(const QString &folder) { m_shareFolder = folder; }

    void setMeeting(const Meeting &meeting, const SpeakerNaming &naming);
    MeetingEditorBackend *source() const { return m_source; }
    void setSource(MeetingEditorBackend *editor);

    QString title() const { return m_meeting.title; }
    bool includeTranscript() const { return m_includeTranscript; }
    void setIncludeTranscript(bool on);
    bool copied() const { return m_copied; }
    QString markdown() const;
    QString fileName() const;
    static QUrl suggestedSaveFolder();
    QString problem() const { return m_problem; }

    Q_INVOKABLE void copy();
    // Writes the Markdown to the chosen file, atomically in UTF-8; false (and `problem`) on failure.
    Q_INVOKABLE bool saveTo(const QUrl &file);
    Q_INVOKABLE void share();
    // Writes the file to the share folder and hands it to the mail program, else the file
    // manager; `problem` tells when the mail program did not take it, and where the file is
    // when nothing did.
    QCoro::Task<> shareFile();

signals:
    void changed();

private:
    bool write(const QString &path, const QString &failurePrefix);
    void setProblem(const QString &problem);

    struct SessionDesktop;
    std::unique_ptr<SessionDesktop> m_session;
    Clipboard *m_clipboard = nullptr;
    MailComposer *m_mail = nullptr;
    FileReveal *m_reveal = nullptr;
    QString m_shareFolder;

    QPointer<MeetingEditorBackend> m_source;
    Meeting m_meeting;
    SpeakerNaming m_naming;
    bool m_includeTranscript = false;
    bool m_copied = false;
    QString m_problem;
};
