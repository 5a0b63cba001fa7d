/*
 * Checks where the onboarding coach draws its spotlight and its caption card. CoachLayout computes
 * both as pure functions, and CoachGeometry wraps them for QML and recomputes whenever an input
 * changes. In these rows the spotlight is the anchor grown by 4 on each side. The card is 340 wide
 * and sits 22 away from the spotlight, beside, below or above it, and is kept 12 from the
 * container's top and bottom. Without an anchor the card is centred.
 */
#include "CoachGeometry.h"
#include "CoachLayout.h"

#include <QSignalSpy>

#include <QTest>

// Lets std::optional<QRectF> be used as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(std::optional<QRectF>)

// The spotlight and the caption card's place, on a 1000 x 700 container with a card
// 150 high unless a row says otherwise.
class TestCoachLayout : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<std::optional<QRectF>>("anchor");
        QTest::addColumn<QSizeF>("container");
        QTest::addColumn<std::optional<QRectF>>("spot");
        QTest::addColumn<QPointF>("card");

        const QSizeF window(1000, 700);
        // The card sits right of the spotlight at x 16 + 208 + 22 = 246. Its y centres it on the
        // spotlight: 120 - 75 = 45.
        QTest::newRow("narrow, left: card to the right")
            << std::optional(QRectF(20, 100, 200, 40)) << window << std::optional(QRectF(16, 96, 208, 48)) << QPointF(246, 45);
        QTest::newRow("narrow, right: card to the left")
            << std::optional(QRectF(700, 500, 250, 160)) << window << std::optional(QRectF(696, 496, 258, 168)) << QPointF(334, 505);
        // The card goes below at y 76 + 308 + 22 = 406, and x centres it: 600 - 170 = 430.
        QTest::newRow("wide: card below")
            << std::optional(QRectF(250, 80, 700, 300)) << window << std::optional(QRectF(246, 76, 708, 308)) << QPointF(430, 406);
        QTest::newRow("wide at the bottom: card above")
            << std::optional(QRectF(100, 560, 800, 120)) << window << std::optional(QRectF(96, 556, 808, 128)) << QPointF(330, 384);
        // A centred y of 580 would overflow the bottom, so it is held at 700 - 12 - 150 = 538.
        QTest::newRow("bottom-right corner: pinned spotlight of the minimum size")
            << std::optional(QRectF(990, 690, 10, 10)) << window << std::optional(QRectF(920, 640, 40, 30)) << QPointF(558, 538);
        QTest::newRow("top-left corner, partly outside: kept 8 from the edges")
            << std::optional(QRectF(-50, -20, 100, 40)) << window << std::optional(QRectF(8, 8, 108, 48)) << QPointF(138, 12);
        // x = 296 - 22 - 340 = -66 is kept although it is off-screen; only y is held, at 400 - 12
        // - 150 = 238.
        QTest::newRow("beside on the left past the left edge: stays off the spotlight")
            << std::optional(QRectF(300, 300, 100, 40)) << QSizeF(600, 400) << std::optional(QRectF(296, 296, 108, 48))
            << QPointF(-66, 238);
        QTest::newRow("no anchor: centred") << std::optional<QRectF>() << window << std::optional<QRectF>() << QPointF(330, 275);
        // Centring gives (300 - 340) / 2 = -20 and (100 - 150) / 2 = -25, which are left as they
        // are.
        QTest::newRow("no anchor, container smaller than the card: centred, unclamped")
            << std::optional<QRectF>() << QSizeF(300, 100) << std::optional<QRectF>() << QPointF(-20, -25);
    }

    void placement()
    {
        QFETCH(std::optional<QRectF>, anchor);
        QFETCH(QSizeF, container);
        QFETCH(std::optional<QRectF>, spot);
        QFETCH(QPointF, card);

        const std::optional<QRectF> actual = CoachLayout::spotlight(anchor, container);
        QCOMPARE(actual, spot);
        // The card is placed from the computed spotlight, not from the anchor.
        QCOMPARE(CoachLayout::captionOrigin(actual, container, 150), card);
    }

    void aTallerCardMovesUp()
    {
        const QSizeF window(1000, 700);
        const auto spot = CoachLayout::spotlight(QRectF(250, 400, 700, 100), window);
        // The spotlight spans y 396 to 504, so the card goes below at 504 + 22 = 526. Placed
        // above, a 300-high card starts at 396 - 22 - 300 = 74.
        QCOMPARE(CoachLayout::captionOrigin(spot, window, 150), QPointF(430, 526));
        // 300 high no longer fits below (526 + 300 + 12 > 700): it goes above.
        QCOMPARE(CoachLayout::captionOrigin(spot, window, 300), QPointF(430, 74));
    }

    // What QML binds to: a step without an anchor, then one with it, then a card that
    // measured itself taller.
    void geometryFollowsItsInputs()
    {
        CoachGeometry geometry;
        QSignalSpy changed(&geometry, &CoachGeometry::geometryChanged);
        geometry.setContainer(QSizeF(1000, 700));
        QVERIFY(!geometry.hasSpot());
        QCOMPARE(QPointF(geometry.cardX(), geometry.cardY()), QPointF(330, 275));

        geometry.setAnchor(QRectF(250, 80, 700, 300));
        geometry.setHasAnchor(true);
        QVERIFY(geometry.hasSpot());
        QCOMPARE(geometry.spot(), QRectF(246, 76, 708, 308));
        QCOMPARE(QPointF(geometry.cardX(), geometry.cardY()), QPointF(430, 406));

        geometry.setCardHeight(200);
        // 406 + 200 + 12 = 618 still fits in 700, so the card stays below.
        QCOMPARE(geometry.cardY(), 406.0);
        // Above would be 76 - 22 - 300 = -246, which is then held at 12.
        geometry.setCardHeight(300);
        QCOMPARE(geometry.cardY(), 12.0); // no room below: above, clamped to the top margin
        // There is one geometryChanged per setter call, five in all, including the height of 200
        // that leaves the card in place.
        QCOMPARE(changed.size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestCoachLayout)
#include "tst_onboarding_coach_layout.moc"
