#pragma once

#include "AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The screen state of the signed-in main window: which section the detail pane shows, the
// sidebar's rail mode, first-run setup, and the guard that holds back leaving Settings while
// the settings have unsaved edits. The flags "hasOnboarded" and "sidebarRail" persist in the
// user defaults; "didExplore" is stored once a section other than Home is shown.
class HomeWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(Section selection READ selection NOTIFY selectionChanged)
    // The section the user asked for while Settings had unsaved edits; null otherwise.
    Q_PROPERTY(QVariant pendingLeave READ pendingLeave NOTIFY pendingLeaveChanged)
    Q_PROPERTY(bool rail READ rail WRITE setRail NOTIFY railChanged)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth NOTIFY railChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    // The sidebar's rows: {section, label, symbol, help, railHelp, tourStep (-1 for none)}; in
    // the rail a row's help is its section's name. Announced with the application, never with
    // the rail: a new list rebuilds the rows, and rows rebuilt while the width animation lays
    // them out crash the layout.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY appChanged)
    Q_PROPERTY(QString collapseSymbol READ collapseSymbol NOTIFY railChanged)
    Q_PROPERTY(QString collapseHelp READ collapseHelp NOTIFY railChanged)

public:
    enum Section { Home, Meetings, Settings };
    Q_ENUM(Section)

    using QObject::QObject;

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);

    Section selection() const { return m_selection; }
    QVariant pendingLeave() const { return m_pendingLeave ? QVariant(int(*m_pendingLeave)) : QVariant(); }
    bool rail() const;
    void setRail(bool rail);
    int sidebarWidth() const { return rail() ? 68 : 220; }
    bool showOnboarding() const { return m_showOnboarding; }
    QVariantList sections() const;
    QString collapseSymbol() const;
    QString collapseHelp() const;

    // The window came on screen: hands the settings to the coordinator (it configures itself
    // once) and opens first-run setup while it has not been finished.
    Q_INVOKABLE void appeared();
    // A sidebar row: goes through the leave-Settings guard.
    Q_INVOKABLE void navigate(int section);
    // Sets the section directly (tour start, end of setup).
    Q_INVOKABLE void select(int section);
    // The unsaved-settings dialog's three answers; closing it otherwise is keepEditing.
    Q_INVOKABLE void saveAndLeave();
    Q_INVOKABLE void discardAndLeave();
    Q_INVOKABLE void keepEditing();
    // The update offer's title and message for an {version, notes, url} update; the message
    // names the running version.
    Q_INVOKABLE static QString updateTitle(const QVariant &update);
    Q_INVOKABLE static QString updateMessage(const QVariant &update, const QString &currentVersion);

    // First-run setup ended; `showTour` when the user asked for the guided tour.
    Q_INVOKABLE void finishOnboarding(bool showTour);

Q_SIGNALS:
    void appChanged();
    void selectionChanged();
    void pendingLeaveChanged();
    void railChanged();
    void showOnboardingChanged();

private:
    bool flag(const char *key) const;
    void setFlag(const char *key, bool value);
    void leaveTo(bool save);
    void setPendingLeave(std::optional<Section> section);

    QPointer<AppEnvironment> m_app;
    Section m_selection = Home;
    std::optional<Section> m_pendingLeave;
    bool m_showOnboarding = false;
};
