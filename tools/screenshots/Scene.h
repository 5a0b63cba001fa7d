#pragma once

#include "FakeApp.h"

#include <QQuickItem>
#include <functional>

// The application's objects over fakes, fresh for every picture.
using Scene = FakeApp;

// One screen in one state: `qml` is the view to load (it imports what it needs), `before`
// sets the scene up before loading, `after` acts on the loaded view (clicks, typing).
struct Shot {
    QString name;
    QString qml;
    std::function<void(Scene &)> before;
    std::function<void(Scene &, QQuickItem &)> after;
    QSize size{1100, 720}; // the window's size
};

// The pictures of each screen family; a family adds its list here and in main.cpp.
QList<Shot> shellShots();
QList<Shot> homeShots();
QList<Shot> settingsShots();
QList<Shot> libraryShots();
