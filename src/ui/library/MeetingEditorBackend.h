#pragma once

#include "AppViewModel.h"
#include "LatestWork.h"
#include "MeetingStore.h"
#include "MeetingTaskModel.h"
#include "Transcript.h"
#include "TranscriptLineModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUuid>

// The state behind the editor of one saved meeting. It keeps no copy of its own to write
// back: every edit changes only its own field of the stored meeting, found by id, and the
// editor shows the stored meeting again after every change of the store, so a summary, a
// task list or a pushed mark stored meanwhile by someone else is kept and shown.
//
// Each property is announced only when what it shows changed, so that a key typed in the title
// does not make the tag and attendee chips again. The transcript is read, named and split into
// lines on a worker (a two-hour meeting is thousands of lines, read from the workspace's file),
// and shows a moment after the rest of the meeting; so do the tags its text suggests.
class MeetingEditorBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppViewModel *vm READ vm WRITE setVm NOTIFY vmChanged)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY meetingIdChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString platform READ platform NOTIFY detailsChanged) // "" when there is none
    Q_PROPERTY(bool hasPlatform READ hasPlatform NOTIFY detailsChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY detailsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(QString transcriptText READ transcriptText NOTIFY transcriptChanged)
    Q_PROPERTY(TranscriptLineModel *transcriptLines READ transcriptLines CONSTANT)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(QStringList suggestedTags READ suggestedTags NOTIFY proposalsChanged)
    Q_PROPERTY(QStringList commonTags READ commonTags NOTIFY proposalsChanged)
    Q_PROPERTY(QStringList attendees READ attendees NOTIFY attendeesChanged)
    Q_PROPERTY(QString namingHint READ namingHint NOTIFY attendeesChanged)
    Q_PROPERTY(QString newTag READ newTag WRITE setNewTag NOTIFY newTagChanged)
    Q_PROPERTY(QString newAttendee READ newAttendee WRITE setNewAttendee NOTIFY newAttendeeChanged)
    Q_PROPERTY(MeetingTaskModel *tasks READ tasks CONSTANT)
    Q_PROPERTY(QString tasksHeading READ tasksHeading NOTIFY tasksChanged) // "" hides the section
    Q_PROPERTY(QString summarizeLabel READ summarizeLabel NOTIFY summaryChanged)
    Q_PROPERTY(bool isSummarizing READ isSummarizing NOTIFY workChanged)
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY workChanged)
    Q_PROPERTY(bool canSummarize READ canSummarize NOTIFY workChanged)
    Q_PROPERTY(bool canExtract READ canExtract NOTIFY workChanged)
    Q_PROPERTY(QString pushLabel READ pushLabel NOTIFY pushLabelChanged)
public:
    explicit MeetingEditorBackend(QObject *parent = nullptr);

    AppViewModel *vm() const { return m_vm; }
    // The coordinator, whose meetings store holds the edited meeting.
    void setVm(AppViewModel *vm);
    QString meetingId() const;
    void setMeetingId(const QString &id);

    // The meeting as the editor shows it: the stored one, or the last one seen once it is gone.
    const Meeting &meeting() const { return m_meeting; }
    bool exists() const { return m_exists; }
    // How the transcript's speakers are named, shown and exported.
    SpeakerNaming naming() const;
    QString title() const { return m_meeting.title; }
    void setTitle(const QString &title);
    QString platform() const { return m_meeting.platform.value_or(QString()); }
    bool hasPlatform() const { return m_meeting.platform.has_value(); }
    QString dateText() const;
    QString summary() const { return m_meeting.summary; }
    // The stored transcript with the speakers named, "—" when there is none; empty until it
    // was read.
    QString transcriptText() const { return m_transcriptLines.text(); }
    // The same text, line by line.
    TranscriptLineModel *transcriptLines() { return &m_transcriptLines; }
    QStringList tags() const { return m_meeting.tags; }
    QStringList suggestedTags() const { return m_suggestedTags; }
    QStringList commonTags() const { return m_commonTags; }
    QStringList attendees() const { return m_meeting.attendees; }
    QString namingHint() const;
    QString newTag() const { return m_newTag; }
    void setNewTag(const QString &text);
    QString newAttendee() const { return m_newAttendee; }
    void setNewAttendee(const QString &text);
    MeetingTaskModel *tasks() { return &m_tasks; }
    QString tasksHeading() const;
    QString summarizeLabel() const;
    bool isSummarizing() const { return m_isSummarizing; }
    bool isExtracting() const { return m_isExtracting; }
    bool canSummarize() const { return !m_isSummarizing && !m_meeting.transcript.isEmpty(); }
    bool canExtract() const { return !m_isExtracting && !m_meeting.transcript.isEmpty(); }
    QString pushLabel() const;

    Q_INVOKABLE void addTag();
    Q_INVOKABLE void applyTag(const QString &tag);
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void addAttendee();
    Q_INVOKABLE void removeAttendee(const QString &name);
    Q_INVOKABLE void deleteMeeting();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void extract();
    Q_INVOKABLE void push(const QString &taskId);
    // Puts the transcript's text between two (line, offset) positions on the clipboard.
    Q_INVOKABLE void copyTranscript(int fromRow, int fromOffset, int toRow, int toOffset) const;

    // The actions behind the buttons. Each stores its result by meeting id through the store or
    // the coordinator, so it lands even when this editor was closed meanwhile, and touches the
    // editor afterwards only while it still exists. Without a summarizer (coordinator not
    // configured) the first two do nothing.
    QCoro::Task<> runSummarize();
    QCoro::Task<> runExtract();
    // Does nothing while a push of the same task is in flight, so one click makes one ticket.
    QCoro::Task<> runPush(ExtractedTask task);

signals:
    void vmChanged();
    void workChanged();
    void pushLabelChanged();
    void meetingIdChanged();
    // The shown meeting changed: one or more of the signals below follow.
    void meetingChanged();
    void titleChanged();
    void detailsChanged();
    void summaryChanged();
    void transcriptChanged();
    void tagsChanged();
    void proposalsChanged();
    void attendeesChanged();
    void tasksChanged();
    void newTagChanged();
    void newAttendeeChanged();

private:
    // Changes the stored meeting with this editor's id; nothing when it is gone.
    void edit(const std::function<void(Meeting &)> &change);
    void reload();
    void updatePushing();
    void setSummarizing(bool on);
    void setExtracting(bool on);

    QPointer<AppViewModel> m_vm;
    QPointer<MeetingStore> m_store;
    QUuid m_id;
    Meeting m_meeting;
    bool m_exists = false;
    QString m_newTag;
    QString m_newAttendee;
    MeetingTaskModel m_tasks;
    TranscriptLineModel m_transcriptLines;
    // What the editor shows of the transcript, and the tags it and the summary mention:
    // worked out on a worker for the inputs it names.
    struct TranscriptView {
        CompactText transcript;
        QString summary;
        SpeakerNaming naming;
        QString text;
        QStringList lines;
        QStringList mentionedInBody;
    };
    static TranscriptView viewOf(TranscriptView asked, const TranscriptView &shown);
    void showTranscript(TranscriptView view);
    void updateProposals();

    std::optional<TranscriptView> m_transcriptView; // the one shown
    LatestWork<TranscriptView> m_transcriptWork{[this](TranscriptView view) { showTranscript(std::move(view)); }};
    QStringList m_suggestedTags;
    QStringList m_commonTags;
    bool m_isSummarizing = false;
    bool m_isExtracting = false;
};
