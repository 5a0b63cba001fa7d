#pragma once

#include "Keychain.h"

#include <QHash>
#include <QList>
#include <QSemaphore>
#include <QThread>

// A keychain in memory for tests. `failing` makes every call fail as a locked store
// would; `reads` counts read calls; `threads` holds the thread of every call. While
// `heldWrites` is set, each write first waits for one of its permits, as the Secret Service
// holds a call while the desktop's prompt to unlock the keyring is open; set it while no
// write runs, and let the writes go by releasing permits.
class MemoryKeychain final : public Keychain {
public:
    QHash<QString, QString> items;
    bool failing = false;
    int reads = 0;
    QList<QThread *> threads;
    QSemaphore *heldWrites = nullptr;

    Read read(const QString &account) override
    {
        ++reads;
        threads.append(QThread::currentThread());
        if (failing)
            return {ReadStatus::Failed, {}};
        const auto it = items.constFind(account);
        if (it == items.constEnd())
            return {ReadStatus::Missing, {}};
        return {ReadStatus::Found, *it};
    }

    bool set(const QString &value, const QString &account) override
    {
        if (QSemaphore *held = heldWrites)
            held->acquire();
        threads.append(QThread::currentThread());
        if (failing)
            return false;
        if (value.isEmpty())
            items.remove(account);
        else
            items.insert(account, value);
        return true;
    }

    bool remove(const QString &account) override
    {
        threads.append(QThread::currentThread());
        if (failing)
            return false;
        items.remove(account);
        return true;
    }
};
