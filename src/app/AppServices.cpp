/*
 * Builds the desktop services, each handed references to ones built before it. The view model is
 * made last, from the bundle that services() assembles.
 */
#include "AppServices.h"

#include "AppConfig.h"

#include <QLocale>

// Members initialize in the header's declaration order. m_documents comes first there, so it is
// already set when the download base and the transcripts folder are derived from it for
// m_transcription.
AppServices::AppServices(QSettings &defaults, QNetworkAccessManager &network, Keychain &keychain,
                         QString documentsFolder, TrackerEndpoints trackers, QUrl productSite)
    : m_documents(std::move(documentsFolder)),
      m_hub(&network),
      m_loader(m_hub),
      m_transcription(m_loader, modelhub::ModelHubClient::defaultDownloadBase(m_documents),
                      AppConfig::defaultTranscriptsFolder(m_documents), QLocale::system().uiLanguages()),
      m_detector(m_microphone, m_apps, m_calendar),
      m_store(defaults, m_documents),
      m_recorder(m_audio),
      m_speakers(m_apps, m_accessibility),
      m_calls(m_speakers, m_accessibility),
      m_updates(network, std::move(productSite))
{
    m_vm = std::make_unique<AppViewModel>(services(defaults, network, keychain, std::move(trackers)));
}

CoordinatorServices AppServices::services(QSettings &defaults, QNetworkAccessManager &network, Keychain &keychain,
                                          TrackerEndpoints trackers)
{
    // m_transcription fills two slots: as a pointer in transcription and as a reference in
    // transcriber. The two factories get only the network, keychain, folder and trackers.
    return CoordinatorServices{
        .defaults = defaults,
        .network = network,
        .transcription = &m_transcription,
        .detector = m_detector,
        .meetingStore = m_store,
        .recorder = m_recorder,
        .transcriber = m_transcription,
        .calls = m_calls,
        .wakeLock = m_wakeLock,
        .notifier = m_notifier,
        .updateChecker = m_updates,
        .urlOpener = m_urlOpener,
        .makeSummarizer = onDeviceSummarizer(network, m_documents),
        .makeTicketClient = trackerTickets(network, keychain, std::move(trackers)),
    };
}
