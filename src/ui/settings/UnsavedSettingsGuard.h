#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppConfig;

// Holds the home window back from leaving its Settings section while the settings have
// unsaved edits, and carries out the unsaved-settings dialog's choice. Sections are
// named by their raw values ("Home", "Meetings", "Settings"). Main thread only.
class UnsavedSettingsGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application with the settings")

    // The section asked for while Settings had unsaved edits; empty when the dialog is down.
    Q_PROPERTY(QString pendingLeave READ pendingLeave NOTIFY pendingLeaveChanged)

public:
    enum class Choice { SaveChanges, DiscardChanges, KeepEditing };
    Q_ENUM(Choice)

    static constexpr const char *settingsSection = "Settings";

    explicit UnsavedSettingsGuard(AppConfig &config, QObject *parent = nullptr);

    QString pendingLeave() const { return m_pendingLeave; }

    // Whether the window may switch from `current` to `next` now. When it may not,
    // `pendingLeave` becomes `next` and the dialog shows.
    Q_INVOKABLE bool requestLeave(const QString &current, const QString &next);
    // Carries out the dialog's choice and closes it; gives the section to show next,
    // or the empty text to stay in Settings. Closing the dialog any other way is
    // KeepEditing.
    Q_INVOKABLE QString resolve(Choice choice);

signals:
    void pendingLeaveChanged();

private:
    void setPendingLeave(const QString &section);

    AppConfig &m_config;
    QString m_pendingLeave;
};
