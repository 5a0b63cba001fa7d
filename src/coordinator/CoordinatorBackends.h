#pragma once

#include "Accessibility.h"
#include "CoordinatorPorts.h"
#include "MLXTaskExtractor.h"
#include "TicketService.h"

class ActiveSpeakerMonitor;
class AppConfig;
class Keychain;
class QNetworkAccessManager;
class Summarizer;
class Recorder;
class SpeakerDetection;
class TranscriptionService;

// The coordinator's views of the real services. Each adapter keeps a reference: the
// service must outlive it.

class RecorderControl : public RecordingControl {
public:
    explicit RecorderControl(Recorder &recorder) : m_recorder(recorder) {}
    QCoro::Task<> start(bool includeMic) override;
    QCoro::Task<RecordingResult> stop() override;
    QStringList takeUnfinishedTracks() override;

private:
    Recorder &m_recorder;
};

class ServiceTranscriber : public SpeechTranscriber {
public:
    explicit ServiceTranscriber(TranscriptionService &service) : m_service(service) {}
    bool isModelReady() const override;
    QCoro::Task<> prepare(QString model) override;
    QCoro::Task<Transcript> transcribe(RecordingResult recording, QString model, QString userLanguage,
                                       std::optional<QString> saveFolder, std::stop_token stop) override;

private:
    TranscriptionService &m_service;
};

// The meeting application read through SpeakerDetection, over the same accessibility
// interface; the trust test never asks the user.
class AccessibilityCallReader : public CallReader {
public:
    AccessibilityCallReader(const SpeakerDetection &detection, Accessibility &accessibility)
        : m_detection(detection), m_accessibility(accessibility) {}
    QCoro::Task<bool> isTrusted(bool ask) override;
    TrustChanges *trustChanges() override { return &m_accessibility.trustChanges(); }
    QCoro::Task<std::optional<bool>> isInCall() override;
    std::unique_ptr<SpeakerMonitor> monitor(QStringList roster, SpeakerCallback onDetect) override;

private:
    const SpeakerDetection &m_detection;
    Accessibility &m_accessibility;
};

class TrackerTicketClient : public TicketClient {
public:
    explicit TrackerTicketClient(std::unique_ptr<TicketService> service);
    ~TrackerTicketClient() override;
    QCoro::Task<TicketResult> create(TicketDraft draft) override;
    QCoro::Task<QList<Option>> listProjects(TicketSystem system) override;
    QCoro::Task<QList<Option>> listAssignees(TicketSystem system, std::optional<QString> projectId) override;

private:
    std::unique_ptr<TicketService> m_service;
};

// The factories the application hands to the coordinator's configure step: the summarizer with
// the on-device model under `documentsFolder`, and the tracker service. The arguments must
// outlive the coordinator.
std::function<std::unique_ptr<Summarizer>(AppConfig &)> onDeviceSummarizer(QNetworkAccessManager &network,
                                                                            QString documentsFolder,
                                                                            MLXTaskExtractor::SeedSource seeds = {});
std::function<std::unique_ptr<TicketClient>(AppConfig &)> trackerTickets(QNetworkAccessManager &network,
                                                                         Keychain &keychain,
                                                                         TrackerEndpoints endpoints = {});
