#pragma once

#include "Keychain.h"

#include <QHash>

// A keychain in memory for tests. `failing` makes every call fail as a locked store
// would; `reads` counts read calls.
class MemoryKeychain final : public Keychain {
public:
    QHash<QString, QString> items;
    bool failing = false;
    int reads = 0;

    Read read(const QString &account) override
    {
        ++reads;
        if (failing)
            return {ReadStatus::Failed, {}};
        const auto it = items.constFind(account);
        if (it == items.constEnd())
            return {ReadStatus::Missing, {}};
        return {ReadStatus::Found, *it};
    }

    bool set(const QString &value, const QString &account) override
    {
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
        if (failing)
            return false;
        items.remove(account);
        return true;
    }
};
