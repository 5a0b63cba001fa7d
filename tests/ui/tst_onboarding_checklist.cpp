#include "FakeDesktop.h"
#include "GettingStartedChecklist.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

class TestChecklist : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QSettings> m_defaults;
    FakeUrlOpener m_opener;

private slots:
    void init()
    {
        QFile::remove(m_home.filePath(QStringLiteral("defaults.ini")));
        m_defaults = std::make_unique<QSettings>(m_home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    }

    void aFreshInstallationHasNothingDone()
    {
        GettingStartedChecklist checklist(*m_defaults, m_opener);
        QCOMPARE(checklist.doneCount(), 0);
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  0/4"));
        QCOMPARE(checklist.buttonSymbol(), QStringLiteral("checklist"));
        QCOMPARE(checklist.title(), QStringLiteral("Getting started"));
        QVERIFY(!checklist.isOpen());
    }

    // Other parts of the app write the flags into the shared store; the checklist shows
    // each one without being asked, the popover open or not.
    void flagsWrittenElsewhereShowAtOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("property");
        QTest::newRow("tour seen") << "hasSeenTour" << QByteArray("didGuide");
        QTest::newRow("first transcript") << "didFirstTranscript" << QByteArray("didTranscript");
        QTest::newRow("explored") << "didExplore" << QByteArray("didExplore");
        QTest::newRow("invited") << "didInvite" << QByteArray("didInvite");
    }

    void flagsWrittenElsewhereShowAtOnce()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, property);
        GettingStartedChecklist checklist(*m_defaults, m_opener);
        QSignalSpy changed(&checklist, &GettingStartedChecklist::flagsChanged);
        m_defaults->setValue(key, true);
        QVERIFY(changed.wait(GettingStartedChecklist::pollMilliseconds * 10));
        QVERIFY(checklist.property(property.constData()).toBool());
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  1/4"));
    }

    void allFourDone()
    {
        for (const char *key : {"hasSeenTour", "didFirstTranscript", "didExplore", "didInvite"})
            m_defaults->setValue(QLatin1String(key), true);
        GettingStartedChecklist checklist(*m_defaults, m_opener);
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  4/4"));
        QCOMPARE(checklist.buttonSymbol(), QStringLiteral("checkmark.seal.fill"));
        QCOMPARE(checklist.title(), QStringLiteral("You're all set! 🎉"));
    }

    void inviteTicksClosesAndWritesTheMail()
    {
        m_opener.opened.clear();
        m_opener.result = false; // no mail program: the item is ticked all the same
        GettingStartedChecklist checklist(*m_defaults, m_opener);
        checklist.toggle();
        QVERIFY(checklist.isOpen());
        checklist.invite();
        QCOMPARE(m_opener.opened.size(), 1);
        const QUrl mail = m_opener.opened.first();
        QVERIFY(checklist.didInvite());
        QVERIFY(m_defaults->value(QStringLiteral("didInvite")).toBool());
        QVERIFY(!checklist.isOpen());

        QVERIFY(mail.isValid());
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QVERIFY(mail.path().isEmpty());
        const QByteArray encoded = mail.toEncoded();
        QVERIFY2(encoded.startsWith("mailto:?subject=You%20should%20try%20Quorvella&body=Quorvella%20turns"), encoded);
        QVERIFY2(encoded.contains("%E2%80%94"), "the dash is escaped");
        const QUrlQuery query(mail);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("You should try Quorvella"));
        QVERIFY(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Quorvella turns meetings into tickets, fully on your computer — no bots")));
    }
};

QTEST_GUILESS_MAIN(TestChecklist)
#include "tst_onboarding_checklist.moc"
