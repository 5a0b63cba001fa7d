#include "FakeDesktop.h"
#include "GettingStartedChecklist.h"
#include "TourController.h"
#include "UpdateChecker.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

class TestChecklist : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    FakeUrlOpener m_opener;
    std::unique_ptr<TourController> m_tour;

    GettingStartedChecklist::Services services() { return {m_defaults.get(), &m_opener, m_tour.get()}; }

private slots:
    void init()
    {
        m_tour.reset();
        m_defaults.reset(); // writes out its values before the file goes
        QFile::remove(m_home.filePath(QStringLiteral("defaults.json")));
        m_defaults = UserDefaults::openFile(m_home.filePath(QStringLiteral("defaults.json")));
        m_tour = std::make_unique<TourController>(*m_defaults);
    }

    void aFreshInstallationHasNothingDone()
    {
        GettingStartedChecklist checklist(services());
        QCOMPARE(checklist.doneCount(), 0);
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  0/4"));
        QCOMPARE(checklist.buttonSymbol(), QStringLiteral("checklist"));
        QCOMPARE(checklist.title(), QStringLiteral("Getting started"));
        QVERIFY(!checklist.isOpen());
    }

    // Other parts of the app write the flags into the shared store; the checklist shows
    // each one as soon as the write's own event is handled, with no timer: only the posted
    // events are delivered here, and timers never fire.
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
        GettingStartedChecklist checklist(services());
        QSignalSpy changed(&checklist, &GettingStartedChecklist::flagsChanged);
        m_defaults->setValue(key, true);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changed.count(), 1);
        QVERIFY(checklist.property(property.constData()).toBool());
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  1/4"));

        // A write that changes nothing the checklist shows announces nothing.
        m_defaults->setValue(QStringLiteral("userLanguage"), QStringLiteral("de"));
        m_defaults->setValue(key, true);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changed.count(), 1);
    }

    void allFourDone()
    {
        for (const char *key : {"hasSeenTour", "didFirstTranscript", "didExplore", "didInvite"})
            m_defaults->setValue(QLatin1String(key), true);
        GettingStartedChecklist checklist(services());
        QCOMPARE(checklist.buttonText(), QStringLiteral("Getting started  4/4"));
        QCOMPARE(checklist.buttonSymbol(), QStringLiteral("checkmark.seal.fill"));
        QCOMPARE(checklist.title(), QStringLiteral("You're all set! 🎉"));
    }

    // The guide starts the tour from its first step, also after it was seen, and ticks
    // nothing by itself: the tour's end does.
    void takeTheGuideAgain()
    {
        m_defaults->setValue(QStringLiteral("hasSeenTour"), true);
        GettingStartedChecklist checklist(services());
        m_tour->start();
        m_tour->next();
        m_tour->next();
        checklist.toggle();
        checklist.takeGuide();
        QVERIFY(!checklist.isOpen());
        QCOMPARE(m_tour->stage(), TourController::Touring);
        QCOMPARE(m_tour->index(), 0);
        m_tour->skip();
        QCOMPARE(checklist.doneCount(), 1);
    }

    void inviteTicksClosesAndWritesTheMail()
    {
        m_opener.opened.clear();
        m_opener.result = false; // no mail program: the item is ticked all the same
        GettingStartedChecklist checklist(services());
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
        // The same product site as the update check and the recording notice.
        QVERIFY(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).endsWith(u' ' + UpdateChecker::configuredSite().toString()));
    }
};

QTEST_GUILESS_MAIN(TestChecklist)
#include "tst_onboarding_checklist.moc"
