#include "CoordinatorBackends.h"

#include "AccessibilityTrust.h"
#include "ActiveSpeakerMonitor.h"
#include "SpeakerDetection.h"
#include "Summarizer.h"
#include "TicketService.h"

#include <QCoro/QCoroFuture>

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
        return std::make_unique<TicketService>(network, config, keychain, endpoints);
    };
}
