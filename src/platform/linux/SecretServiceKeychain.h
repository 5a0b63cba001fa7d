#pragma once

#include "Keychain.h"

// The keychain on the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret's
// synchronous calls. Items are written to the default collection with the attributes
// service = "com.quorvella.app" and account = the account name; a write also removes the
// account's items in other collections, and a read prefers the default collection's item.
// A locked collection is asked to unlock (the desktop may prompt); an item still locked
// reads as Failed and is not removed, never as missing.
class SecretServiceKeychain final : public Keychain {
public:
    Read read(const QString &account) override;
    bool set(const QString &value, const QString &account) override;
    bool remove(const QString &account) override;
};
