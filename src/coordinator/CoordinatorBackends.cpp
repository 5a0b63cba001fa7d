#include "CoordinatorBackends.h"

#include "AccessibilityTrust.h"
#include "ActiveSpeakerMonitor.h"
#include "Recorder.h"
#include "SpeakerDetection.h"
#include "Summarizer.h"
#include "TicketService.h"
#include "TranscriptionService.h"

#include <QCoro/QCoroFuture>

QCoro::Task<> RecorderControl::start(bool includeMic)
{
    return m_recorder.start(includeMic);
}

QCoro::Task<RecordingResult> RecorderControl::stop()
{
    return m_recorder.stop();
}

QStringList RecorderControl::takeUnfinishedTracks()
{
    return m_recorder.takeUnfinishedTracks();
}

bool ServiceTranscriber::isModelReady() const
{
    return m_service.isModelReady();
}

QCoro::Task<> ServiceTranscriber::prepare(QString model)
{
    return m_service.prepare(std::move(model));
}

QCoro::Task<Transcript> ServiceTranscriber::transcribe(RecordingResult recording, QString model, QString userLanguage,
                                                       std::optional<QString> saveFolder, std::stop_token stop)
{
    return m_service.transcribe(std::move(recording), std::move(model), std::move(userLanguage), std::move(saveFolder),
                                std::move(stop));
}

namespace {

class ActiveSpeakerMonitorHandle : public SpeakerMonitor {
public:
    ActiveSpeakerMonitorHandle(const SpeakerDetection &detection, QStringList roster, CallReader::SpeakerCallback onDetect)
        : m_monitor(detection, std::move(roster), std::move(onDetect)) {}
    void begin() override { m_monitor.begin(); }
    void stop() override { m_monitor.stop(); }
    std::shared_ptr<SpeakerTimeline> timeline() const override { return m_monitor.timeline(); }

private:
    ActiveSpeakerMonitor m_monitor;
};

} // namespace

QCoro::Task<bool> AccessibilityCallReader::isTrusted(bool ask)
{
    return AccessibilityTrust::read(m_accessibility, ask);
}

QCoro::Task<std::optional<bool>> AccessibilityCallReader::isInCall()
{
    co_return co_await m_detection.isInCallAsync();
}

std::unique_ptr<SpeakerMonitor> AccessibilityCallReader::monitor(QStringList roster, SpeakerCallback onDetect)
{
    return std::make_unique<ActiveSpeakerMonitorHandle>(m_detection, std::move(roster), std::move(onDetect));
}

TrackerTicketClient::TrackerTicketClient(std::unique_ptr<TicketService> service) : m_service(std::move(service)) {}

TrackerTicketClient::~TrackerTicketClient() = default;

QCoro::Task<TicketResult> TrackerTicketClient::create(TicketDraft draft)
{
    return m_service->create(std::move(draft));
}

QCoro::Task<QList<Option>> TrackerTicketClient::listProjects(TicketSystem system)
{
    return m_service->listProjects(system);
}

QCoro::Task<QList<Option>> TrackerTicketClient::listAssignees(TicketSystem system, std::optional<QString> projectId)
{
    return m_service->listAssignees(system, std::move(projectId));
}

std::function<std::unique_ptr<Summarizer>(AppConfig &)> onDeviceSummarizer(QNetworkAccessManager &network,
                                                                            QString documentsFolder,
                                                                            MLXTaskExtractor::SeedSource seeds)
{
    return [&network, documentsFolder, seeds](AppConfig &config) {
        return std::make_unique<Summarizer>(config, network,
                                            std::make_unique<MLXTaskExtractor>(documentsFolder, &network, seeds));
    };
}

std::function<std::unique_ptr<TicketClient>(AppConfig &)> trackerTickets(QNetworkAccessManager &network,
                                                                         Keychain &keychain, TrackerEndpoints endpoints)
{
    return [&network, &keychain, endpoints](AppConfig &config) {
        return std::make_unique<TrackerTicketClient>(std::make_unique<TicketService>(network, config, keychain, endpoints));
    };
}
