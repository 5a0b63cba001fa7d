/*
 * Owns one instance of each desktop backend and of the services built on them. The declaration
 * order below is also the construction order, so each member may take references to the ones above
 * it. The view model and three services are exposed to the rest of the application.
 */
#pragma once

#include "AppViewModel.h"
#include "AtspiAccessibility.h"
#include "CoordinatorBackends.h"
#include "DesktopServices.h"
#include "DesktopNotifier.h"
#include "DesktopWakeLock.h"
#include "EdsCalendarSource.h"
#include "MeetingDetector.h"
#include "MeetingStore.h"
#include "ModelHubClient.h"
#include "ProcRunningApps.h"
#include "PulseAudioServer.h"
#include "PulseMicrophoneActivity.h"
#include "Recorder.h"
#include "SpeakerDetection.h"
#include "TicketService.h"
#include "TranscriptionService.h"
#include "UpdateChecker.h"
#include "WhisperSpeechEngine.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <memory>

class Keychain;

// The services the coordinator drives, over the desktop's real backends: PulseAudio, the
// /proc scan of running applications, AT-SPI, the calendars, D-Bus notifications and the
// screen-saver inhibit. Created once by the application; the coordinator is made last.
class AppServices {
public:
    AppServices(QSettings &defaults, QNetworkAccessManager &network, Keychain &keychain, QString documentsFolder,
                TrackerEndpoints trackers, QUrl productSite);

    AppViewModel &vm() { return *m_vm; }
    SpeakerDetection &speakers() { return m_speakers; }
    AtspiAccessibility &accessibility() { return m_accessibility; }
    DesktopUrlOpener &urlOpener() { return m_urlOpener; }

private:
    CoordinatorServices services(QSettings &defaults, QNetworkAccessManager &network, Keychain &keychain,
                                 TrackerEndpoints trackers);

    // Declared before m_transcription, which derives its download base and transcripts folder from
    // it during construction.
    QString m_documents;
    PulseAudioServer m_audio;
    PulseMicrophoneActivity m_microphone;
    ProcRunningApps m_apps;
    EdsCalendarSource m_calendar;
    AtspiAccessibility m_accessibility;
    modelhub::ModelHubClient m_hub;
    // m_loader takes m_hub and m_transcription takes m_loader. Moving any of these three above the
    // one it uses would hand over a reference to an unconstructed member.
    WhisperEngineLoader m_loader;
    TranscriptionService m_transcription;
    // Each of these takes members declared above it: the detector takes the microphone, apps and
    // calendar; the recorder takes the audio server; speakers and calls take the accessibility
    // reader.
    MeetingDetector m_detector;
    MeetingStore m_store;
    Recorder m_recorder;
    SpeakerDetection m_speakers;
    AccessibilityCallReader m_calls;
    DesktopWakeLock m_wakeLock;
    DesktopNotifier m_notifier;
    UpdateChecker m_updates;
    DesktopUrlOpener m_urlOpener;
    // Declared last, so it is destroyed first, before the services it references.
    std::unique_ptr<AppViewModel> m_vm;
};
