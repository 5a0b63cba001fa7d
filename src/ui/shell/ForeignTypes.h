#pragma once

#include "AppConfig.h"
#include "AppViewModel.h"
#include "AuthService.h"

#include <QtQml/qqml.h>

// The services the views reach through `App`, made known to QML by name; views never create them.

struct AppConfigForeign {
    Q_GADGET
    QML_FOREIGN(AppConfig)
    QML_NAMED_ELEMENT(AppConfig)
    QML_UNCREATABLE("The application owns the settings")
};

struct AuthServiceForeign {
    Q_GADGET
    QML_FOREIGN(AuthService)
    QML_NAMED_ELEMENT(AuthService)
    QML_UNCREATABLE("The application owns the account service")
};

// QML: AppViewModel.Recording and the other phases.
struct AppViewModelForeign {
    Q_GADGET
    QML_FOREIGN(AppViewModel)
    QML_NAMED_ELEMENT(AppViewModel)
    QML_UNCREATABLE("The application owns the coordinator")
};
