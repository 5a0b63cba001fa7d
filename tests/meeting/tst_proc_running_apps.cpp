#include "ProcRunningApps.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts a copy of `program` under the file name `name`, so /proc shows that name, and
// waits for the end of its exec, which QProcess does not: its command line shows then.
bool startAs(QProcess &process, const QTemporaryDir &folder, const QString &program, const QString &name,
             const QStringList &arguments)
{
    const QString copy = folder.filePath(name);
    if (!QFile::exists(copy) && !QFile::copy(QStandardPaths::findExecutable(program), copy))
        return false;
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    process.start(copy, arguments);
    return process.waitForStarted() && QTest::qWaitFor([&] {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
        return commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().startsWith(QFile::encodeName(copy));
    });
}

std::optional<RunningApp> find(const QList<RunningApp> &apps, qint64 pid)
{
    for (const RunningApp &app : apps)
        if (app.pid == pid)
            return app;
    return std::nullopt;
}

// Whether `spy` of launches or quits holds process `pid`, under `executable` when one is given.
bool reports(const QSignalSpy &spy, qint64 pid, const QString &executable = {})
{
    for (const QList<QVariant> &arguments : spy) {
        const auto app = arguments.first().value<RunningApp>();
        if (app.pid == pid && (executable.isEmpty() || app.executable == executable))
            return true;
    }
    return false;
}

} // namespace

class TestProcRunningApps : public QObject {
    Q_OBJECT

private slots:
    void findsAProgramByItsFileName()
    {
        QTemporaryDir folder;
        QProcess probe;
        QVERIFY(startAs(probe, folder, QStringLiteral("sleep"), QStringLiteral("quorvella-meeting-probe"), {"30"}));
        const auto app = find(ProcRunningApps::scan(), probe.processId());
        QVERIFY(app);
        QCOMPARE(app->executable, QStringLiteral("quorvella-meeting-probe")); // longer than the 15 of "comm"
        QCOMPARE(app->name, QStringLiteral("quorvella-meeti"));
        probe.kill();
        probe.waitForFinished();
    }

    void leavesOutHelperProcesses()
    {
        QTemporaryDir folder;
        QProcess helper;
        // A shell that stays alive with "--type=renderer" among its arguments, as a
        // browser's renderer process has.
        QVERIFY(startAs(helper, folder, QStringLiteral("sh"), QStringLiteral("quorvella-helper"),
                        {"-c", "sleep 30; true", "--type=renderer"}));
        QTest::qWait(100);
        QCOMPARE(helper.state(), QProcess::Running);
        QVERIFY(!find(ProcRunningApps::scan(), helper.processId()));
        helper.kill();
        helper.waitForFinished();
    }

    void reportsLaunchesAndQuits()
    {
        QTemporaryDir folder;
        ProcRunningApps apps(std::chrono::milliseconds(50));
        QSignalSpy launched(&apps, &RunningApps::launched);
        QSignalSpy terminated(&apps, &RunningApps::terminated);
        QProcess probe;
        QVERIFY(startAs(probe, folder, QStringLiteral("sleep"), QStringLiteral("quorvella-meeting-probe"), {"30"}));
        const qint64 pid = probe.processId();
        QTRY_VERIFY(reports(launched, pid));
        QVERIFY(find(apps.applications(), pid));
        probe.kill();
        probe.waitForFinished();
        QTRY_VERIFY(reports(terminated, pid));
        QVERIFY(!find(apps.applications(), pid));
    }

    void refreshScansAtOnce()
    {
        QTemporaryDir folder;
        ProcRunningApps apps(std::chrono::hours(1));
        QSignalSpy launched(&apps, &RunningApps::launched);
        QProcess probe;
        QVERIFY(startAs(probe, folder, QStringLiteral("sleep"), QStringLiteral("quorvella-meeting-probe"), {"30"}));
        apps.refresh();
        QVERIFY(reports(launched, probe.processId(), QStringLiteral("quorvella-meeting-probe")));
        QVERIFY(find(apps.applications(), probe.processId()));
        probe.kill();
        probe.waitForFinished();
    }

    // A scan reads a process's names once, and again only when its process id stands for
    // another process than before, or the process exec'd another program.
    void readsAProcessAgainOnlyWhenItIsNew()
    {
        QTemporaryDir folder;
        QProcess probe;
        QVERIFY(startAs(probe, folder, QStringLiteral("sleep"), QStringLiteral("quorvella-meeting-probe"), {"30"}));
        const qint64 pid = probe.processId();
        ProcRunningApps::SeenProcesses seen;
        QCOMPARE(find(ProcRunningApps::scan(seen), pid)->executable, QStringLiteral("quorvella-meeting-probe"));
        QVERIFY(seen.contains(pid));
        const auto remember = [&] { seen[pid].app->executable = QStringLiteral("remembered"); };

        remember();
        QCOMPARE(find(ProcRunningApps::scan(seen), pid)->executable, QStringLiteral("remembered"));

        remember();
        seen[pid].entry += 1; // the id was another process's before
        QCOMPARE(find(ProcRunningApps::scan(seen), pid)->executable, QStringLiteral("quorvella-meeting-probe"));

        remember();
        seen[pid].executableLink = "/usr/bin/launcher"; // it ran another program before
        QCOMPARE(find(ProcRunningApps::scan(seen), pid)->executable, QStringLiteral("quorvella-meeting-probe"));

        probe.kill();
        probe.waitForFinished();
        QVERIFY(!find(ProcRunningApps::scan(seen), pid));
        QVERIFY(!seen.contains(pid));
    }

    // A launcher that execs the program keeps its process id: the program is still launched.
    void reportsAProgramExecdUnderTheSameProcessId()
    {
        QTemporaryDir folder;
        QProcess copy;
        QVERIFY(startAs(copy, folder, QStringLiteral("sleep"), QStringLiteral("quorvella-meeting-probe"), {"0"}));
        copy.waitForFinished();
        ProcRunningApps apps(std::chrono::milliseconds(50));
        QSignalSpy launched(&apps, &RunningApps::launched);
        QSignalSpy terminated(&apps, &RunningApps::terminated);
        QProcess launcher;
        QVERIFY(startAs(launcher, folder, QStringLiteral("sh"), QStringLiteral("quorvella-launcher"),
                        {"-c", "sleep 1; exec \"$0\" 30", folder.filePath(QStringLiteral("quorvella-meeting-probe"))}));
        const qint64 pid = launcher.processId();
        const QString launcherName = QStringLiteral("quorvella-launcher");
        QTRY_VERIFY_WITH_TIMEOUT(reports(launched, pid, QStringLiteral("quorvella-meeting-probe")), 10000);
        // The launcher itself, when a scan saw it, has quit.
        QCOMPARE(reports(terminated, pid, launcherName), reports(launched, pid, launcherName));
        QCOMPARE(find(apps.applications(), pid)->executable, QStringLiteral("quorvella-meeting-probe"));
        launcher.kill();
        launcher.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestProcRunningApps)
#include "tst_proc_running_apps.moc"
