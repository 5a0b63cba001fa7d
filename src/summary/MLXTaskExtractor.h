#pragma once

#include "ModelHubClient.h"
#include "OnDeviceModel.h"
#include "SharedModelLoad.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace lm {
class Model;
struct ChatMessage;
} // namespace lm

// The on-device language model: "mlx-community/Qwen2.5-1.5B-Instruct-4bit", loaded
// once per process from the model folder under the documents folder, or downloaded
// there from the model hub first. Answers a system + user completion (summaries and
// task extraction) and whole conversations (the assistant), and publishes a status
// line while it loads.
//
// Lives on the main thread. Loading and generation run on worker threads while the
// callers await them; generations run one at a time, in the order they were asked.
class MLXTaskExtractor : public OnDeviceModel {
    Q_OBJECT

public:
    static constexpr const char *modelId = "mlx-community/Qwen2.5-1.5B-Instruct-4bit";

    // Where each generation's random seed comes from; empty = the system's random device.
    using SeedSource = std::function<std::uint64_t()>;

    // `documentsFolder` is the user's documents folder; `network` is the shared HTTP
    // client (not owned).
    MLXTaskExtractor(QString documentsFolder, QNetworkAccessManager *network, SeedSource seeds = {},
                     QObject *parent = nullptr);
    ~MLXTaskExtractor() override;

    // Loading or download progress; "" when idle, loaded or failed.
    QString status() const override { return m_status; }
    QString failure() const override { return m_failure; }
    // True once a model has been loaded; nothing clears it.
    bool isReady() const override { return m_isReady; }

    // The model's folder: the documents folder's model-hub download folder, "models",
    // then the identifier's two parts.
    static QString modelFolder(const QString &documentsFolder);
    // The folder holds "config.json" and at least one ".safetensors" file; a folder
    // that cannot be listed counts as absent.
    static bool isModelPresent(const QString &documentsFolder);

    // Loads the model unless it is loaded, downloading it first when it is not on
    // disk. Throws AppError with the download's or the loader's message. Calls that
    // overlap share one download and load.
    QCoro::Task<void> prepare() override;
    // The answer to a system and a user text (temperature 0.3, at most 1,000 tokens),
    // or "" when no model could be loaded.
    QCoro::Task<QString> complete(QString system, QString user) override;
    // The reply to a conversation of {"role", "content"} maps (temperature 0.4, at
    // most 700 tokens), or "".
    QCoro::Task<QString> chat(QList<QMap<QString, QString>> messages) override;
    // Counts on a worker thread, beside a generation that may be running: a long text
    // without spaces takes the tokenizer a while.
    QCoro::Task<ChatTokenCount> countChatTokens(QList<QMap<QString, QString>> messages) override;

private:
    modelhub::DownloadRequest downloadRequest();
    // The model from its folder, downloaded there first when `download` is set.
    QCoro::Task<std::shared_ptr<const lm::Model>> load(bool download);
    // Fetches again the files of the folder that differ from the hub's; whether there were any.
    QCoro::Task<bool> repair();
    QCoro::Task<QString> generate(std::vector<lm::ChatMessage> messages, float temperature, std::size_t tokenLimit);
    void setStatus(const QString &status);

    QString m_documentsFolder;
    QNetworkAccessManager *m_network;
    SeedSource m_seeds;
    QString m_status;
    QString m_failure;
    bool m_isReady = false;
    std::shared_ptr<const lm::Model> m_model;
    SharedModelLoad<std::shared_ptr<const lm::Model>> m_loads;
    // Set when the extractor goes away: a generation still running ends at its next token
    // instead of holding the application's exit up until its token limit.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_generationPool; // one thread: exclusive use of the model, in order
};
