#pragma once

#include "AppEnvironment.h"
#include "Enums.h"
#include "TicketService.h"
#include "TrackerNeeds.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppConfig;
class Keychain;
class QNetworkAccessManager;
class UrlOpener;

// The tracker sections of the settings form. Linear, Jira and GitHub bind straight to
// the settings object; the "More trackers" section edits the chosen tracker's token,
// second secret (Trello's API key) and target through this object: the secrets go to
// the keychain accounts "tok_<tracker>" and "sec_<tracker>", the target into the
// settings' tracker targets. Each keystroke is written at once, in order, off the window's
// thread, and marks the settings dirty only when the keychain refuses it: the typed text
// stays in the field and Save writes it again, or says why it cannot. A value the keychain
// cannot read shows as empty and is left alone until the user types a new one.
//
// Main thread only; the services must outlive this object.
class TrackerConnections : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QVariantList trackerChoices READ trackerChoices CONSTANT)
    Q_PROPERTY(QString tracker READ tracker WRITE setTracker NOTIFY trackerChanged)
    Q_PROPERTY(QString tokenLabel READ tokenLabel NOTIFY trackerChanged)
    Q_PROPERTY(bool hasSecondary READ hasSecondary NOTIFY trackerChanged)
    Q_PROPERTY(QString targetLabel READ targetLabel NOTIFY trackerChanged)
    Q_PROPERTY(QString helpLine READ helpLine NOTIFY trackerChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(QString secondary READ secondary WRITE setSecondary NOTIFY secondaryChanged)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString linearKeyLinkText READ linearKeyLinkText CONSTANT)
    Q_PROPERTY(bool canTestLinear READ canTestLinear NOTIFY canTestLinearChanged)
    Q_PROPERTY(bool linearTesting READ linearTesting NOTIFY linearTestingChanged)
    Q_PROPERTY(QString linearTest READ linearTest NOTIFY linearTestChanged)
    Q_PROPERTY(bool linearTestPassed READ linearTestPassed NOTIFY linearTestChanged)

public:
    struct Services {
        AppConfig *config = nullptr;
        Keychain *keychain = nullptr;
        QNetworkAccessManager *network = nullptr;
        UrlOpener *urlOpener = nullptr;
        TrackerEndpoints endpoints;
    };

    explicit TrackerConnections(QObject *parent = nullptr);
    TrackerConnections(Services services, QObject *parent = nullptr);

    AppEnvironment *app() const { return m_app; }
    // Takes the services from the application's objects; the trackers' public addresses.
    void setApp(AppEnvironment *app);

    static QVariantList trackerChoices();
    QString tracker() const { return rawValue(m_tracker); }
    void setTracker(const QString &raw);
    QString tokenLabel() const { return credentialLabel(m_tracker); }
    bool hasSecondary() const { return m_tracker == TicketSystem::trello; }
    QString targetLabel() const { return ::targetLabel(m_tracker); }
    QString helpLine() const;
    QString token() const { return m_token; }
    void setToken(const QString &value);
    QString secondary() const { return m_secondary; }
    void setSecondary(const QString &value);
    QString target() const;
    void setTarget(const QString &value);
    static QUrl linearKeyPage();
    static QString linearKeyLinkText();
    bool canTestLinear() const;
    bool linearTesting() const { return m_linearTesting; }
    QString linearTest() const { return m_linearTest; }
    bool linearTestPassed() const { return m_linearTest.startsWith(QStringLiteral("✓")); }

    // The "Create a key" link: Linear's API-key page in the browser.
    Q_INVOKABLE void openLinearKeyPage();
    // Lists the Linear teams with the key in the settings and reports the outcome in
    // `linearTest`; ignored while a test runs.
    Q_INVOKABLE void testLinear();

    // The result line of a test that found `teams` teams.
    static QString connectedText(qsizetype teams);

signals:
    void appChanged();
    void trackerChanged();
    void tokenChanged();
    void secondaryChanged();
    void targetChanged();
    void canTestLinearChanged();
    void linearTestingChanged();
    void linearTestChanged();

private:
    void attach(Services services);
    QString readSecret(const QString &prefix) const;
    void writeSecret(QString &field, const QString &prefix, const QString &value, void (TrackerConnections::*changed)());
    void setLinearTesting(bool testing);
    void setLinearTest(const QString &text);

    QPointer<AppEnvironment> m_app;
    Services m_services;
    TicketSystem m_tracker = TicketSystem::notion;
    QString m_token;
    QString m_secondary;
    bool m_linearTesting = false;
    QString m_linearTest;
};
