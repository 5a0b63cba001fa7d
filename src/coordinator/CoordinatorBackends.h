#pragma once

#include "CoordinatorPorts.h"

class ActiveSpeakerMonitor;
class Recorder;
class SpeakerDetection;
class TicketService;
class TranscriptionService;

// The coordinator's views of the real services. Each adapter keeps a reference: the
// service must outlive it.

class RecorderControl : public RecordingControl {
public:
    explicit RecorderControl(Recorder &recorder) : m_recorder(recorder) {}
    QCoro::Task<> start(bool includeMic) override;
    QCoro::Task<RecordingResult> stop() override;

private:
    Recorder &m_recorder;
};

class ServiceTranscriber : public SpeechTranscriber {
public:
    explicit ServiceTranscriber(TranscriptionService &service) : m_service(service) {}
    bool isModelReady() const override;
    QCoro::Task<> prepare(QString model) override;
    QCoro::Task<Transcript> transcribe(RecordingResult recording, QString model, QString userLanguage,
                                       std::optional<QString> saveFolder) override;

private:
    TranscriptionService &m_service;
};

// The meeting application read through SpeakerDetection; `isTrusted` is the accessibility
// trust test that never asks the user.
class AccessibilityCallReader : public CallReader {
public:
    AccessibilityCallReader(const SpeakerDetection &detection, std::function<bool()> isTrusted)
        : m_detection(detection), m_isTrusted(std::move(isTrusted)) {}
    bool isTrusted() const override { return m_isTrusted(); }
    QCoro::Task<std::optional<bool>> isInCall() override;
    std::unique_ptr<SpeakerMonitor> monitor(QStringList roster, SpeakerCallback onDetect) override;

private:
    const SpeakerDetection &m_detection;
    std::function<bool()> m_isTrusted;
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
