#include "MLXTaskExtractor.h"

#include "AppError.h"
#include "ChatTemplate.h"
#include "Generator.h"
#include "Model.h"
#include "ModelHubClient.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>
#include <exception>
#include <random>

namespace {

// Generation parameters of both requests; the temperatures and token limits differ.
constexpr float kTopP = 1.0f;
constexpr float kRepetitionPenalty = 1.15f;
constexpr std::size_t kRepetitionContext = 64; // tokens
constexpr std::size_t kPrefillStep = 512;      // tokens
constexpr float kCompleteTemperature = 0.3f;
constexpr std::size_t kCompleteTokenLimit = 1000;
constexpr float kChatTemperature = 0.4f;
constexpr std::size_t kChatTokenLimit = 700;

struct Outcome {
    std::shared_ptr<const lm::Model> model;
    QString text;
    QString error;
};

std::vector<lm::ChatMessage> toChatMessages(const QList<QMap<QString, QString>> &messages)
{
    std::vector<lm::ChatMessage> converted;
    for (const auto &message : messages)
        converted.push_back({message.value(QStringLiteral("role")).toStdString(),
                             message.value(QStringLiteral("content")).toStdString()});
    return converted;
}

} // namespace

struct MLXTaskExtractor::PendingLoad {
    std::exception_ptr error;
};

MLXTaskExtractor::MLXTaskExtractor(QString documentsFolder, QNetworkAccessManager *network, SeedSource seeds,
                                   QObject *parent)
    : OnDeviceModel(parent), m_documentsFolder(std::move(documentsFolder)), m_network(network), m_seeds(std::move(seeds))
{
    m_generationPool.setMaxThreadCount(1);
}

MLXTaskExtractor::~MLXTaskExtractor()
{
    m_closing->store(true);
    m_generationPool.waitForDone();
}

QString MLXTaskExtractor::modelFolder(const QString &documentsFolder)
{
    return modelhub::ModelHubClient::repositoryFolder(modelhub::ModelHubClient::defaultDownloadBase(documentsFolder),
                                                     QString::fromLatin1(modelId));
}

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
    emit statusChanged();
}

QCoro::Task<void> MLXTaskExtractor::prepare()
{
    if (m_model)
        co_return;
    if (auto pending = m_pendingLoad) {
        // A load is under way: wait for it instead of loading a second copy.
        co_await qCoro(this, &MLXTaskExtractor::loadFinished);
        if (pending->error)
            std::rethrow_exception(pending->error);
        co_return;
    }
    auto pending = std::make_shared<PendingLoad>();
    m_pendingLoad = pending;
    co_await load(pending);
}

QCoro::Task<void> MLXTaskExtractor::load(std::shared_ptr<PendingLoad> pending)
{
    QPointer<MLXTaskExtractor> self(this);
    const QString folder = modelFolder(m_documentsFolder);
    m_failure.clear();
    try {
        if (isModelPresent(m_documentsFolder)) {
            setStatus(QStringLiteral("Loading AI model…"));
        } else {
            setStatus(QStringLiteral("Downloading AI model (one-time)…"));
            modelhub::ModelHubClient hub(m_network);
            modelhub::DownloadRequest request;
            request.repoId = QString::fromLatin1(modelId);
            request.destination = folder;
            request.select = [](const QList<modelhub::HubFile> &listed) {
                QList<modelhub::HubFile> wanted;
                // Current saves keep the chat template in a file of its own.
                for (const modelhub::HubFile &file : listed)
                    if (file.path.endsWith(QStringLiteral(".json")) || file.path.endsWith(QStringLiteral(".safetensors"))
                        || file.path == QStringLiteral("chat_template.jinja"))
                        wanted.append(file);
                return wanted;
            };
            request.progress = [self](double fraction) {
                if (self && fraction < 1.0)
                    self->setStatus(QStringLiteral("Downloading AI model… %1%").arg(int(fraction * 100)));
            };
            co_await hub.download(std::move(request));
            if (!self)
                co_return;
        }

        // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
        auto loadWork = [path = folder.toStdString()] {
            try {
                return Outcome{lm::Model::load(path), {}, {}};
            } catch (const std::exception &error) {
                return Outcome{nullptr, {}, QString::fromUtf8(error.what())};
            }
        };
        auto loading = QtConcurrent::run(std::move(loadWork));
        const Outcome outcome = co_await loading;
        if (!self)
            co_return;
        if (!outcome.model)
            throw AppError(QStringLiteral("The AI model could not be loaded: %1").arg(outcome.error));
        m_model = outcome.model;
        m_isReady = true;
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (!self)
        co_return;
    if (pending->error)
        m_failure = describeError(pending->error);
    setStatus(QString()); // announces the failure too: the status was a loading text until now
    m_pendingLoad.reset();
    emit loadFinished();
    if (pending->error)
        std::rethrow_exception(pending->error);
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
    co_return co_await generate(toChatMessages(messages), kChatTemperature, kChatTokenLimit);
}

QCoro::Task<ChatTokenCount> MLXTaskExtractor::countChatTokens(QList<QMap<QString, QString>> messages)
{
    QPointer<MLXTaskExtractor> self(this);
    co_await prepare();
    if (!self || !m_model)
        co_return ChatTokenCount{};

    struct Counted {
        ChatTokenCount count;
        QString error;
    };
    auto work = [model = m_model, converted = toChatMessages(messages)] {
        try {
            const auto tokens = model->chatTemplate().countTokens(converted, model->tokenizer());
            Counted counted;
            for (const std::size_t each : tokens.messages)
                counted.count.messages.append(qsizetype(each));
            const auto reserved = tokens.added + kChatTokenLimit;
            const std::size_t context = model->config().maxPositions;
            counted.count.limit = context > reserved ? qsizetype(context - reserved) : 0;
            return counted;
        } catch (const std::exception &error) {
            return Counted{{}, QString::fromUtf8(error.what())};
        }
    };
    auto counting = QtConcurrent::run(std::move(work));
    const Counted counted = co_await counting;
    if (!counted.error.isEmpty())
        throw AppError(QStringLiteral("The AI model could not answer: %1").arg(counted.error));
    co_return counted.count;
}

QCoro::Task<QString> MLXTaskExtractor::generate(std::vector<lm::ChatMessage> messages, float temperature,
                                                std::size_t tokenLimit)
{
    QPointer<MLXTaskExtractor> self(this);
    co_await prepare();
    if (!self || !m_model)
        co_return QString();

    const std::uint64_t seed = m_seeds ? m_seeds() : (std::uint64_t(std::random_device{}()) << 32 | std::random_device{}());
    auto work = [model = m_model, messages = std::move(messages), temperature, tokenLimit, seed, closing = m_closing] {
        try {
            lm::GenerationParameters parameters;
            parameters.sampling = {temperature, kTopP, kRepetitionPenalty, kRepetitionContext};
            parameters.prefillStepSize = kPrefillStep;
            auto result = lm::generate(
                *model, model->encodeChat(messages), parameters,
                [tokenLimit, closing](const std::vector<lm::TokenId> &tokens) {
                    return closing->load() || tokens.size() >= tokenLimit;
                },
                lm::seededUniformSource(seed));
            return Outcome{nullptr, QString::fromStdString(result.text), {}};
        } catch (const std::exception &error) {
            return Outcome{nullptr, {}, QString::fromUtf8(error.what())};
        }
    };
    auto generating = QtConcurrent::run(&m_generationPool, std::move(work));
    const Outcome outcome = co_await generating;
    if (!outcome.error.isEmpty())
        throw AppError(QStringLiteral("The AI model could not answer: %1").arg(outcome.error));
    co_return outcome.text;
}
