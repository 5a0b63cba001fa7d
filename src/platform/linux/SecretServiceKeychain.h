#pragma once

#include "Keychain.h"

// The keychain on the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret's
// synchronous calls. Items live in the default collection with the attributes
// service = "com.quorvella.app" and account = the account name.
class SecretServiceKeychain final : public Keychain {
public:
    Read read(const QString &account) override;
    bool set(const QString &value, const QString &account) override;
    bool remove(const QString &account) override;
};
