/*
 * Exercises the tour controller's step order, its movement and its completion flag over a fresh
 * defaults file for each test. It also covers the tour space that turns TourTarget items into the
 * frame of the current step. The controller walks seven steps by index, and either reaching the
 * end or skipping writes hasSeenTour to the defaults. TourSpace is handed the controller and
 * reports the rectangle of the target under it that matches the current step, following moves,
 * additions, deletions and visibility.
 */
#include "TourController.h"
#include "TourSpace.h"
#include "UserDefaults.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TourTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void startsInactiveWithSevenSteps();
    void nextWalksToTheEndThenStops();
    void backAndSkip();
    void startWhileTouringBeginsAgain();
    void anchorsGatherInTheirSpace();

private:
    // Reads the flag with false as the default, because a fresh file does not contain it.
    bool hasSeenTour() const { return defaults->value(QStringLiteral("hasSeenTour"), false).toBool(); }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
};

void TourTest::init()
{
    // Removing the file stops a hasSeenTour flag set by an earlier test from carrying over.
    QFile::remove(dir.filePath(QStringLiteral("defaults.json")));
    defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
}

void TourTest::startsInactiveWithSevenSteps()
{
    TourController tour(*defaults);
    QCOMPARE(tour.stage(), TourController::Inactive);
    QCOMPARE(tour.index(), 0);
    const QList<TourStep::Step> order = {TourStep::Record,  TourStep::Model,    TourStep::Transcript, TourStep::Extract,
                                         TourStep::Queue,   TourStep::Meetings, TourStep::Settings};
    QCOMPARE(tour.steps(), order);
    QCOMPARE(tour.currentTitle(), QStringLiteral("Record a meeting"));
    QVERIFY(TourStep::text(TourStep::Transcript).contains(QStringLiteral("Click ⊕ on any line")));
}

void TourTest::nextWalksToTheEndThenStops()
{
    TourController tour(*defaults);
    tour.start();
    QCOMPARE(tour.stage(), TourController::Touring);
    // Six calls to next move the index from 0 to 6, the last of the seven steps.
    for (int i = 0; i < 6; ++i) {
        tour.next();
        QVERIFY(!hasSeenTour()); // only the end sets it
    }
    QCOMPARE(tour.index(), 6);
    QCOMPARE(tour.currentTitle(), QStringLiteral("Make it yours"));
    QVERIFY(tour.isLastStep());
    // next on the last step ends the tour: the stage becomes Inactive, the index stays at 6, and
    // the flag is set.
    tour.next();
    QCOMPARE(tour.stage(), TourController::Inactive);
    QCOMPARE(tour.index(), 6);
    QVERIFY(hasSeenTour());
    tour.start();
    QCOMPARE(tour.currentTitle(), QStringLiteral("Record a meeting"));
}

void TourTest::backAndSkip()
{
    TourController tour(*defaults);
    tour.start();
    // back on the first step leaves the index at 0.
    tour.back();
    QCOMPARE(tour.index(), 0);
    tour.next();
    tour.next();
    tour.back();
    QCOMPARE(tour.index(), 1);
    tour.next();
    tour.skip();
    QCOMPARE(tour.stage(), TourController::Inactive);
    QVERIFY(hasSeenTour());
    // setIndex clamps its argument, so -3 becomes 0 and 40 becomes the last index.
    tour.setIndex(-3);
    QCOMPARE(tour.index(), 0);
    tour.setIndex(40); // beyond the list: the last step is current
    QCOMPARE(tour.current(), TourStep::Settings);
}

void TourTest::startWhileTouringBeginsAgain()
{
    TourController tour(*defaults);
    tour.start();
    tour.next();
    tour.next();
    QSignalSpy stages(&tour, &TourController::stageChanged);
    // Restarting resets the index but emits no stageChanged, because the stage is already Touring.
    tour.start();
    QCOMPARE(tour.index(), 0);
    QCOMPARE(tour.stage(), TourController::Touring);
    QCOMPARE(stages.size(), 0);
}

void TourTest::anchorsGatherInTheirSpace()
{
    TourController tour(*defaults);
    QQuickItem root;
    TourSpace space(&root);
    space.setParentItem(&root);
    space.setTour(&tour);
    // No target exists yet, so the rectangle is invalid.
    QVERIFY(!space.currentRect().isValid());

    QQuickItem card;
    card.setParentItem(&space);
    card.setPosition({20, 30});
    card.setSize({200, 100});
    // The target is created with new and parented to the card, and it is deleted explicitly below
    // to test its removal.
    auto *first = new TourTarget;
    first->setStep(TourStep::Record);
    first->setParentItem(&card);
    first->setSize(card.size());
    // The rectangle is in the space's coordinates: the card at (20, 30) plus the target at (0, 0)
    // inside it.
    QCOMPARE(space.currentRect().toRectF(), QRectF(20, 30, 200, 100));

    // The overlay follows an anchor whose ancestor moves (a page that scrolls).
    QSignalSpy moved(&space, &TourSpace::currentRectChanged);
    card.setY(-50);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(space.currentRect().toRectF(), QRectF(20, -50, 200, 100));
    card.setY(30);

    // A later anchor for the same step wins; once it is gone the earlier one counts again.
    auto *second = new TourTarget;
    second->setStep(TourStep::Record);
    second->setParentItem(&space);
    second->setPosition({5, 5});
    second->setSize({10, 10});
    QCOMPARE(space.currentRect().toRectF(), QRectF(5, 5, 10, 10));
    delete second;
    QCOMPARE(space.currentRect().toRectF(), QRectF(20, 30, 200, 100));

    // A step without a visible anchor has no frame.
    tour.next();
    QVERIFY(!space.currentRect().isValid());
    tour.back();
    card.setVisible(false);
    // Hiding the card also hides its target, so rectOf no longer finds a rectangle for Record.
    QVERIFY(!space.rectOf(TourStep::Record));
    delete first;
}

QTEST_MAIN(TourTest)
#include "tst_tour.moc"
