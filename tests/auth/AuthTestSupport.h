#pragma once

#include "AppError.h"
#include "AuthService.h"
#include "MemoryKeychain.h"
#include "UserDefaults.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

// Awaits `task` and records how it ended. QCoro::waitFor() cannot be used for this: it
// never returns when the task throws.
inline QCoro::Task<> settle(QCoro::Task<> task, QString &result, QEventLoop &loop)
{
    try {
        co_await std::move(task);
        result = QStringLiteral("ok");
    } catch (const SignInCancelled &) {
        result = QStringLiteral("cancelled");
    } catch (const CodeRefused &error) {
        result = QStringLiteral("code refused: ") + error.message();
    } catch (const AppError &error) {
        result = error.message();
    }
    loop.quit();
}

// What an account operation ended with: "ok", "cancelled", "code refused: " and the
// service's message, or the message of its error.
inline QString outcome(QCoro::Task<> task)
{
    QEventLoop loop;
    QString result;
    QCoro::Task<> waiter = settle(std::move(task), result, loop);
    if (result.isNull()) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result.isNull() ? QStringLiteral("still running after 30 s") : result;
}

// What survives a restart: the user defaults and the keychain.
struct Storage {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
    MemoryKeychain keychain;

    // Reads the defaults back from their file, as the next start does.
    void reopen()
    {
        defaults->sync();
        defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
    }
};

// One run of the application: its own HTTP client and cookie jar over the shared storage.
struct Run {
    Run(Storage &storage, const QUrl &base) : auth(&network, storage.defaults.get(), &storage.keychain, base) {}
    QNetworkAccessManager network;
    AuthService auth;
};
