#pragma once

#include "AccessibilityTrust.h"
#include "AppConfig.h"
#include "AppEnvironment.h"
#include "UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

class Accessibility;
class AuthService;
class FileReveal;
class MeetingStore;
class SpeakerDetection;
class TourController;
class UrlOpener;

// The state behind the settings form, shown in the settings window and in the home
// window's Settings section. Every field binds to a property of `config`, which stores
// each change at once; this object holds what the form adds: the Save action with its
// "Saved" confirmation, the texts and choices of the sections, the account lines, the
// workspace and transcripts folders, the diagnostic scan and the update check.
//
// The view makes one each time it is shown (setting `app`) and calls show(), which
// starts a new edit session. Main thread only; the services must outlive the form.
class SettingsForm : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
    // Why the last Save could not keep the edits; empty after a Save that could.
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)
    // What a Save waits for (the keyring, to store a token); empty while none waits.
    Q_PROPERTY(QString saveWaiting READ saveWaiting NOTIFY saveWaitingChanged)
    Q_PROPERTY(QVariantList accuracyChoices READ accuracyChoices CONSTANT)
    Q_PROPERTY(QString accuracyHelp READ accuracyHelp NOTIFY accuracyHelpChanged)
    Q_PROPERTY(QVariantList languageChoices READ languageChoices CONSTANT)
    Q_PROPERTY(QVariantList providerChoices READ providerChoices CONSTANT)
    Q_PROPERTY(bool showsApiKey READ showsApiKey NOTIFY showsApiKeyChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString signedInAs READ signedInAs NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QString workspaceFolderPath READ workspaceFolderPath NOTIFY workspaceFolderPathChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(QString axMessage READ axMessage NOTIFY axMessageChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY checkingUpdateChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(bool updateFailed READ updateFailed NOTIFY updateStatusChanged)

public:
    struct Services {
        AppConfig *config = nullptr;
        AuthService *auth = nullptr;
        MeetingStore *meetingStore = nullptr;
        SpeakerDetection *speakerDetection = nullptr;
        Accessibility *accessibility = nullptr;
        // The application's reading of the accessibility grant, shared with the coordinator.
        AccessibilityTrust *accessibilityTrust = nullptr;
        UrlOpener *urlOpener = nullptr;
        FileReveal *fileReveal = nullptr;
        TourController *tour = nullptr;
        UpdateChecker *updateChecker = nullptr;
        // Hands a newer version to the coordinator, which offers it in the home window.
        std::function<void(const AppUpdate &)> offerUpdate;
        // The user's documents folder; the scan writes into its "Quorvella" folder.
        QString documentsFolder;
    };

    // How long "Saved" stays after a Save.
    static constexpr int savedMilliseconds = 1800;

    explicit SettingsForm(QObject *parent = nullptr);
    SettingsForm(Services services, QObject *parent = nullptr);

    AppEnvironment *app() const { return m_app; }
    // Takes the services from the application's objects.
    void setApp(AppEnvironment *app);
    bool saved() const { return m_saved; }
    QString saveProblem() const { return m_saveProblem; }
    QString saveWaiting() const { return m_saveWaiting; }
    static QVariantList accuracyChoices();
    QString accuracyHelp() const;
    static QVariantList languageChoices();
    static QVariantList providerChoices();
    bool showsApiKey() const;
    bool signedIn() const;
    QString signedInAs() const;
    QString accountEmail() const;
    QString workspaceFolderPath() const;
    bool accessibilityGranted() const;
    QString axMessage() const { return m_axMessage; }
    bool scanning() const { return m_scanning; }
    static QString version() { return UpdateChecker::currentVersion(); }
    bool checkingUpdate() const { return m_checkingUpdate; }
    QString updateStatus() const { return m_updateStatus; }
    bool updateFailed() const { return m_updateFailed; }

    // The help line under the accuracy picker for a stored value.
    static QString accuracyHelpFor(const QString &accuracyLevel);

    // The form became visible: a new edit session starts from the current values and
    // the accessibility grant is read again (off the main thread; it asks the bus). Between
    // two showings the grant follows the desktop's own announcements of its changes.
    Q_INVOKABLE void show();
    // "Grant…": switches the desktop's accessibility support on, then reads it again.
    Q_INVOKABLE void grantAccessibility();
    // Makes the current values the point a later discard returns to and shows "Saved" once
    // every secret is stored, telling in saveWaiting while the keyring holds one back, or
    // tells in saveProblem why it could not.
    Q_INVOKABLE void save();
    Q_INVOKABLE void signOut();
    // A folder picked in the folder dialog (an empty URL changes nothing).
    Q_INVOKABLE void chooseWorkspaceFolder(const QUrl &folder);
    Q_INVOKABLE void chooseTranscriptsFolder(const QUrl &folder);
    // "Reveal": the folder in the file manager (created first when missing).
    Q_INVOKABLE void revealWorkspaceFolder();
    Q_INVOKABLE void revealTranscriptsFolder();
    // The folder dialog's starting points.
    Q_INVOKABLE QUrl workspaceFolderURL() const;
    Q_INVOKABLE QUrl transcriptsFolderURL() const;
    // Writes the meeting application's accessibility tree to a file off the main
    // thread and shows it in the file manager; `scanning` is true meanwhile and
    // `axMessage` tells the outcome.
    Q_INVOKABLE void scan();
    // "Check for updates": a newer version is handed to the coordinator (and the status
    // line cleared); otherwise the line says the version is current, or why the check
    // could not be made.
    Q_INVOKABLE void checkForUpdates();
    // "Show guide tour": the tour starts again at its first step; the home window
    // answers by showing its Home section with the coach overlay.
    Q_INVOKABLE void showTour();

signals:
    void appChanged();
    void savedChanged();
    void saveProblemChanged();
    void saveWaitingChanged();
    void accuracyHelpChanged();
    void showsApiKeyChanged();
    void accountChanged();
    void workspaceFolderPathChanged();
    void accessibilityGrantedChanged();
    void axMessageChanged();
    void scanningChanged();
    void checkingUpdateChanged();
    void updateStatusChanged();

private:
    void attach(Services services);
    void setSaved(bool saved);
    void setSaveProblem(const QString &problem);
    void setSaveWaiting(const QString &waiting);
    void showSaved();
    void setAxMessage(const QString &message);
    void setScanning(bool scanning);
    void finishUpdateCheck(const UpdateCheckOutcome &outcome);

    QPointer<AppEnvironment> m_app;
    Services m_services;
    bool m_saved = false;
    QString m_saveProblem;
    QString m_saveWaiting;
    QString m_axMessage;
    bool m_scanning = false;
    bool m_checkingUpdate = false;
    QString m_updateStatus;
    bool m_updateFailed = false;
};
