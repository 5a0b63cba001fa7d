#pragma once

#include "AppViewModel.h"

#include <QIdentityProxyModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The live transcript's rows with what a row shows beyond the segment: its id under a name QML
// allows ("id" is taken), the speaker's display name, its initial for the avatar, whether the line is the user's own, and the bubble's
// text (the name in semibold, two blanks, the spoken words; both escaped, as they are plain text).
class TranscriptRows : public QIdentityProxyModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { SegmentIdRole = Qt::UserRole + 100, DisplayNameRole, InitialRole, IsSelfRole, LineHtmlRole };

    explicit TranscriptRows(QObject *parent = nullptr);

    // The naming that names lines without a stored speaker name.
    void setNaming(const SpeakerNaming &naming);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    SpeakerNaming m_naming;
};

struct TranscriptCardView {
    Q_GADGET
    QML_VALUE_TYPE(transcriptCardView)
    Q_PROPERTY(bool hasRows MEMBER hasRows)
    Q_PROPERTY(bool sampleLinkVisible MEMBER sampleLinkVisible)
    Q_PROPERTY(QString extractTitle MEMBER extractTitle)
    Q_PROPERTY(bool extractBusy MEMBER extractBusy)
    Q_PROPERTY(bool extractEnabled MEMBER extractEnabled)

public:
    bool hasRows = false;           // the list; otherwise the empty-state hint
    bool sampleLinkVisible = false; // the link to the stored sample meeting, under the hint
    QString extractTitle;
    bool extractBusy = false; // a spinner in place of the symbol
    bool extractEnabled = false;

    friend bool operator==(const TranscriptCardView &, const TranscriptCardView &) = default;
};

struct TranscriptCardInputs {
    AppViewModel::Phase phase = AppViewModel::Phase::Idle;
    bool hasTranscript = false;
    bool isExtracting = false;
    bool hasSampleMeeting = false;
};

// The Home page's transcript card: the live transcript as speaker-labelled lines, "Extract
// tasks", a task from any one line, and the way to the sample meeting. The coordinator must
// outlive the card. Main thread only.
class TranscriptCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by HomePage")
    Q_PROPERTY(TranscriptRows *rows READ rows CONSTANT)
    Q_PROPERTY(TranscriptCardView view READ view NOTIFY viewChanged)

public:
    explicit TranscriptCard(AppViewModel &vm, QObject *parent = nullptr);

    static TranscriptCardView viewFor(const TranscriptCardInputs &inputs);
    // What the card shows now, read from the coordinator.
    TranscriptCardInputs inputs() const;
    // How the rows name lines without a stored speaker name, read from the coordinator.
    SpeakerNaming naming() const;
    // A stored meeting tagged exactly "Sample" (letter case counts).
    static bool hasSampleMeeting(const QList<Meeting> &meetings);
    // The stored name, else the naming's name for the track.
    static QString displayName(const TranscriptSegment &segment, const SpeakerNaming &naming);
    // The first user-perceived character, so an accented or emoji name keeps its whole letter.
    static QString initial(const QString &name);
    // The bubble's rich text: the name in semibold, two blanks, the words; both escaped.
    static QString lineHtml(const QString &name, const QString &text);

    TranscriptRows *rows() { return &m_rows; }
    TranscriptCardView view() const { return m_view; }

    Q_INVOKABLE void extractTasks();
    Q_INVOKABLE void addTask(const QString &segmentId);
    Q_INVOKABLE void refresh();

signals:
    void viewChanged();

private:
    AppViewModel &m_vm;
    TranscriptRows m_rows;
    TranscriptCardView m_view;
};
