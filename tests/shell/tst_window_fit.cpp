#include "OffscreenScreen.h"
#include "WindowFit.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// Where the main window and the settings window open, on screens with room and on screens
// smaller than the windows' own minimum.
class WindowFitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitted_data();
    void fitted();
    void placesARealWindowOnItsScreen();
};

using Geometry = WindowFit::Geometry;
Q_DECLARE_METATYPE(WindowFit::Geometry)

void WindowFitTest::fitted_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("over");
    QTest::addColumn<Geometry>("expected");

    const QSize mainWanted(1100, 720), mainMinimum(920, 640);
    const QMargins titleBar(1, 24, 1, 1);
    QTest::newRow("room: wanted size, centred")
        << QRect(0, 0, 1920, 1080) << QMargins() << mainWanted << mainMinimum << QRect()
        << Geometry{QRect(410, 180, 1100, 720), mainMinimum};
    QTest::newRow("a panel on top: centred in what it leaves")
        << QRect(0, 32, 1920, 1048) << QMargins() << mainWanted << mainMinimum << QRect()
        << Geometry{QRect(410, 196, 1100, 720), mainMinimum};
    QTest::newRow("1024 × 600: the screen's size, minimum gives way")
        << QRect(0, 0, 1024, 600) << QMargins() << mainWanted << mainMinimum << QRect()
        << Geometry{QRect(0, 0, 1024, 600), QSize(920, 600)};
    QTest::newRow("1024 × 600 with a title bar: the frame fits too")
        << QRect(0, 0, 1024, 600) << titleBar << mainWanted << mainMinimum << QRect()
        << Geometry{QRect(1, 24, 1022, 575), QSize(920, 575)};
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1280, 1024) << QMargins() << mainWanted << mainMinimum << QRect()
        << Geometry{QRect(2010, 152, 1100, 720), mainMinimum};
    QTest::newRow("settings over the main window")
        << QRect(0, 0, 1920, 1080) << titleBar << QSize(480, 440) << QSize(480, 440) << QRect(400, 200, 1100, 720)
        << Geometry{QRect(710, 351, 480, 440), QSize(480, 440)};
    QTest::newRow("settings over a main window reaching past the bottom: pulled back")
        << QRect(0, 0, 1024, 600) << titleBar << QSize(480, 440) << QSize(480, 440) << QRect(-30, 0, 1100, 745)
        << Geometry{QRect(280, 159, 480, 440), QSize(480, 440)};
}

void WindowFitTest::fitted()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, over);
    QFETCH(Geometry, expected);

    const Geometry geometry = WindowFit::fitted(available, frame, wanted, minimum, over);
    QCOMPARE(geometry.client, expected.client);
    QCOMPARE(geometry.minimum, expected.minimum);
    QVERIFY(available.contains(geometry.client.marginsAdded(frame)));
}

void WindowFitTest::placesARealWindowOnItsScreen()
{
    // A screen of 1024 × 600 (see main), lower than the main window's minimum.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.height() < 640,
             qPrintable(QStringLiteral("screen %1 × %2").arg(available.width()).arg(available.height())));
    QWindow window;
    WindowFit fit;
    fit.setProperty("window", QVariant::fromValue(&window));
    fit.setProperty("wantedSize", QSize(1100, 720));
    fit.setProperty("minimumSize", QSize(920, 640));
    fit.componentComplete();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Under a window manager the frame comes later, and the window is fitted to it then.
    QTRY_VERIFY(available.contains(window.frameGeometry()));
    const QMargins frame = window.frameMargins();
    QCOMPARE(window.minimumSize(), QSize(920, available.height() - frame.top() - frame.bottom()));
}

// On the offscreen platform (the tests' own), its one screen is a netbook's 1024 × 600.
int main(int argc, char *argv[])
{
    QTemporaryDir folder;
    useOffscreenScreen(folder.path(), QSize(1024, 600));
    QGuiApplication app(argc, argv);
    WindowFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_fit.moc"
