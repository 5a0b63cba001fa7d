#pragma once

#include "OnDeviceModel.h"
#include "Records.h"
#include "Transcript.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class AppConfig;

// Where the cloud models are asked; tests point them at a loopback server.
struct CloudHosts {
    QUrl anthropic = QUrl(QStringLiteral("https://api.anthropic.com"));
    QUrl openai = QUrl(QStringLiteral("https://api.openai.com"));
    std::chrono::milliseconds requestTimeout{60000}; // no bytes for this long ends a request
};

// Writes meeting summaries with the on-device model and extracts tasks from a transcript:
// first with the cloud model the user chose (when its key is set), then with the on-device
// model, then with a keyword heuristic, each when the step before fails or finds nothing.
// Main thread only.
class Summarizer {
public:

    // `config` and `network` must outlive the summarizer; it owns `local`.
    Summarizer(AppConfig &config, QNetworkAccessManager &network, std::unique_ptr<OnDeviceModel> local,
               CloudHosts hosts = {});

    OnDeviceModel &local() { return *m_local; }

    // Never fails; the list may be empty.
    QCoro::Task<QList<ExtractedTask>> extractTasks(Transcript transcript);
    // What the user should hear of the last extractions, once: that the cloud model refused
    // the API key (said again only for another key). Clears it.
    std::optional<QString> takeNotice() { return std::exchange(m_keyNotice, std::nullopt); }
    // Never fails; "" when the transcript is blank or the model fails.
    QCoro::Task<QString> summarize(Transcript transcript);

    // The system texts of the two model requests.
    static const QString &taskPrompt();
    static const QString &summaryPrompt();

    // The tasks of a model's reply; absent when it holds no usable JSON.
    static std::optional<QList<ExtractedTask>> parse(const QString &reply);
    // "14:02, spoken by Call" → timecode "14:02" and speaker "Call".
    static std::pair<std::optional<QString>, std::optional<QString>> splitSource(const std::optional<QString> &source);
    // Tasks from trigger phrases in the transcript's lines, at most 12.
    static QList<ExtractedTask> heuristic(const Transcript &transcript);
    // Drops repeated lines (ignoring case and indentation) and runs of blank lines.
    static QString dedupeLines(const QString &text);

private:
    QCoro::Task<QString> callAnthropic(QString text, QString apiKey);
    QCoro::Task<QString> callOpenAI(QString text, QString apiKey);
    QCoro::Task<QJsonDocument> post(QNetworkRequest request, QByteArray body);

    AppConfig &m_config;
    QNetworkAccessManager &m_network;
    std::unique_ptr<OnDeviceModel> m_local;
    CloudHosts m_hosts;
    QString m_refusedKey; // the key the cloud model refused last; cleared by its next answer
    std::optional<QString> m_keyNotice;
};
