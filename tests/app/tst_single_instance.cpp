#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The application starts offscreen; a second start hands its URL (or the request for the
// window) to the running instance and exits 0 without opening anything of its own.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOverAndExits();
};

void SingleInstanceTest::secondStartHandsOverAndExits()
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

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

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
