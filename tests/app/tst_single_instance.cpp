#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The application starts offscreen; a second start hands its URL (or the request for the
// window) to the running instance and exits 0 without opening anything of its own.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOverAndExits();
    void theCallbacksTokenIsNotInTheProcessArguments();
};

namespace {

QProcessEnvironment isolatedEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

void SingleInstanceTest::secondStartHandsOverAndExits()
{
    QTemporaryDir home;
    const QProcessEnvironment environment = isolatedEnvironment(home);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QUORVELLA_APP));
    QVERIFY(first.waitForStarted());
    // The instance's hand-over socket in the private runtime folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("quorvella/instance"))), 15000);
    QCOMPARE(first.state(), QProcess::Running);

    const QStringList secondStarts[] = {{}, {QStringLiteral("quorvella://auth/callback?token=abc")}};
    for (const QStringList &arguments : secondStarts) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(QUORVELLA_APP), arguments);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }
    QCOMPARE(first.state(), QProcess::Running); // the running instance took both and goes on

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

// Another local user can read every process's arguments: a later start that hands over a
// sign-in callback must not show the session token there while it runs.
void SingleInstanceTest::theCallbacksTokenIsNotInTheProcessArguments()
{
    QTemporaryDir home;
    // This test stands in for the running instance: it holds the instance lock and takes the
    // hand-over, but answers only once it has looked at the second start's arguments.
    const QString folder = home.filePath(QStringLiteral("quorvella"));
    QVERIFY(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/instance.lock")).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    QLocalServer server;
    QVERIFY(server.listen(folder + QStringLiteral("/instance")));

    const QString address = QStringLiteral("quorvella://auth/callback?token=secret-session-token");
    QProcess second;
    second.setProcessEnvironment(isolatedEnvironment(home));
    second.start(QStringLiteral(QUORVELLA_APP), {address});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 15000);
    QLocalSocket *handedOver = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(handedOver->canReadLine(), 15000);
    QCOMPARE(handedOver->readLine(), (address + QLatin1Char('\n')).toUtf8()); // the token went through the private socket

    // The second start waits for the answer now: long past its first step.
    QCOMPARE(second.state(), QProcess::Running);
    QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(second.processId()));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QByteArray shown = arguments.readAll();
    QVERIFY2(!shown.contains("secret-session-token"), shown.constData());

    handedOver->write("ok\n");
    QVERIFY(handedOver->waitForBytesWritten(5000));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    ::close(lock);
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
