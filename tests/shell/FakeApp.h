#pragma once

#include "AppConfig.h"
#include "AppEnvironment.h"
#include "FakeAccountGateway.h"
#include "FakeDesktop.h"
#include "MemoryKeychain.h"
#include "Motion.h"
#include "TourController.h"

#include <QTemporaryDir>
#include <memory>

// The application's long-lived objects over fakes, provided to QML as `App` (and Motion) on
// construction: no network, no keyring, no files outside a temporary folder. First-run
// setup counts as finished. Used by the Qt Quick tests and the screenshots tool.
struct FakeApp {
    FakeApp();

    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<TourController> tour;
    FakeAccountGateway account;
    FakeUrlOpener urlOpener;
    FakeClipboard clipboard;
    FakeReduceMotion reduceMotion;
    Motion motion{nullptr};
    std::unique_ptr<AppEnvironment> environment;
};
