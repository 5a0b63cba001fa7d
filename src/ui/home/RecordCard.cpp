/*
 * Turns the coordinator's state into the record card's view and forwards the card's presses to the
 * coordinator. Each stateChanged, and each local change such as the notice confirmation, rebuilds
 * inputs() and passes them through the pure viewFor. viewChanged fires only when the new view
 * differs from the stored one. The press handlers test that stored view, so a button the view
 * disables does nothing even when QML calls it directly.
 */
#include "RecordCard.h"

#include "Clipboard.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

using Phase = AppViewModel::Phase;

RecordCard::RecordCard(AppViewModel &vm, Clipboard &clipboard, QObject *parent)
    : QObject(parent), m_vm(vm), m_clipboard(clipboard)
{
    connect(&vm, &AppViewModel::stateChanged, this, &RecordCard::refresh);
    // The first view is stored directly without viewChanged; every later one goes through refresh.
    m_view = viewFor(inputs());
    // Access granted since the last reading shows on the new card; later changes come from
    // the desktop's own announcements, through the coordinator.
    m_vm.refreshAccessibility();
}

RecordCardView RecordCard::viewFor(const RecordCardInputs &in)
{
    RecordCardView view;

    const bool recording = in.phase == Phase::Recording;
    const bool transcribing = in.phase == Phase::Transcribing;
    if (recording) {
        view.recordTitle = QStringLiteral("Stop & transcribe");
        view.recordSymbol = QStringLiteral("stop.fill");
    } else if (transcribing) {
        view.recordTitle = QStringLiteral("Cancel transcription");
        view.recordSymbol = QStringLiteral("xmark.circle.fill");
    } else {
        view.recordTitle = QStringLiteral("Start recording");
        view.recordSymbol = QStringLiteral("record.circle");
    }
    view.recordLive = recording || transcribing;
    // A running recording can always be stopped and a transcription cancelled; a new
    // recording waits for the speech model, and starts beside a push or an extraction.
    view.recordEnabled = in.modelReady || recording || transcribing;
    // The tooltip is empty once the model is ready; before that it says whether setup failed or is
    // still running.
    view.recordTooltip = in.modelReady ? QString()
        : in.modelFailed
        ? QStringLiteral("Recording unlocks once transcription is set up: see below why it could not be, and try again.")
        : QStringLiteral("Recording unlocks once the one-time transcription setup finishes (progress below).");
    // The mic switch locks only while recording, not while transcribing.
    view.micEnabled = !recording;

    view.detectionVisible = in.autoMode;
    // With platform P and title T this reads "Detected P · T — recording starts automatically.";
    // without a title the middle part is left out.
    if (in.context.platform) {
        view.detectionSymbol = QStringLiteral("dot.radiowaves.left.and.right");
        view.detectionText = QStringLiteral("Detected ") + *in.context.platform;
        if (in.context.title)
            view.detectionText += QStringLiteral(" · ") + *in.context.title;
        view.detectionText += QStringLiteral(" — recording starts automatically.");
    } else {
        view.detectionSymbol = QStringLiteral("eye");
        view.detectionText = QStringLiteral("Watching for meetings (Zoom, Meet, Teams). Recording starts on its own.");
    }

    // Shared by the Busy pill and the progress label, so both show the transcriber's status, or
    // the generic text when that status is empty.
    const QString transcribingText =
        in.transcriptionStatus.isEmpty() ? QStringLiteral("Transcribing…") : in.transcriptionStatus;
    switch (in.phase) {
    case Phase::Recording:
        view.pillMode = HomeCards::PillMode::Live;
        view.pillText = QStringLiteral("Recording");
        break;
    case Phase::Transcribing:
        view.pillMode = HomeCards::PillMode::Busy;
        view.pillText = transcribingText;
        break;
    case Phase::Working:
        view.pillMode = HomeCards::PillMode::Busy;
        view.pillText = in.statusText;
        break;
    // Idle and Ready both show the coordinator's plain status text.
    case Phase::Idle:
    case Phase::Ready:
        view.pillMode = HomeCards::PillMode::Quiet;
        view.pillText = in.statusText;
        break;
    }

    view.modelReady = in.modelReady;
    // A failure counts only while the model isn't ready, so a ready model never shows the failure
    // line.
    view.modelFailed = !in.modelReady && in.modelFailed;
    if (in.modelReady)
        view.modelText = QStringLiteral("On-device transcription ready");
    else
        view.modelText = in.transcriptionStatus.isEmpty() ? QStringLiteral("Preparing transcription…")
                                                          : in.transcriptionStatus;

    view.progressVisible = transcribing;
    view.progressLabel = transcribingText;

    view.speakerLineVisible = recording;
    view.speakerTrusted = in.accessibilityTrusted;
    if (in.accessibilityTrusted)
        view.speakerText = in.detectedSpeaker ? QStringLiteral("Speaking: ") + *in.detectedSpeaker
                                              : QStringLiteral("Listening for the active speaker…");
    else
        view.speakerText = QStringLiteral("Turn on speaker names — grant Accessibility, then relaunch");

    if (in.noticeCopied) {
        view.noticeTitle = QStringLiteral("Notice copied — paste in chat");
        view.noticeSymbol = QStringLiteral("checkmark");
    } else {
        view.noticeTitle = QStringLiteral("Recording notice");
        view.noticeSymbol = QStringLiteral("bell.badge");
    }
    return view;
}

QString RecordCard::recordingNotice(const QUrl &productSite)
{
    const QString notice = QStringLiteral("Heads up — I'm taking notes on this call with Quorvella AI. It transcribes "
                                          "locally on my device (no bot joins, nothing is uploaded).");
    return productSite.isEmpty() ? notice : notice + QStringLiteral(" — ") + productSite.toString();
}

RecordCardInputs RecordCard::inputs() const
{
    RecordCardInputs in;
    in.noticeCopied = m_noticeCopied;
    // Speaker names depend on the accessibility grant, read here through canDiarize.
    in.accessibilityTrusted = m_vm.canDiarize();
    in.phase = m_vm.phase();
    in.statusText = m_vm.statusText();
    in.autoMode = m_vm.autoMode();
    in.detectedSpeaker = m_vm.detectedSpeaker();
    in.context = m_vm.detector()->context();
    // Without a transcription object the model is neither ready nor failed, so recordEnabled stays
    // false outside Recording and Transcribing and the tooltip shows the setup text.
    if (auto *transcription = m_vm.transcription()) {
        in.modelReady = transcription->isModelReady();
        in.modelFailed = transcription->loadFailed();
        in.transcriptionStatus = transcription->status();
    }
    return in;
}

void RecordCard::refresh()
{
    const RecordCardView view = viewFor(inputs());
    // Equal views are dropped so QML bindings are not re-evaluated for state changes that alter
    // nothing shown.
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void RecordCard::toggleRecording()
{
    // A rejected press returns before m_lastToggle is touched, so it does not restart the
    // double-click window.
    if (!m_view.recordEnabled)
        return;
    // A test's interval wins; otherwise the desktop's setting is read, only when a QGuiApplication
    // exists, and stays 0 without one so no press is dropped.
    const auto now = m_now();
    std::chrono::milliseconds doubleClick{0};
    if (m_doubleClickInterval)
        doubleClick = *m_doubleClickInterval;
    else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        doubleClick = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // With a 400 ms interval, presses at 0 and 300 ms toggle once; a press at 500 ms toggles
    // again, since only presses that toggle update m_lastToggle.
    if (m_lastToggle && now - *m_lastToggle < doubleClick)
        return;
    m_lastToggle = now;
    m_vm.toggleRecording();
}

void RecordCard::copyRecordingNotice()
{
    // The notice ends with the configured product site when one is set.
    m_clipboard.setText(recordingNotice(UpdateChecker::configuredSite()));
    m_noticeCopied = true;
    refresh();
    // Each press starts its own reset; the first to end clears the confirmation.
    QTimer::singleShot(m_noticeResetDelay, this, [this] {
        m_noticeCopied = false;
        refresh();
    });
}

void RecordCard::retryModelSetup()
{
    // Acts only while the stored view reports a failure.
    if (m_view.modelFailed)
        m_vm.retryModelSetup();
}

void RecordCard::requestAccessibility()
{
    m_vm.accessibilityTrust().refresh(true);
}
