#pragma once

#include "AppEnvironment.h"
#include "SetupChecks.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Accessibility;
class AppConfig;
class CaptureAvailability;
class NotificationServer;

// The state behind first-run setup: six steps from the welcome to "You're all set!",
// the desktop checks re-read every 1.2 s while the card is shown, and the end of setup.
// Nothing is stored here: the language and the transcripts folder go straight into the
// settings, and the home window records the end of setup.
//
// The checks ask the sound server, the session bus and the accessibility bus, which can
// take a while: they run off the main thread, one re-check at a time.
// Main thread only; the services must outlive the flow.
class SetupFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(SetupChecks *checks READ checks CONSTANT)
    Q_PROPERTY(QVariantList languageChoices READ languageChoices CONSTANT)

public:
    enum class Step { Welcome, Permissions, Language, Folder, Model, Done };
    Q_ENUM(Step)

    struct Services {
        AppConfig *config = nullptr;
        CaptureAvailability *capture = nullptr;
        NotificationServer *notifications = nullptr;
        Accessibility *accessibility = nullptr;
    };

    static constexpr int recheckMilliseconds = 1200;

    explicit SetupFlow(QObject *parent = nullptr);
    SetupFlow(Services services, QObject *parent = nullptr);

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);

    Step step() const { return m_step; }
    static int stepCount() { return 6; }
    SetupChecks *checks() { return &m_checks; }
    static QVariantList languageChoices();

    // The card is shown: start at the welcome and re-check now and every 1.2 s.
    Q_INVOKABLE void start();
    // The card is gone: the re-checks stop.
    Q_INVOKABLE void stop();
    // "Back" (-1), "Get started" and "Continue" (+1); nothing beyond the first or last step.
    Q_INVOKABLE void advance(int delta);
    // A check's "Grant": switches accessibility on; the other checks only re-check.
    Q_INVOKABLE void grant(const QString &checkId);
    // The folder dialog's starting point.
    Q_INVOKABLE QUrl transcriptsFolderURL() const;
    // A folder picked in the folder dialog; an empty URL changes nothing.
    Q_INVOKABLE void chooseTranscriptsFolder(const QUrl &folder);
    // "Skip setup" and "No, thanks" (false), "Yes, show me" (true): the re-checks stop and
    // the home window closes the card, marks setup done and, for true, starts the tour.
    Q_INVOKABLE void finish(bool wantsTour);
    // The model step's status line: what the speech model is doing, "Setting up…"
    // when it says nothing.
    Q_INVOKABLE static QString modelStatusLine(const QString &status);

signals:
    void appChanged();
    void stepChanged();
    void finished(bool wantsTour);

private:
    void recheck();

    QPointer<AppEnvironment> m_app;
    Services m_services;
    SetupChecks m_checks;
    QTimer m_timer;
    Step m_step = Step::Welcome;
    bool m_checking = false;
};
