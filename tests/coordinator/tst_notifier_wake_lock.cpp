/*
 * Checks the desktop notifier and the wake lock against fake D-Bus services on a private session
 * bus, one service per test. A ServiceHost starts a thread with its own bus connection, builds the
 * fakes through a serve<Fake> setup and claims a well-known name. The fakes record every method
 * call into a shared mutex-guarded Calls list that the test thread polls. Replies reach the code
 * under test asynchronously, so tests wait with QTRY_* macros or ping the service with
 * answersArrived before checking state that depends on a reply. Tests without a host check the
 * failure path through log lines that collectLog captures.
 */
#include "DesktopNotifier.h"
#include "DesktopWakeLock.h"
#include "OwnSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QMutex>
#include <QThread>
#include <QtTest>
#include <functional>

namespace {

// What the fake services were asked, written on their thread and read by the test.
struct Calls {
    // One recorded D-Bus call: the method name and the arguments in the order the slot received
    // them, so tests index arguments by position.
    struct Call {
        QString method;
        QVariantList arguments;
    };
    void add(const QString &method, const QVariantList &arguments)
    {
        QMutexLocker lock(&mutex);
        list.append({method, arguments});
    }
    // Returns a copy taken under the lock, so the test can read it while the service thread keeps
    // appending.
    QList<Call> all()
    {
        QMutexLocker lock(&mutex);
        return list;
    }
    QMutex mutex;
    QList<Call> list;
};

} // namespace

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The unused connection parameter lets serve construct every fake the same way, as Fake(calls,
    // bus).
    FakeNotifications(Calls &calls, QDBusConnection) : m_calls(calls) {}
public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        m_calls.add(QStringLiteral("Notify"), {app, replaces, icon, summary, body, actions, hints, timeout});
        // A nonzero replaces id is echoed back; otherwise ids count up from 41, so the first new
        // notification gets 41 and the second gets 42.
        return replaces ? replaces : ++m_lastId + 40;
    }
    // Gives no useful answer; tests call it only as a ping through answersArrived.
    QStringList GetCapabilities() { return {}; }

private:
    Calls &m_calls;
    uint m_lastId = 0;
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    FakeScreenSaver(Calls &calls, QDBusConnection) : m_calls(calls) {}
public slots:
    uint Inhibit(const QString &app, const QString &reason)
    {
        m_calls.add(QStringLiteral("Inhibit"), {app, reason});
        // A fixed cookie, so tests can check that UnInhibit hands back the value Inhibit returned.
        return 77;
    }
    void UnInhibit(uint cookie) { m_calls.add(QStringLiteral("UnInhibit"), {cookie}); }
    bool GetActive() { return false; }

private:
    Calls &m_calls;
};

class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit FakePortalRequest(Calls &calls) : m_calls(calls) {}
public slots:
    void Close() { m_calls.add(QStringLiteral("Close"), {}); }

private:
    Calls &m_calls;
};

class FakePortalInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    FakePortalInhibit(Calls &calls, QDBusConnection bus) : m_calls(calls), m_bus(bus) {}
public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        // Records the parent window, the flags and only the reason option, which are what the
        // portal test checks.
        m_calls.add(QStringLiteral("Inhibit"), {window, flags, options.value(QStringLiteral("reason"))});
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/q1");
        // The request object is exported on the service's own connection at the returned path,
        // where the wake lock later calls Close.
        m_bus.registerObject(path, new FakePortalRequest(m_calls), QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    Calls &m_calls;
    QDBusConnection m_bus;
};

namespace {

// Runs fake services on a bus connection of their own, on a thread of their own, so that the
// code under test reaches them through the session bus as it would reach the desktop's.
class ServiceHost : public QThread {
public:
    using Setup = std::function<void(QDBusConnection &bus, QObject *owner)>;

    // Blocks until the fake's name is visible on the test's session bus, so code under test
    // created afterwards finds the service.
    ServiceHost(QString service, Setup setup) : m_service(std::move(service)), m_setup(std::move(setup))
    {
        start();
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(m_service).value());
    }
    // Stops the event loop, joins the thread, then waits until the name is gone so the next test
    // starts without it. Each test declares its Calls before the host, so the host is destroyed
    // first and the fakes never write to a destroyed Calls.
    ~ServiceHost() override
    {
        quit();
        wait();
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(m_service).value());
    }

protected:
    void run() override
    {
        // A named connection of its own keeps the fakes apart from the default session connection
        // used by the code under test, so real messages travel over the bus between them.
        const QString name = QStringLiteral("fake-") + m_service;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            QObject owner;
            // The fakes take the local owner as parent, so they are deleted on this thread when
            // the scope ends.
            m_setup(bus, &owner);
            // The name is claimed only after the objects are registered, so the constructor's wait
            // cannot end before the paths can answer.
            bus.registerService(m_service);
            exec();
            bus.unregisterService(m_service);
        }
        // Runs after the inner scope has destroyed the QDBusConnection copy and the fakes.
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QString m_service;
    Setup m_setup;
};

// Sets up one fake service object at `path`.
template <typename Fake>
ServiceHost::Setup serve(const char *path, Calls &calls)
{
    // Captures calls by reference and path as a pointer, so both must outlive the host; every
    // caller passes a string literal.
    return [path, &calls](QDBusConnection &bus, QObject *owner) {
        auto *fake = new Fake(calls, bus);
        fake->setParent(owner);
        bus.registerObject(QString::fromLatin1(path), fake, QDBusConnection::ExportAllSlots);
    };
}

// Every answer a fake service gave before has been handled: the service answers `ask` after
// the calls it took before it, and those answers then wait in the event queue.
void answersArrived(const char *service, const char *path, const char *method)
{
    const QString name = QString::fromLatin1(service);
    // A blocking call whose own reply is ignored.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(name, QString::fromLatin1(path), name, QString::fromLatin1(method)));
    // Delivers the earlier replies, already queued, to the objects under test.
    QCoreApplication::processEvents();
}

// Messages captured by collectLog; init clears them before each test.
QStringList logLines;

// Replaces the default handler while installed, so captured messages are not printed.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines.append(message);
}

} // namespace

// The fake services live on a session bus of this test's own: on the test session's bus other
// tests' programs would find them, and this test would count their calls.
class TestNotifierWakeLock : public QObject {
    Q_OBJECT

    OwnSessionBus m_bus;

private slots:
    void initTestCase()
    {
        // Before anything in this process connects to a session bus.
        if (!m_bus.start())
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it).");
    }
    void cleanupTestCase() { m_bus.stop(); }
    void init() { logLines.clear(); }

    void notificationsReplaceTheirEarlierOne()
    {
        Calls calls;
        ServiceHost host(QStringLiteral("org.freedesktop.Notifications"),
                         serve<FakeNotifications>("/org/freedesktop/Notifications", calls));
        DesktopNotifier notifier;
        notifier.post("Meeting detected", "Quorvella is recording and transcribing it locally.", "rec-start");
        notifier.post("Transcript ready", "1 line transcribed — extract tasks to make tickets.", "transcript-ready");
        // Both posts use different tags, so both go out with replaces id 0.
        QTRY_COMPARE(calls.all().size(), 2);
        // Makes sure the notifier has seen the id 41 returned for "rec-start" before that tag is
        // posted again.
        answersArrived("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "GetCapabilities");
        notifier.post("Meeting detected", "Quorvella is recording and transcribing it locally.", "rec-start");
        QTRY_COMPARE(calls.all().size(), 3);
        const QList<Calls::Call> posted = calls.all();
        QCOMPARE(posted.size(), 3);
        QCOMPARE(posted[0].arguments[0], "Quorvella");
        QCOMPARE(posted[0].arguments[1].toUInt(), 0u);
        QCOMPARE(posted[0].arguments[3], "Meeting detected");
        QCOMPARE(posted[0].arguments[4], "Quorvella is recording and transcribing it locally.");
        QCOMPARE(posted[1].arguments[1].toUInt(), 0u);
        QCOMPARE(posted[1].arguments[4], "1 line transcribed — extract tasks to make tickets.");
        QCOMPARE(posted[2].arguments[1].toUInt(), 41u); // the server's id of the first "rec-start"
    }

    void noNotificationServer()
    {
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        DesktopNotifier notifier;
        // Nothing serves org.freedesktop.Notifications on this bus, so the call fails with
        // ServiceUnknown and the notifier logs exactly one line.
        notifier.post("Transcript ready", "2 lines transcribed — extract tasks to make tickets.", "transcript-ready");
        QTRY_VERIFY(!logLines.isEmpty());
        qInstallMessageHandler(previous);
        QCOMPARE(logLines, QStringList{"notification not shown: org.freedesktop.DBus.Error.ServiceUnknown"});
    }

    void screenSaverInhibition()
    {
        Calls calls;
        ServiceHost host(QStringLiteral("org.freedesktop.ScreenSaver"),
                         serve<FakeScreenSaver>("/org/freedesktop/ScreenSaver", calls));
        DesktopWakeLock lock;
        lock.release(); // nothing held: nothing sent
        lock.acquire("Recording & transcribing a meeting");
        // A second acquire while one is pending or held sends no second Inhibit.
        lock.acquire("again");
        // QTRY because the lock counts as held only once the Inhibit reply arrives.
        QTRY_VERIFY(lock.isHeld());
        lock.release();
        // Release clears the held state at once, without waiting for the UnInhibit reply.
        QVERIFY(!lock.isHeld());
        lock.release();
        // Exactly two calls: the extra acquire and both extra releases sent nothing.
        QTRY_COMPARE(calls.all().size(), 2);
        const QList<Calls::Call> sent = calls.all();
        QCOMPARE(sent[0].method, "Inhibit");
        QCOMPARE(sent[0].arguments, (QVariantList{"Quorvella", "Recording & transcribing a meeting"}));
        QCOMPARE(sent[1].method, "UnInhibit");
        QCOMPARE(sent[1].arguments[0].toUInt(), 77u);
    }

    // The screen saver answers after the lock was released (and taken and released again):
    // the inhibition it grants is given back at once, and only one was asked for.
    void releasedBeforeTheAnswer()
    {
        Calls calls;
        ServiceHost host(QStringLiteral("org.freedesktop.ScreenSaver"),
                         serve<FakeScreenSaver>("/org/freedesktop/ScreenSaver", calls));
        DesktopWakeLock lock;
        lock.acquire("Recording & transcribing a meeting");
        lock.release();
        lock.acquire("Recording & transcribing a meeting");
        lock.release();
        QTRY_COMPARE(calls.all().size(), 2);
        // The ping is queued behind any call the lock sent earlier on the same connection, so once
        // it returns no further Inhibit or UnInhibit can still be on its way and the count of two
        // is final.
        answersArrived("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "GetActive");
        QVERIFY(!lock.isHeld());
        const QList<Calls::Call> sent = calls.all();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].method, "Inhibit");
        QCOMPARE(sent[1].method, "UnInhibit");
    }

    void portalInhibitionWithoutAScreenSaver()
    {
        Calls calls;
        ServiceHost host(QStringLiteral("org.freedesktop.portal.Desktop"),
                         serve<FakePortalInhibit>("/org/freedesktop/portal/desktop", calls));
        DesktopWakeLock lock;
        lock.acquire("Recording & transcribing a meeting");
        // No ScreenSaver service exists on this bus, so the lock's Inhibit reaches the portal
        // instead.
        QTRY_VERIFY(lock.isHeld());
        lock.release();
        QVERIFY(!lock.isHeld());
        QTRY_COMPARE(calls.all().size(), 2);
        const QList<Calls::Call> sent = calls.all();
        QCOMPARE(sent[0].method, "Inhibit");
        QCOMPARE(sent[0].arguments[1].toUInt(), 8u); // idle
        QCOMPARE(sent[0].arguments[2], "Recording & transcribing a meeting");
        // Releasing closes the request object at the path the portal returned.
        QCOMPARE(sent[1].method, "Close");
    }

    void noInhibitorAtAll()
    {
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        DesktopWakeLock lock;
        lock.acquire("Recording & transcribing a meeting");
        // The failure is reported asynchronously, so the test waits for the log line before
        // releasing.
        QTRY_VERIFY(!logLines.isEmpty());
        lock.release();
        qInstallMessageHandler(previous);
        QVERIFY(!lock.isHeld());
        // Releasing after a failed acquire adds no further log line.
        QCOMPARE(logLines.size(), 1);
        QVERIFY2(logLines[0].startsWith("WakeLock: failed to acquire (org.freedesktop.DBus.Error.ServiceUnknown"),
                 qPrintable(logLines[0]));
    }
};

// Runs the tests under a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TestNotifierWakeLock)
#include "tst_notifier_wake_lock.moc"
