#pragma once

#include <QString>
#include <optional>

// The store of secrets: one text value per account, all under one service name.
// Implementations never log or expose a value; callers on the main thread only.
class Keychain {
public:
    // The service every item is stored under.
    static constexpr const char *service = "com.quorvella.app";

    enum class ReadStatus {
        Found,   // the account holds a value
        Missing, // the store answered that the account holds nothing
        Failed,  // the store could not be asked (locked, absent, broken): the value is unknown
    };
    struct Read {
        ReadStatus status = ReadStatus::Missing;
        QString value;
    };

    virtual ~Keychain() = default;

    // Reads an account, telling "nothing stored" apart from "could not read".
    virtual Read read(const QString &account) = 0;
    // Stores `value` under `account`, replacing any earlier value in one step so a failed
    // write keeps the old one; the empty text removes the item. Returns false on failure.
    virtual bool set(const QString &value, const QString &account) = 0;
    // Removes the account's item. Returns false when the store could not be changed.
    virtual bool remove(const QString &account) = 0;

    // The account's value; absent when nothing is stored or it cannot be read.
    std::optional<QString> get(const QString &account)
    {
        Read result = read(account);
        if (result.status != ReadStatus::Found)
            return std::nullopt;
        return result.value;
    }
};
