#pragma once

#include "AppConfig.h"
#include "AppEnvironment.h"
#include "FakeAccountGateway.h"
#include "FakeDesktop.h"
#include "MemoryKeychain.h"
#include "Motion.h"
#include "TourController.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// The application's objects over fakes, fresh for every picture: no network, no keyring, no
// files outside a temporary folder.
struct Scene {
    Scene();

    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<TourController> tour;
    FakeAccountGateway account;
    FakeUrlOpener urlOpener;
    FakeClipboard clipboard;
    FakeReduceMotion reduceMotion;
    Motion motion;
    std::unique_ptr<AppEnvironment> environment;
};

// One screen in one state: `qml` is the view to load (it imports what it needs), `before`
// sets the scene up before loading, `after` acts on the loaded view (clicks, typing).
struct Shot {
    QString name;
    QString qml;
    std::function<void(Scene &)> before;
    std::function<void(Scene &, QQuickItem &)> after;
};

// The pictures of each screen family; a family adds its list here and in main.cpp.
QList<Shot> shellShots();
