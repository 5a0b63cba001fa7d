#include "SettingsForm.h"

#include "Accessibility.h"
#include "AppConfig.h"
#include "AppError.h"
#include "AuthService.h"
#include "Logging.h"
#include "MeetingStore.h"
#include "Records.h"
#include "FileReveal.h"
#include "AppViewModel.h"
#include "SpeakerDetection.h"
#include "TourController.h"
#include "UrlOpener.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVariantMap>

namespace {

QVariantMap choice(const QString &value, const QString &label)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

} // namespace

SettingsForm::SettingsForm(QObject *parent) : QObject(parent) {}

SettingsForm::SettingsForm(Services services, QObject *parent) : QObject(parent) { attach(std::move(services)); }

void SettingsForm::setApp(AppEnvironment *app)
{
    if (m_app || !app)
        return;
    m_app = app;
    const AppEnvironment::Objects &objects = app->objects();
    auto *vm = qobject_cast<AppViewModel *>(objects.vm);
    if (!vm) {
        qCWarning(lcQuorvella, "the settings form needs the coordinator; it stays empty");
        return;
    }
    attach({.config = objects.config,
            .auth = objects.auth,
            .meetingStore = vm->meetingStore(),
            .speakerDetection = objects.speakerDetection,
            .accessibility = objects.accessibility,
            .accessibilityTrust = &vm->accessibilityTrust(),
            .urlOpener = objects.urlOpener,
            .fileReveal = objects.fileReveal,
            .tour = objects.tour,
            .updateChecker = &vm->updateChecker(),
            .offerUpdate = [vm = QPointer(vm)](const AppUpdate &update) {
                if (vm)
                    vm->setAvailableUpdate(update);
            },
            .documentsFolder = objects.documentsFolder});
    Q_EMIT appChanged();
}

void SettingsForm::attach(Services services)
{
    m_services = std::move(services);
    if (m_services.accessibilityTrust)
        connect(m_services.accessibilityTrust, &AccessibilityTrust::trustedChanged, this,
                &SettingsForm::accessibilityGrantedChanged);
    AppConfig *config = m_services.config;
    connect(config, &AppConfig::accuracyLevelChanged, this, &SettingsForm::accuracyHelpChanged);
    // Also a save from the home window's leave-Settings question.
    connect(config, &AppConfig::saveFailed, this, [this](const QString &message) {
        setSaveWaiting({});
        setSaved(false);
        setSaveProblem(message);
    });
    connect(config, &AppConfig::saveWaiting, this, [this](const QString &message) {
        setSaveProblem({});
        setSaved(false);
        setSaveWaiting(message);
    });
    connect(config, &AppConfig::editsSaved, this, &SettingsForm::showSaved);
    connect(config, &AppConfig::summarizerProviderChanged, this, &SettingsForm::showsApiKeyChanged);
    connect(m_services.auth, &AuthService::userChanged, this, &SettingsForm::accountChanged);
    // A workspace switch publishes the merged list; the path row follows it.
    connect(m_services.meetingStore, &MeetingStore::meetingsChanged, this, &SettingsForm::workspaceFolderPathChanged);
    Q_EMIT accuracyHelpChanged();
    Q_EMIT showsApiKeyChanged();
    Q_EMIT accountChanged();
    Q_EMIT workspaceFolderPathChanged();
    // The rows may have been built before the form had the application's reading of the grant.
    Q_EMIT accessibilityGrantedChanged();
}

QVariantList SettingsForm::accuracyChoices()
{
    return {choice(QStringLiteral("fastest"), QStringLiteral("Fastest")),
            choice(QStringLiteral("balanced"), QStringLiteral("Balanced")),
            choice(QStringLiteral("accurate"), QStringLiteral("Accurate"))};
}

QString SettingsForm::accuracyHelpFor(const QString &accuracyLevel)
{
    if (accuracyLevel == QLatin1String("fastest"))
        return QStringLiteral("Quickest transcription and smallest download (~0.5 GB). Great for quick notes; may miss "
                              "words in noisy or heavily-accented audio.");
    if (accuracyLevel == QLatin1String("accurate"))
        return QStringLiteral("The default — the best possible quality for meetings, accents, and rarer languages. "
                              "Downloads once (~3 GB).");
    return QStringLiteral("A lighter, faster option (~1 GB) with near-best accuracy. Switch to this if you want quicker "
                          "transcription or a smaller download.");
}

QString SettingsForm::accuracyHelp() const
{
    return m_services.config ? accuracyHelpFor(m_services.config->accuracyLevel()) : QString();
}

QVariantList SettingsForm::languageChoices()
{
    QVariantList list;
    for (const LanguageChoice &language : AppLanguage::all())
        list.append(choice(language.code, language.name));
    return list;
}

QVariantList SettingsForm::providerChoices()
{
    return {choice(QStringLiteral("none"), QStringLiteral("Offline heuristic (no API)")),
            choice(QStringLiteral("anthropic"), QStringLiteral("Anthropic Claude")),
            choice(QStringLiteral("openai"), QStringLiteral("OpenAI"))};
}

bool SettingsForm::showsApiKey() const
{
    return m_services.config && m_services.config->summarizerProvider() != SummarizerProvider::none;
}

bool SettingsForm::signedIn() const { return m_services.auth && m_services.auth->user().has_value(); }

QString SettingsForm::signedInAs() const
{
    if (!signedIn())
        return {};
    const AuthUser &user = *m_services.auth->user();
    return user.name.isEmpty() ? user.email : user.name;
}

QString SettingsForm::accountEmail() const
{
    return signedIn() ? m_services.auth->user()->email : QString();
}

QString SettingsForm::workspaceFolderPath() const
{
    return m_services.meetingStore ? m_services.meetingStore->folderPath() : QString();
}

void SettingsForm::show()
{
    if (!m_services.config)
        return;
    m_services.config->beginEditing();
    // The section is built again: the grant may have changed while no one was looking, in a
    // way the desktop did not announce.
    if (m_services.accessibilityTrust)
        m_services.accessibilityTrust->refresh();
}

void SettingsForm::grantAccessibility()
{
    if (m_services.accessibilityTrust)
        m_services.accessibilityTrust->refresh(true);
}

bool SettingsForm::accessibilityGranted() const
{
    return m_services.accessibilityTrust && m_services.accessibilityTrust->isTrusted();
}

void SettingsForm::save()
{
    // The settings tell how it ends: at once, or once the keyring has answered.
    m_services.config->saveEdits();
}

void SettingsForm::showSaved()
{
    setSaveWaiting({});
    setSaveProblem({});
    setSaved(true);
    // Each Save starts its own timer; the first to fire hides the label.
    QTimer::singleShot(savedMilliseconds, this, [this] { setSaved(false); });
}

void SettingsForm::setSaveWaiting(const QString &waiting)
{
    if (m_saveWaiting == waiting)
        return;
    m_saveWaiting = waiting;
    Q_EMIT saveWaitingChanged();
}

void SettingsForm::setSaveProblem(const QString &problem)
{
    if (m_saveProblem == problem)
        return;
    m_saveProblem = problem;
    Q_EMIT saveProblemChanged();
}

void SettingsForm::setSaved(bool saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    Q_EMIT savedChanged();
}

void SettingsForm::signOut()
{
    // Never throws: a failed request still signs the user out locally.
    [](QPointer<AuthService> auth) -> QCoro::Task<> {
        if (auth)
            co_await auth->signOut();
    }(m_services.auth);
}

void SettingsForm::chooseWorkspaceFolder(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    m_services.meetingStore->setWorkspaceFolder(folder.toLocalFile());
    Q_EMIT workspaceFolderPathChanged();
}

void SettingsForm::chooseTranscriptsFolder(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    m_services.config->setTranscriptsFolderPath(folder.toLocalFile());
}

void SettingsForm::revealWorkspaceFolder() { m_services.urlOpener->open(m_services.meetingStore->folderURL()); }

void SettingsForm::revealTranscriptsFolder() { m_services.urlOpener->open(m_services.config->transcriptsFolderURL()); }

QUrl SettingsForm::workspaceFolderURL() const { return m_services.meetingStore->folderURL(); }

QUrl SettingsForm::transcriptsFolderURL() const { return m_services.config->transcriptsFolderURL(); }

void SettingsForm::scan()
{
    if (m_scanning)
        return;
    setScanning(true);
    [](QPointer<SettingsForm> self, SpeakerDetection *detection, FileReveal *reveal, QString folder) -> QCoro::Task<> {
        QString message;
        std::optional<QUrl> written;
        try {
            written = co_await detection->dumpMeetingTree(folder);
            message = QStringLiteral("Saved ") + written->fileName()
                      + QStringLiteral(" — revealing in the file manager. Send it over to improve detection.");
        } catch (const AppError &error) {
            message = error.message();
        } catch (const std::exception &error) {
            message = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        self->setAxMessage(message);
        self->setScanning(false);
        if (written) {
            const QString dump = written->toLocalFile();
            co_await reveal->reveal(dump);
        }
    }(this, m_services.speakerDetection, m_services.fileReveal, m_services.documentsFolder + QStringLiteral("/Quorvella"));
}

void SettingsForm::setAxMessage(const QString &message)
{
    if (m_axMessage == message)
        return;
    m_axMessage = message;
    Q_EMIT axMessageChanged();
}

void SettingsForm::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged();
}

void SettingsForm::checkForUpdates()
{
    if (m_checkingUpdate)
        return;
    m_checkingUpdate = true;
    Q_EMIT checkingUpdateChanged();
    [](QPointer<SettingsForm> self, UpdateChecker *checker) -> QCoro::Task<> {
        const UpdateCheckOutcome outcome = co_await checker->checkNow();
        if (self)
            self->finishUpdateCheck(outcome);
    }(this, m_services.updateChecker);
}

void SettingsForm::finishUpdateCheck(const UpdateCheckOutcome &outcome)
{
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::Newer:
        m_updateStatus.clear();
        if (outcome.update)
            m_services.offerUpdate(*outcome.update);
        break;
    case UpdateCheckOutcome::Kind::UpToDate:
        m_updateStatus = QStringLiteral("You're on the latest version.");
        break;
    case UpdateCheckOutcome::Kind::Failed:
        m_updateStatus = QStringLiteral("Could not check for updates: ") + outcome.error;
        break;
    }
    m_updateFailed = outcome.kind == UpdateCheckOutcome::Kind::Failed;
    Q_EMIT updateStatusChanged();
    m_checkingUpdate = false;
    Q_EMIT checkingUpdateChanged();
}

void SettingsForm::showTour() { m_services.tour->start(); }
