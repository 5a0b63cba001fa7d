#pragma once

#include "AccountGateway.h"
#include "AppConfig.h"
#include "AppViewModel.h"
#include "AuthService.h"
#include "TourController.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QtQml/qqmlregistration.h>
#include <functional>

class Accessibility;
class CaptureAvailability;
class Clipboard;
class FileReveal;
class Keychain;
class NotificationServer;
class QJSEngine;
class QNetworkAccessManager;
class QQmlEngine;
class SpeakerDetection;
class UrlOpener;

// The objects that live for the whole run, as the views see them: `App.config`, `App.vm`
// and `App.tour` in QML, and the account service and desktop seams the view models use. The
// application (or a test, over fakes) fills one and provides it before loading any view;
// every window, the tray menu and the settings window read the same instances. None of the
// objects is owned here.
class AppEnvironment : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AppConfig *config READ config CONSTANT)
    Q_PROPERTY(AppViewModel *vm READ vm CONSTANT)
    Q_PROPERTY(TourController *tour READ tour CONSTANT)

public:
    // The product's support address, used by the support sheet.
    static constexpr const char *defaultSupportEmail = "support@quorvella.app";

    struct Objects {
        AppConfig *config = nullptr;
        AppViewModel *vm = nullptr;
        TourController *tour = nullptr;
        AuthService *auth = nullptr;
        AccountGateway *account = nullptr;
        QSettings *defaults = nullptr;
        UrlOpener *urlOpener = nullptr;
        Clipboard *clipboard = nullptr;
        // What the settings form and first-run setup reach besides the above.
        Keychain *keychain = nullptr;
        QNetworkAccessManager *network = nullptr;
        SpeakerDetection *speakerDetection = nullptr;
        Accessibility *accessibility = nullptr;
        FileReveal *fileReveal = nullptr;
        CaptureAvailability *capture = nullptr;
        NotificationServer *notifications = nullptr;
        QString documentsFolder;
        // Ends the application (after a running recording is saved).
        std::function<void()> quit;
    };

    explicit AppEnvironment(Objects objects, QObject *parent = nullptr);

    // QML's `App` is the environment provided last.
    static void provide(AppEnvironment *environment);
    static AppEnvironment *create(QQmlEngine *, QJSEngine *);

    AppConfig *config() const { return m_objects.config; }
    AppViewModel *vm() const { return m_objects.vm; }
    TourController *tour() const { return m_objects.tour; }
    AuthService *auth() const { return m_objects.auth; }
    AccountGateway *account() const { return m_objects.account; }
    QSettings *defaults() const { return m_objects.defaults; }
    UrlOpener *urlOpener() const { return m_objects.urlOpener; }
    Clipboard *clipboard() const { return m_objects.clipboard; }
    const Objects &objects() const { return m_objects; }
    QString supportEmail() const { return QString::fromLatin1(defaultSupportEmail); }
    // Ctrl+Q in any window.
    Q_INVOKABLE void quit() const
    {
        if (m_objects.quit)
            m_objects.quit();
    }

private:
    Objects m_objects;
};
