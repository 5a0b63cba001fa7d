#include "AppConfig.h"
#include "AuthService.h"
#include "KeychainQueue.h"
#include "OwnSessionBus.h"
#include "SecretServiceKeychain.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

// The keyring as the app meets it on a fresh desktop account: gnome-keyring takes every call
// and answers none while its prompter waits for the user to make a login keyring. Here a
// Secret Service that never answers, on a session bus of the test's own, stands in for it.

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");

class SilentKeyring : public QDBusVirtualObject {
public:
    std::atomic<int> calls = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true; // taken, never answered
    }
};

// The keyring on a bus connection and a thread of its own.
class KeyringHost : public QThread {
public:
    explicit KeyringHost(SilentKeyring &keyring) : m_keyring(keyring)
    {
        keyring.moveToThread(this);
        start();
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(secretService).value());
    }
    ~KeyringHost() override
    {
        quit();
        wait();
    }

protected:
    void run() override
    {
        const QString name = QStringLiteral("silent-keyring");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            bus.registerVirtualObject(QStringLiteral("/"), &m_keyring, QDBusConnection::SubPath);
            bus.registerService(secretService);
            exec();
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    SilentKeyring &m_keyring;
};

} // namespace

class TestUnansweringKeyring : public QObject {
    Q_OBJECT

    OwnSessionBus m_bus;

private slots:
    void initTestCase()
    {
        // Before anything in this process connects to a session bus.
        if (!m_bus.start())
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it).");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() { m_bus.stop(); }

    // The start reads the keyring's copy of the session and the settings window writes a
    // tracker's token; neither answer comes. The start goes on after a moment, and the
    // application's end (its account service and settings going) takes a few seconds at most.
    void neitherStartNorQuitWaitsOnTheKeyring()
    {
        SilentKeyring keyring;
        KeyringHost host(keyring);
        QTemporaryDir dir;
        SecretServiceKeychain keychain;
        auto defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
        QNetworkAccessManager network;
        auto auth = std::make_unique<AuthService>(&network, defaults.get(), &keychain,
                                                  QUrl(QStringLiteral("https://127.0.0.1:9")));
        auto config = std::make_unique<AppConfig>(*defaults, keychain, dir.path());

        QElapsedTimer clock;
        clock.start();
        QCoro::Task<> restoring = auth->restore();
        QTRY_VERIFY_WITH_TIMEOUT(!auth->isRestoring(), 4 * AuthService::restoreWaitMs);
        QVERIFY2(clock.elapsed() < AuthService::restoreWaitMs + 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(keyring.calls > 0);

        config->storeTrackerSecret(QStringLiteral("tok_notion"), QStringLiteral("ntn_1"));
        QTest::qWait(200);
        clock.restart();
        config.reset();
        auth.reset();
        QVERIFY2(clock.elapsed() < 2 * KeychainQueue::endWaitMs + 1500, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestUnansweringKeyring)
#include "tst_unanswering_keyring.moc"
