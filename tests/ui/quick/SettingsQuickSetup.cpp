#include "AppEnvironment.h"
#include "AuthService.h"
#include "CoordinatorFakes.h"
#include "QuickTestSetup.h"
#include "SettingsDesktopFakes.h"
#include "TaskOutcome.h"
#include "TourController.h"
#include "TranscriptionService.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QtQuickTest>
#include <memory>

// What the QML tests may do to the fakes behind the views.
class SettingsDriver : public QObject {
    Q_OBJECT
public:
    SettingsDriver(AppViewModel &vm, IdleSpeechLoader &loader, TranscriptionService &transcription,
                   FakeTranscriber &transcriber, FakeCallReader &calls, QSettings &defaults, MemoryKeychain &keychain)
        : m_vm(vm), m_loader(loader), m_transcription(transcription), m_transcriber(transcriber), m_calls(calls),
          m_defaults(defaults), m_keychain(keychain)
    {
    }

    ~SettingsDriver() override { m_keychain.heldWrites = nullptr; }

    // The keyring refuses every call, as a locked or absent one does.
    Q_INVOKABLE void setKeyringFailing(bool failing) { m_keychain.failing = failing; }
    Q_INVOKABLE QString keyringValue(const QString &account) const { return m_keychain.items.value(account); }
    // The keyring holds each write from now on, as while its prompt to unlock it is open, or
    // lets every write go.
    Q_INVOKABLE void holdKeyringWrites(bool hold)
    {
        if (hold) {
            m_heldWrites.tryAcquire(m_heldWrites.available());
            m_keychain.heldWrites = &m_heldWrites;
            return;
        }
        m_heldWrites.release(1'000'000);
    }

    // A flag written into the user defaults, as another part of the app writes it.
    Q_INVOKABLE void writeFlag(const QString &key) { m_defaults.setValue(key, true); }

    // The speech model's download fails with `reason`, then succeeds at the next load.
    Q_INVOKABLE void failModelSetup(const QString &reason)
    {
        m_loader.failure = reason;
        failureOf(m_transcription.prepare(QStringLiteral("tiny")));
        m_loader.failure.reset();
    }
    // The speech model preparations the coordinator asked for.
    Q_INVOKABLE int modelPreparations() const { return int(m_transcriber.prepared.size()); }
    // Whether the desktop's accessibility support is on, and how often it was asked to switch it on.
    Q_INVOKABLE void setAccessibilityOn(bool on) { m_calls.trusted = on; }
    // The desktop's announcement that it switched accessibility on or off.
    Q_INVOKABLE void announceAccessibilityChange() { Q_EMIT m_calls.changes.changed(); }
    Q_INVOKABLE int accessibilityReads() const { return m_calls.trustReads; }
    Q_INVOKABLE int accessibilityAsks() const { return m_calls.asks; }
    // The grant as the application reads it, and a new read of it.
    Q_INVOKABLE bool applicationGrant() const { return m_vm.canDiarize(); }
    Q_INVOKABLE void readApplicationGrant() { m_vm.refreshAccessibility(); }
    Q_INVOKABLE bool makeFolder(const QString &path) const { return QDir().mkpath(path); }
    Q_INVOKABLE bool isFolder(const QString &path) const { return QFileInfo(path).isDir(); }

private:
    AppViewModel &m_vm;
    IdleSpeechLoader &m_loader;
    TranscriptionService &m_transcription;
    FakeTranscriber &m_transcriber;
    FakeCallReader &m_calls;
    QSettings &m_defaults;
    MemoryKeychain &m_keychain;
    QSemaphore m_heldWrites;
};

// The application's objects over fakes for the settings, setup, checklist and tour views:
// a coordinator with fake services, settings over a keychain in memory, a tour controller,
// and desktop seams that record what they were asked.
class SettingsQuickSetup : public QuickTestSetup {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        m_objects = std::make_unique<Objects>();
        // As the home window does before it shows the first-run setup.
        m_objects->vm.configure(m_objects->coordinator.config);
        AppEnvironment::provide(&m_objects->environment);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("driver"), &m_objects->driver);
    }
    void cleanupTestCase() { m_objects.reset(); }

private:
    struct Objects {
        CoordinatorFixture coordinator;
        // A coordinator over the same fakes that also publishes a speech model's state.
        IdleSpeechLoader loader;
        TranscriptionService transcription{loader, coordinator.dir.filePath(QStringLiteral("hub")),
                                           coordinator.dir.filePath(QStringLiteral("Transcripts")), {QStringLiteral("en-US")}};
        AppViewModel vm{[this] {
                            CoordinatorServices services = coordinator.services();
                            services.transcription = &transcription;
                            return services;
                        }(),
                        CoordinatorFixture::timings(), [this] { return coordinator.now; }};
        SettingsDriver driver{vm, loader, transcription, coordinator.transcriber, coordinator.calls, coordinator.defaults,
                              coordinator.keychain};
        AuthService auth{&coordinator.network, &coordinator.defaults, &coordinator.keychain, QUrl()};
        TourController tour{coordinator.defaults};
        FakeUrlOpener opener;
        FakeClipboard clipboard;
        SettingsDesktopFakes desktop;
        AppEnvironment environment{AppEnvironment::Objects{
            .config = &coordinator.config,
            .vm = &vm,
            .tour = &tour,
            .auth = &auth,
            .defaults = &coordinator.defaults,
            .urlOpener = &opener,
            .clipboard = &clipboard,
            .keychain = &coordinator.keychain,
            .network = &coordinator.network,
            .speakerDetection = &desktop.detection,
            .accessibility = &desktop.accessibility,
            .fileReveal = &desktop.reveal,
            .capture = &desktop.capture,
            .notifications = &desktop.notifications,
            .documentsFolder = coordinator.dir.path(),
            .quit = {}}};
    };
    std::unique_ptr<Objects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(settings_views, SettingsQuickSetup)
#include "SettingsQuickSetup.moc"
