#include "SecretServiceKeychain.h"
#include "TestKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QTest>

// The keychain against a real Secret Service. scripts/test runs it inside a private D-Bus
// session with an unlocked gnome-keyring; without any Secret Service the test is skipped.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT

    SecretServiceKeychain m_keychain;
    const QString m_account = QStringLiteral("test_account_%1").arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase()
    {
        const auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("no Secret Service on the session bus (scripts/test starts one)");
            QSKIP("no Secret Service on the session bus: run through scripts/test");
        }
    }

    void cleanup() { m_keychain.remove(m_account); }

    void storesReplacesAndRemoves()
    {
        QCOMPARE(m_keychain.read(m_account).status, Keychain::ReadStatus::Missing);
        QCOMPARE(m_keychain.get(m_account), std::nullopt);

        const QString value = QStringLiteral("first — ünïcode\nsecond line \n");
        QVERIFY(m_keychain.set(value, m_account));
        QCOMPARE(m_keychain.get(m_account), std::optional(value)); // stored exactly, blanks and line feeds kept

        QVERIFY(m_keychain.set(QStringLiteral("replacement"), m_account));
        QCOMPARE(m_keychain.get(m_account), std::optional(QStringLiteral("replacement")));

        QVERIFY(m_keychain.set(QString(), m_account)); // the empty text removes the item
        QCOMPARE(m_keychain.read(m_account).status, Keychain::ReadStatus::Missing);
    }

    void accountsAreDistinct()
    {
        const QString other = m_account + QStringLiteral("_sec");
        QVERIFY(m_keychain.set(QStringLiteral("token"), m_account));
        QVERIFY(m_keychain.set(QStringLiteral("secondary"), other));
        QCOMPARE(m_keychain.get(m_account), std::optional(QStringLiteral("token")));
        QCOMPARE(m_keychain.get(other), std::optional(QStringLiteral("secondary")));
        QVERIFY(m_keychain.remove(other));
        QCOMPARE(m_keychain.get(m_account), std::optional(QStringLiteral("token")));
    }

    // An older item of the account in another collection neither survives a write nor
    // wins the read that follows it.
    void writeReplacesAnItemInAnotherCollection()
    {
        TestKeyring keyring;
        QVERIFY(keyring.isValid());
        QVERIFY(m_keychain.set(QStringLiteral("older, default"), m_account));
        QVERIFY(keyring.store(m_account, QStringLiteral("older, elsewhere")));
        QCOMPARE(TestKeyring::itemCount(m_account), 2);

        QVERIFY(m_keychain.set(QStringLiteral("new value"), m_account));
        QCOMPARE(TestKeyring::itemCount(m_account), 1);
        QCOMPARE(m_keychain.get(m_account), std::optional(QStringLiteral("new value")));
    }

    // A locked keyring answers a lookup with no item and no error; the keychain must still
    // tell it apart from an empty account, or callers would wipe what they could not read.
    void lockedItemIsUnknownNeverMissing()
    {
        TestKeyring keyring;
        QVERIFY(keyring.isValid());
        QVERIFY(keyring.store(m_account, QStringLiteral("kept")));
        QVERIFY(keyring.lock());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("keychain read of .* the keyring is locked"));
        QCOMPARE(m_keychain.read(m_account).status, Keychain::ReadStatus::Failed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("keychain removal of .* the keyring is locked"));
        QVERIFY(!m_keychain.remove(m_account));

        QVERIFY(keyring.unlock());
        const Keychain::Read unlocked = m_keychain.read(m_account);
        QCOMPARE(unlocked.status, Keychain::ReadStatus::Found);
        QCOMPARE(unlocked.value, QStringLiteral("kept"));
        QVERIFY(m_keychain.remove(m_account));
        QCOMPARE(m_keychain.read(m_account).status, Keychain::ReadStatus::Missing);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secret_service_keychain.moc"
