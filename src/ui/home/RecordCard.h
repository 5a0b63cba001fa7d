#pragma once

#include "AppViewModel.h"
#include "HomeCards.h"
#include "MeetingContext.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

class Clipboard;

// What the record card shows, derived from the coordinator's state. Symbols are the names of
// the icon table of the style module.
struct RecordCardView {
    Q_GADGET
    QML_VALUE_TYPE(recordCardView)
    Q_PROPERTY(QString recordTitle MEMBER recordTitle)
    Q_PROPERTY(QString recordSymbol MEMBER recordSymbol)
    Q_PROPERTY(bool recordLive MEMBER recordLive)
    Q_PROPERTY(bool recordEnabled MEMBER recordEnabled)
    Q_PROPERTY(QString recordTooltip MEMBER recordTooltip)
    Q_PROPERTY(bool micEnabled MEMBER micEnabled)
    Q_PROPERTY(bool detectionVisible MEMBER detectionVisible)
    Q_PROPERTY(QString detectionSymbol MEMBER detectionSymbol)
    Q_PROPERTY(QString detectionText MEMBER detectionText)
    Q_PROPERTY(HomeCards::PillMode pillMode MEMBER pillMode)
    Q_PROPERTY(QString pillText MEMBER pillText)
    Q_PROPERTY(bool modelReady MEMBER modelReady)
    Q_PROPERTY(bool modelFailed MEMBER modelFailed)
    Q_PROPERTY(QString modelText MEMBER modelText)
    Q_PROPERTY(bool progressVisible MEMBER progressVisible)
    Q_PROPERTY(QString progressLabel MEMBER progressLabel)
    Q_PROPERTY(bool speakerLineVisible MEMBER speakerLineVisible)
    Q_PROPERTY(bool speakerTrusted MEMBER speakerTrusted)
    Q_PROPERTY(QString speakerText MEMBER speakerText)
    Q_PROPERTY(QString noticeTitle MEMBER noticeTitle)
    Q_PROPERTY(QString noticeSymbol MEMBER noticeSymbol)

public:
    QString recordTitle;
    QString recordSymbol;
    bool recordLive = false; // tinted with the recording colour instead of the accent
    bool recordEnabled = false;
    QString recordTooltip;
    bool micEnabled = true;
    bool detectionVisible = false;
    QString detectionSymbol;
    QString detectionText;
    HomeCards::PillMode pillMode = HomeCards::PillMode::Quiet;
    QString pillText;
    bool modelReady = false;
    bool modelFailed = false; // the model line tells why instead of a spinner, beside "Try again"
    QString modelText;
    bool progressVisible = false;
    QString progressLabel;
    bool speakerLineVisible = false;
    bool speakerTrusted = false; // shows who speaks; otherwise the button that asks for access
    QString speakerText;
    QString noticeTitle;
    QString noticeSymbol;

    friend bool operator==(const RecordCardView &, const RecordCardView &) = default;
};

// Everything the record card's texts and enable rules depend on.
struct RecordCardInputs {
    AppViewModel::Phase phase = AppViewModel::Phase::Idle;
    bool modelReady = false;
    bool modelFailed = false;
    QString transcriptionStatus;
    QString statusText;
    bool autoMode = true;
    MeetingContext context;
    std::optional<QString> detectedSpeaker;
    bool accessibilityTrusted = false;
    bool noticeCopied = false;
};

// The Home page's first card: the record button and switches, the detector's finding, the
// status pill, the speech model's readiness, transcription progress, the active speaker and
// the recording notice. The coordinator and the clipboard must outlive the card. Main thread only.
class RecordCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by HomePage")
    Q_PROPERTY(RecordCardView view READ view NOTIFY viewChanged)

public:
    // The card shows the coordinator's reading of the accessibility grant, read again when the
    // card is built and when the user asks for access.
    RecordCard(AppViewModel &vm, Clipboard &clipboard, QObject *parent = nullptr);

    static RecordCardView viewFor(const RecordCardInputs &inputs);
    // What the card shows now, read from the coordinator.
    RecordCardInputs inputs() const;
    // The text the notice button copies, to paste into the meeting's chat, ending with the
    // product site (without one, the sentence ends there).
    static QString recordingNotice(const QUrl &productSite);

    RecordCardView view() const { return m_view; }
    bool noticeCopied() const { return m_noticeCopied; }
    // How long the notice button shows its confirmation; tests shorten it.
    void setNoticeResetDelay(std::chrono::milliseconds delay) { m_noticeResetDelay = delay; }
    // The clock that times the presses of the record button, and the longest gap between the
    // two presses of a double-click (the desktop's, unless set); tests set both.
    void setClock(std::function<std::chrono::steady_clock::time_point()> now) { m_now = std::move(now); }
    void setDoubleClickInterval(std::chrono::milliseconds interval) { m_doubleClickInterval = interval; }

    // A press that comes within a double-click's interval of the press that started or
    // stopped a recording is the second half of that double-click, and is ignored.
    Q_INVOKABLE void toggleRecording();
    // Copies the notice and shows the confirmation until the delay after this press ends.
    Q_INVOKABLE void copyRecordingNotice();
    Q_INVOKABLE void requestAccessibility();
    // "Try again" after the speech model could not be set up.
    Q_INVOKABLE void retryModelSetup();
    Q_INVOKABLE void refresh();

signals:
    void viewChanged();

private:
    AppViewModel &m_vm;
    Clipboard &m_clipboard;
    RecordCardView m_view;
    bool m_noticeCopied = false;
    std::chrono::milliseconds m_noticeResetDelay{2500};
    std::function<std::chrono::steady_clock::time_point()> m_now = [] { return std::chrono::steady_clock::now(); };
    std::optional<std::chrono::milliseconds> m_doubleClickInterval;
    std::optional<std::chrono::steady_clock::time_point> m_lastToggle;
};
