/*
 * Checks flowLayout, which places items left to right with a spacing and starts a new row when the
 * next item would pass the width limit, and the FlowLayout QML item that places its children by
 * it. The data-driven test gives sizes and a limit and compares positions and total size, with the
 * spacing fixed at 5. The second test loads a FlowLayout in a window, reads where its children
 * land, then widens it.
 */
#include "FlowLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;

class TestFlowLayout : public QObject {
    Q_OBJECT
private slots:
    void lineBreaking_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<qreal>("limit");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<QSizeF>("size");
        const qreal unlimited = std::numeric_limits<qreal>::infinity();
        // With no items the height is 0, and the width is the limit when it is finite, or 0 with
        // no limit.
        QTest::newRow("no items, finite width") << Sizes{} << 120.0 << Points{} << QSizeF(120, 0);
        QTest::newRow("no items, no width") << Sizes{} << unlimited << Points{} << QSizeF(0, 0);
        // Positions 0, 45 and 100; the width 135 counts a spacing after the last item too, and the
        // height is the tallest item.
        QTest::newRow("no width: one row, one spacing per item")
            << Sizes{{40, 18}, {50, 20}, {30, 18}} << unlimited
            << Points{{0, 0}, {45, 0}, {100, 0}} << QSizeF(135, 20);
        // The third item would end at 130, past 100, so it wraps to 20 + 5 = 25, and the height is
        // 25 + 18 = 43.
        QTest::newRow("third wraps")
            << Sizes{{40, 18}, {50, 20}, {30, 18}} << 100.0
            << Points{{0, 0}, {45, 0}, {0, 25}} << QSizeF(100, 43);
        // 45 + 55 ends at 100 exactly, which is not past the limit, so it stays on the row.
        QTest::newRow("ends exactly at the limit: stays")
            << Sizes{{40, 18}, {55, 18}} << 100.0 << Points{{0, 0}, {45, 0}} << QSizeF(100, 18);
        // A 150-wide item sits alone at the start of its row; the next one goes to 18 + 5 = 23,
        // for a height of 33.
        QTest::newRow("wider than the limit: alone, overflowing")
            << Sizes{{150, 18}, {20, 10}} << 100.0 << Points{{0, 0}, {0, 23}} << QSizeF(100, 33);
        QTest::newRow("width beyond the content is kept")
            << Sizes{{40, 18}} << 300.0 << Points{{0, 0}} << QSizeF(300, 18);
    }

    void lineBreaking()
    {
        QFETCH(Sizes, sizes);
        QFETCH(qreal, limit);
        QFETCH(Points, positions);
        QFETCH(QSizeF, size);
        const FlowPlacement placement = flowLayout(sizes, 5, limit);
        QCOMPARE(placement.positions, positions);
        QCOMPARE(placement.size, size);
    }

    // The QML item places its children with the same rule and follows their size changes.
    void itemPlacesChildren()
    {
        qmlRegisterType<FlowLayout>("FlowTest", 1, 0, "FlowLayout");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import FlowTest
            FlowLayout {
                width: 100; spacing: 5
                Item { objectName: "a"; implicitWidth: 40; implicitHeight: 18 }
                Repeater { model: 2; Item { objectName: index ? "c" : "b"; implicitWidth: index ? 30 : 50; implicitHeight: index ? 18 : 20 } }
            })", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *flow = qobject_cast<FlowLayout *>(root.get());
        QQuickWindow window;
        flow->setParentItem(window.contentItem());
        window.show();
        QCOMPARE(flow->childItems().size(), 4); // the Repeater too, which is skipped
        // Repeater delegates are child items but not child objects: look them up by item.
        const auto child = [&](const QString &name) {
            for (QQuickItem *item : flow->childItems())
                if (item->objectName() == name)
                    return item;
            return static_cast<QQuickItem *>(nullptr);
        };
        QQuickItem *a = child("a");
        QQuickItem *b = child("b");
        QQuickItem *c = child("c");
        QVERIFY(a && b && c);
        // QTRY waits for the item to place its children after the window shows; the result matches
        // the "third wraps" row.
        QTRY_COMPARE(flow->implicitHeight(), 43.0);
        QCOMPARE(a->position(), QPointF(0, 0));
        QCOMPARE(b->position(), QPointF(45, 0));
        QCOMPARE(c->position(), QPointF(0, 25));

        // At 200 all three fit on one row, so "c" moves up to 100 and the height drops to the
        // tallest child, 20.
        flow->setWidth(200);
        QTRY_COMPARE(flow->implicitHeight(), 20.0);
        QCOMPARE(c->position(), QPointF(100, 0));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_library_flow_layout.moc"
