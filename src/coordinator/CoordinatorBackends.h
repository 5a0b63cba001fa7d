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
class SpeakerDetection;

// The coordinator's views of the real services. Each adapter keeps a reference: the
// service must outlive it.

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

// The factories the application hands to the coordinator's configure step: the summarizer with
// the on-device model under `documentsFolder`, and the tracker service. The arguments must
// outlive the coordinator.
std::function<std::unique_ptr<Summarizer>(AppConfig &)> onDeviceSummarizer(QNetworkAccessManager &network,
                                                                            QString documentsFolder,
                                                                            MLXTaskExtractor::SeedSource seeds = {});
std::function<std::unique_ptr<TicketClient>(AppConfig &)> trackerTickets(QNetworkAccessManager &network,
                                                                         Keychain &keychain,
                                                                         TrackerEndpoints endpoints = {});
