#include "TrackerConnections.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Keychain.h"
#include "UrlOpener.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

namespace {

const QString tokenPrefix = QStringLiteral("tok_");
const QString secondaryPrefix = QStringLiteral("sec_");

// The trackers of the "More trackers" picker: those with keychain tokens, less the two
// whose integration is still coming.
QList<TicketSystem> pickerTrackers()
{
    QList<TicketSystem> trackers = AppConfig::tokenTrackers();
    trackers.removeAll(TicketSystem::azureDevops);
    trackers.removeAll(TicketSystem::basecamp);
    return trackers;
}

} // namespace

TrackerConnections::TrackerConnections(QObject *parent) : QObject(parent) {}

TrackerConnections::TrackerConnections(Services services, QObject *parent) : QObject(parent)
{
    attach(std::move(services));
}

void TrackerConnections::setApp(AppEnvironment *app)
{
    if (m_app || !app)
        return;
    m_app = app;
    const AppEnvironment::Objects &objects = app->objects();
    attach({objects.config, objects.keychain, objects.network, objects.urlOpener, {}});
    Q_EMIT appChanged();
}

void TrackerConnections::attach(Services services)
{
    m_services = std::move(services);
    m_token = readSecret(tokenPrefix);
    m_secondary = readSecret(secondaryPrefix);
    connect(m_services.config, &AppConfig::trackerTargetsChanged, this, &TrackerConnections::targetChanged);
    connect(m_services.config, &AppConfig::linearApiKeyChanged, this, &TrackerConnections::canTestLinearChanged);
    Q_EMIT tokenChanged();
    Q_EMIT secondaryChanged();
    Q_EMIT targetChanged();
    Q_EMIT canTestLinearChanged();
}

QVariantList TrackerConnections::trackerChoices()
{
    QVariantList list;
    for (TicketSystem system : pickerTrackers())
        list.append(QVariantMap{{QStringLiteral("value"), rawValue(system)}, {QStringLiteral("label"), label(system)}});
    return list;
}

void TrackerConnections::setTracker(const QString &raw)
{
    const std::optional<TicketSystem> system = fromRaw<TicketSystem>(raw);
    if (!system || *system == m_tracker || !pickerTrackers().contains(*system))
        return;
    m_tracker = *system;
    m_token = readSecret(tokenPrefix);
    m_secondary = readSecret(secondaryPrefix);
    Q_EMIT trackerChanged();
    Q_EMIT tokenChanged();
    Q_EMIT secondaryChanged();
    Q_EMIT targetChanged();
}

QString TrackerConnections::helpLine() const
{
    const QString name = label(m_tracker);
    return QStringLiteral("Add your ") + name + QStringLiteral(" credentials, then pick ") + name
           + QStringLiteral(" as the tracker in the task queue and Push.");
}

QString TrackerConnections::readSecret(const QString &prefix) const
{
    if (!m_services.keychain)
        return {};
    const QString account = prefix + rawValue(m_tracker);
    if (std::optional<QString> typed = m_services.config->unstoredTrackerSecret(account))
        return *typed;
    return m_services.keychain->get(account).value_or(QString());
}

void TrackerConnections::writeSecret(QString &field, const QString &prefix, const QString &value,
                                     void (TrackerConnections::*changed)())
{
    if (field == value)
        return;
    field = value;
    m_services.config->storeTrackerSecret(prefix + rawValue(m_tracker), value);
    Q_EMIT(this->*changed)();
}

void TrackerConnections::setToken(const QString &value)
{
    writeSecret(m_token, tokenPrefix, value, &TrackerConnections::tokenChanged);
}

void TrackerConnections::setSecondary(const QString &value)
{
    writeSecret(m_secondary, secondaryPrefix, value, &TrackerConnections::secondaryChanged);
}

QString TrackerConnections::target() const
{
    return m_services.config ? m_services.config->trackerTarget(m_tracker) : QString();
}

void TrackerConnections::setTarget(const QString &value)
{
    if (value == target())
        return;
    // An empty text stays as an empty entry.
    QMap<QString, QString> targets = m_services.config->trackerTargets();
    targets.insert(rawValue(m_tracker), value);
    m_services.config->setTrackerTargets(targets);
}

QUrl TrackerConnections::linearKeyPage() { return QUrl(QStringLiteral("https://linear.app/settings/account/security")); }

QString TrackerConnections::linearKeyLinkText()
{
    const QUrl page = linearKeyPage();
    return QStringLiteral("Create a key → ") + page.host() + page.path();
}

void TrackerConnections::openLinearKeyPage() { m_services.urlOpener->open(linearKeyPage()); }

bool TrackerConnections::canTestLinear() const
{
    return m_services.config && !m_services.config->linearApiKey().isEmpty() && !m_linearTesting;
}

QString TrackerConnections::connectedText(qsizetype teams)
{
    return QStringLiteral("✓ Connected — %1 team%2").arg(teams).arg(teams == 1 ? QString() : QStringLiteral("s"));
}

void TrackerConnections::testLinear()
{
    if (m_linearTesting)
        return;
    setLinearTesting(true);
    setLinearTest({});
    [](QPointer<TrackerConnections> self, Services services) -> QCoro::Task<> {
        // A client for this one call, over the settings and the shared network manager.
        auto client = std::make_unique<TicketService>(*services.network, *services.config, *services.keychain,
                                                      services.endpoints);
        QString result;
        try {
            const QList<Option> teams = co_await client->listProjects(TicketSystem::linear);
            result = connectedText(teams.size());
        } catch (const AppError &error) {
            result = QStringLiteral("✗ ") + error.message();
        } catch (const std::exception &error) {
            result = QStringLiteral("✗ ") + QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        self->setLinearTest(result);
        self->setLinearTesting(false);
    }(this, m_services);
}

void TrackerConnections::setLinearTesting(bool testing)
{
    if (m_linearTesting == testing)
        return;
    m_linearTesting = testing;
    Q_EMIT linearTestingChanged();
    Q_EMIT canTestLinearChanged();
}

void TrackerConnections::setLinearTest(const QString &text)
{
    if (m_linearTest == text)
        return;
    m_linearTest = text;
    Q_EMIT linearTestChanged();
}
