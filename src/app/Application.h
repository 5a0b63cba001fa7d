#pragma once

#include "AccountGateway.h"
#include "AppConfig.h"
#include "AppEnvironment.h"
#include "AppQuit.h"
#include "AppServices.h"
#include "AuthService.h"
#include "DesktopServices.h"
#include "HomePage.h"
#include "Motion.h"
#include "SecretServiceKeychain.h"
#include "TicketService.h"
#include "TourController.h"
#include "TrayMenu.h"
#include "UrlHandOver.h"
#include "UserDefaults.h"

#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <memory>

// Where the application finds its outside services. main() takes the defaults; the
// end-to-end test points them at servers of its own on 127.0.0.1.
struct ApplicationSetup {
    QString documentsFolder = standardDocumentsFolder();
    QUrl accountBase = AuthService::configuredBase();
    TrackerEndpoints trackers;
    QUrl productSite = UpdateChecker::configuredSite();
};

// The whole application: its long-lived objects, created once in dependency order and
// handed to whoever needs them, the main window and the tray. Main thread only; the
// QApplication must exist first.
class Application {
public:
    explicit Application(ApplicationSetup setup = {});
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Loads the main window; false when the interface did not load.
    bool load();
    // Shows the tray icon (not in the self-test, which must leave nothing behind).
    void showTray() { m_tray.show(); }
    // Shows the main window in front, with the desktop's activation a later start handed
    // over, if any.
    void bringToFront(const DesktopActivation &activation = {});
    // A sign-in callback handed over by a later start. The window comes back in front of the
    // browser the sign-in ended in.
    void handleCallback(const QUrl &url, const DesktopActivation &activation)
    {
        m_auth.handleCallback(url);
        bringToFront(activation);
    }

    QQmlApplicationEngine &engine() { return m_engine; }
    AppViewModel &vm() { return m_services.vm(); }

private:
    void updateTray();

    QNetworkAccessManager m_network; // its default cookie jar keeps the session in memory only
    const std::unique_ptr<UserDefaults> m_defaults;
    SecretServiceKeychain m_keychain;
    AppConfig m_config;
    TourController m_tour;
    AuthService m_auth;
    AuthAccountGateway m_account;
    AppServices m_services;
    SystemClipboard m_clipboard;
    FileManagerReveal m_fileReveal;
    PulseCaptureAvailability m_capture;
    DBusNotificationServer m_notifications;
    PortalReduceMotion m_reduceMotion;
    Motion m_motion{nullptr};
    std::unique_ptr<AppEnvironment> m_environment; // made once the objects it names exist
    HomePage m_home;
    AppQuit m_quit;
    QQmlApplicationEngine m_engine;
    TrayMenu m_tray;
};
