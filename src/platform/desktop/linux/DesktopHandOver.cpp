#include "DesktopHandOver.h"

#include <QCoroProcess>
#include <QProcess>

#include <chrono>
#include <memory>

namespace {

// A handler that fails (none set up, nothing installed) answers within moments.
constexpr auto handOverWait = std::chrono::seconds(20);

} // namespace

QCoro::Task<bool> handOverToDesktop(QString program, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // A program that reads its input (a terminal browser, a script) ends instead of waiting on ours.
    process->setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(*process);
    if (!co_await coro.start())
        co_return false;
    // Answers false at once when the program has already ended.
    co_await coro.waitForFinished(handOverWait);
    if (process->state() != QProcess::NotRunning) {
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        co_return true;
    }
    co_return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}
