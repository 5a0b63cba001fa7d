#pragma once

#include "AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The start-up gate of a main window: the splash while the stored session is restored, the
// home window while a user is signed in, the sign-in screen otherwise, decided in that order
// each time the account service publishes a change. Each gate restores once when it comes on
// screen; the splash shows only during the first restore of the run.
class StartupGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY screenChanged)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum Screen { Splash, Home, SignIn };
    Q_ENUM(Screen)

    using QObject::QObject;

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);
    Screen screen() const;

    // Starts the account service's restore; not awaited, never fails.
    Q_INVOKABLE void restore();

Q_SIGNALS:
    void screenChanged();

private:
    QPointer<AppEnvironment> m_app;
};
