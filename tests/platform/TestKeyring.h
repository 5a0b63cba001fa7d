#pragma once

#include <QDBusObjectPath>
#include <QString>

// A collection of its own in the session's gnome-keyring, with a password the test knows,
// so a test can lock and unlock it over D-Bus without a prompt and without touching the
// default collection other tests use. Items carry the app's service and account attributes,
// so the app's keychain finds them. The collection is deleted with the object.
class TestKeyring {
public:
    TestKeyring();
    ~TestKeyring();
    TestKeyring(const TestKeyring &) = delete;
    TestKeyring &operator=(const TestKeyring &) = delete;

    // Whether the session has a gnome-keyring that made the collection.
    bool isValid() const { return !m_collection.path().isEmpty(); }
    bool store(const QString &account, const QString &value);
    // How many items of the app carry `account`, in every collection of the session.
    static int itemCount(const QString &account);
    bool lock();
    bool unlock();
    // Makes the collection the session's default, where the app's keychain writes, until
    // the object goes.
    bool makeDefault();

private:
    QDBusObjectPath m_session;
    QDBusObjectPath m_collection;
    QDBusObjectPath m_previousDefault;
};
