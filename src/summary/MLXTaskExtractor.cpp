/*
 * Runs an on-device language model for one-shot completions, chats and token counts, downloading
 * and loading it on first use. `prepare` goes through `m_loads` with `load` and, when the files
 * were found, `repair` as its steps, or joins a load already running under the same key. It keeps
 * the model in `m_model` for later calls. `complete` and `chat` both end in `generate`, which runs
 * on a one-thread pool. `m_closing` is shared with each generation job and stops it when this
 * object is destroyed. `std::exception`s from loading, counting or generating are rethrown as
 * `AppError` with a readable text.
 */
#include "MLXTaskExtractor.h"

#include "AppError.h"
#include "ChatTemplate.h"
#include "Generator.h"
#include "Model.h"
#include "ModelHubClient.h"
#include "ModelRepair.h"
#include "WorkerTask.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <exception>
#include <random>

namespace {

// Generation parameters of both requests; the temperatures and token limits differ.
constexpr float kTopP = 1.0f;
constexpr float kRepetitionPenalty = 1.15f;
constexpr std::size_t kRepetitionContext = 64; // tokens
constexpr std::size_t kPrefillStep = 512;      // tokens
// Completions run cooler and longer than chat replies: 0.3 against 0.4, and 1,000 tokens against
// 700.
constexpr float kCompleteTemperature = 0.3f;
constexpr std::size_t kCompleteTokenLimit = 1000;
constexpr float kChatTemperature = 0.4f;
constexpr std::size_t kChatTokenLimit = 700;

// Only the "role" and "content" keys are read. A missing key becomes an empty string, and other
// keys are dropped.
std::vector<lm::ChatMessage> toChatMessages(const QList<QMap<QString, QString>> &messages)
{
    std::vector<lm::ChatMessage> converted;
    for (const auto &message : messages)
        converted.push_back({message.value(QStringLiteral("role")).toStdString(),
                             message.value(QStringLiteral("content")).toStdString()});
    return converted;
}

} // namespace

MLXTaskExtractor::MLXTaskExtractor(QString documentsFolder, QNetworkAccessManager *network, SeedSource seeds,
                                   QObject *parent)
    : OnDeviceModel(parent), m_documentsFolder(std::move(documentsFolder)), m_network(network), m_seeds(std::move(seeds))
{
    // With a single thread, at most one generation runs at a time, and the rest wait in the pool's
    // queue.
    m_generationPool.setMaxThreadCount(1);
}

MLXTaskExtractor::~MLXTaskExtractor()
{
    // Set before waiting, so a running generation's stop check turns true at its next token and
    // the wait ends soon. Each job holds its own reference to the flag.
    m_closing->store(true);
    m_generationPool.waitForDone();
}

QString MLXTaskExtractor::modelFolder(const QString &documentsFolder)
{
    return modelhub::ModelHubClient::repositoryFolder(modelhub::ModelHubClient::defaultDownloadBase(documentsFolder),
                                                     QString::fromLatin1(modelId));
}

// The model counts as present when config.json exists and at least one .safetensors file is in the
// folder. Other files are not checked here.
bool MLXTaskExtractor::isModelPresent(const QString &documentsFolder)
{
    const QDir folder(modelFolder(documentsFolder));
    if (!QFileInfo::exists(folder.filePath(QStringLiteral("config.json"))))
        return false;
    const auto entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(),
                       [](const QString &name) { return name.endsWith(QStringLiteral(".safetensors")); });
}

void MLXTaskExtractor::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// Selects every .json and .safetensors file plus chat_template.jinja. Progress below 1.0 becomes a
// status text: 0.427 shows "42%". The final 1.0 is left for `prepare` to clear. The QPointer lets
// progress arrive after this object is gone.
modelhub::DownloadRequest MLXTaskExtractor::downloadRequest()
{
    QPointer<MLXTaskExtractor> self(this);
    modelhub::DownloadRequest request;
    request.repoId = QString::fromLatin1(modelId);
    request.destination = modelFolder(m_documentsFolder);
    request.select = [](const QList<modelhub::HubFile> &listed) {
        QList<modelhub::HubFile> wanted;
        for (const modelhub::HubFile &file : listed)
            // Current saves keep the chat template in a file of its own.
            if (file.path.endsWith(QStringLiteral(".json")) || file.path.endsWith(QStringLiteral(".safetensors"))
                || file.path == QStringLiteral("chat_template.jinja"))
                wanted.append(file);
        return wanted;
    };
    request.progress = [self](double fraction) {
        if (self && fraction < 1.0)
            self->setStatus(QStringLiteral("Downloading AI model… %1%").arg(int(fraction * 100)));
    };
    return request;
}

QCoro::Task<void> MLXTaskExtractor::prepare()
{
    // A loaded model is reused, so every later call returns at once.
    if (m_model)
        co_return;
    QPointer<MLXTaskExtractor> self(this);
    const QString key = QString::fromLatin1(modelId);
    // A call that joins a load already under way passes empty steps and leaves the status and
    // failure text to the call that started it.
    const bool joining = m_loads.isLoading(key);
    ModelLoadSteps<std::shared_ptr<const lm::Model>> steps;
    if (!joining) {
        m_failure.clear();
        const bool present = isModelPresent(m_documentsFolder);
        setStatus(present ? QStringLiteral("Loading AI model…") : QStringLiteral("Downloading AI model (one-time)…"));
        // The steps after the first load run once it failed, when this may have gone (the app ended).
        const auto alive = [self] {
            if (!self)
                throw AppError(QStringLiteral("The app ended while the AI model loaded."));
            return self.data();
        };
        // The files are downloaded only when they were absent. When they were present, a failed
        // load can be followed by the repair step.
        steps.load = [alive, present] { return alive()->load(!present); };
        if (present)
            steps.repair = [alive] { return alive()->repair(); };
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<const lm::Model>> loading = m_loads.run(key, std::move(steps));
        std::shared_ptr<const lm::Model> model = co_await std::move(loading);
        // A joining call stores the same model. `m_isReady` is set only together with a non-null
        // model.
        if (self && model) {
            m_model = std::move(model);
            m_isReady = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Once this object is gone, nothing is touched and the failure is not rethrown.
    if (!self)
        co_return;
    if (!joining) {
        if (failure)
            m_failure = describeError(failure);
        setStatus(QString()); // announces the failure too: the status was a loading text until now
    }
    // Every call, joining or not, receives the failure as an exception.
    if (failure)
        std::rethrow_exception(failure);
}

// The download's result is not inspected here; only an exception from it stops the load. The model
// is then read on a worker thread, and a `std::exception` from that is rethrown as `AppError`.
QCoro::Task<std::shared_ptr<const lm::Model>> MLXTaskExtractor::load(bool download)
{
    QPointer<MLXTaskExtractor> self(this);
    const QString folder = modelFolder(m_documentsFolder);
    if (download) {
        modelhub::ModelHubClient hub(m_network);
        QCoro::Task<modelhub::DownloadOutcome> downloading = hub.download(downloadRequest());
        co_await std::move(downloading);
        // A destroyed object yields a null model, so `prepare` stores nothing.
        if (!self)
            co_return std::shared_ptr<const lm::Model>();
    }
    try {
        QCoro::Task<std::shared_ptr<const lm::Model>> loading = onWorker([path = folder.toStdString()] {
            return std::shared_ptr<const lm::Model>(lm::Model::load(path));
        });
        co_return co_await std::move(loading);
    } catch (const std::exception &error) {
        throw AppError(QStringLiteral("The AI model could not be loaded: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<bool> MLXTaskExtractor::repair()
{
    setStatus(QStringLiteral("Repairing AI model…"));
    modelhub::ModelHubClient hub(m_network);
    QCoro::Task<bool> repairing = modelhub::repairDownload(hub, downloadRequest());
    co_return co_await std::move(repairing);
}

QCoro::Task<QString> MLXTaskExtractor::complete(QString system, QString user)
{
    std::vector<lm::ChatMessage> messages;
    messages.push_back({std::string("system"), system.toStdString()});
    messages.push_back({std::string("user"), user.toStdString()});
    co_return co_await generate(std::move(messages), kCompleteTemperature, kCompleteTokenLimit);
}

QCoro::Task<QString> MLXTaskExtractor::chat(QList<QMap<QString, QString>> messages)
{
    std::vector<lm::ChatMessage> conversation = toChatMessages(messages);
    co_return co_await generate(std::move(conversation), kChatTemperature, kChatTokenLimit);
}

// Counts each message's tokens with the model's own chat template and gives how many tokens remain
// for the messages. The limit is the model's context minus the template's added tokens and the 700
// reserved for a chat reply. With 4,096 positions and 30 added tokens, 3,366 remain. A context no
// larger than the reservation gives 0.
QCoro::Task<ChatTokenCount> MLXTaskExtractor::countChatTokens(QList<QMap<QString, QString>> messages)
{
    QPointer<MLXTaskExtractor> self(this);
    co_await prepare();
    // A failed `prepare` throws out of the co_await. A destroyed object or a missing model returns
    // an empty count.
    if (!self || !m_model)
        co_return ChatTokenCount{};

    auto work = [model = m_model, converted = toChatMessages(messages)] {
        const auto tokens = model->chatTemplate().countTokens(converted, model->tokenizer());
        ChatTokenCount count;
        for (const std::size_t each : tokens.messages)
            count.messages.append(qsizetype(each));
        const auto reserved = tokens.added + kChatTokenLimit;
        const std::size_t context = model->config().maxPositions;
        count.limit = context > reserved ? qsizetype(context - reserved) : 0;
        return count;
    };
    try {
        QCoro::Task<ChatTokenCount> counting = onWorker(std::move(work));
        co_return co_await std::move(counting);
    } catch (const std::exception &error) {
        throw AppError(QStringLiteral("The AI model could not answer: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<QString> MLXTaskExtractor::generate(std::vector<lm::ChatMessage> messages, float temperature,
                                                std::size_t tokenLimit)
{
    QPointer<MLXTaskExtractor> self(this);
    co_await prepare();
    if (!self || !m_model)
        co_return QString();

    // A given seed source decides the seed. Otherwise two 32-bit draws from the random device fill
    // its high and low halves.
    const std::uint64_t seed = m_seeds ? m_seeds() : (std::uint64_t(std::random_device{}()) << 32 | std::random_device{}());
    // The job holds the model's shared pointer, so the model stays alive for the job's length even
    // if this object goes away.
    auto work = [model = m_model, messages = std::move(messages), temperature, tokenLimit, seed, closing = m_closing] {
        lm::GenerationParameters parameters;
        parameters.sampling = {temperature, kTopP, kRepetitionPenalty, kRepetitionContext};
        parameters.prefillStepSize = kPrefillStep;
        auto result = lm::generate(
            *model, model->encodeChat(messages), parameters,
            [tokenLimit, closing](const std::vector<lm::TokenId> &tokens) {
                // Generation stops once the token vector reaches the limit, 700 for a chat, or as
                // soon as the destructor sets `m_closing`.
                return closing->load() || tokens.size() >= tokenLimit;
            },
            lm::seededUniformSource(seed));
        return QString::fromStdString(result.text);
    };
    try {
        // Queued on the one-thread pool, so a second request waits for the first to finish.
        QCoro::Task<QString> generating = onWorker(std::move(work), &m_generationPool);
        co_return co_await std::move(generating);
    } catch (const std::exception &error) {
        throw AppError(QStringLiteral("The AI model could not answer: %1").arg(QString::fromUtf8(error.what())));
    }
}
