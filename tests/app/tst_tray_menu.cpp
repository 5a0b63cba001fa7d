#include "TrayMenu.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

// The tray menu shows the detected meeting's title and the coordinator's status as written.
class TrayMenuTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ampersandsShowAsWritten()
    {
        TrayMenu tray({});
        TrayMenu::State state;
        state.phase = MenuStatus::Phase::Recording;
        state.platform = QStringLiteral("Zoom");
        state.title = QStringLiteral("R&D sync");
        tray.update(state);
        QMenu *menu = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QMenu *>(widget))
                menu = found;
        QVERIFY(menu);
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts.append(action->text());
        // A menu shows "&&" as one "&" and takes a single "&" as a shortcut mark.
        QVERIFY2(texts.contains(QStringLiteral("Detected: Zoom · R&&D sync")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Stop && transcribe")), qPrintable(texts.join(u'|')));
    }

    // The coordinator announces many changes the tray does not show; they paint no new icon.
    void anUnchangedStateKeepsTheIcon()
    {
        TrayMenu tray({});
        const auto *icon = tray.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        TrayMenu::State state;
        state.statusText = QStringLiteral("Ready");
        tray.update(state);
        const qint64 shown = icon->icon().cacheKey();
        tray.update(state);
        QCOMPARE(icon->icon().cacheKey(), shown);
        state.phase = MenuStatus::Phase::Recording;
        tray.update(state);
        QVERIFY(icon->icon().cacheKey() != shown);
    }
};

QTEST_MAIN(TrayMenuTest)
#include "tst_tray_menu.moc"
