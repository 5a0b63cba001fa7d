/*
 * Decides whether the window may leave Settings. requestLeave parks the wanted section in
 * pendingLeave when the config has unsaved edits, and resolve then saves, discards or keeps
 * editing; in every case it clears pendingLeave and returns where to go.
 */
#include "UnsavedSettingsGuard.h"

#include "AppConfig.h"

UnsavedSettingsGuard::UnsavedSettingsGuard(AppConfig &config, QObject *parent) : QObject(parent), m_config(config) {}

bool UnsavedSettingsGuard::requestLeave(const QString &current, const QString &next)
{
    const QLatin1String settings(settingsSection);
    if (current == settings && next != settings && m_config.isDirty()) {
        setPendingLeave(next);
        return false;
    }
    return true;
}

QString UnsavedSettingsGuard::resolve(Choice choice)
{
    // Copied before setPendingLeave clears the field, so the section can still be returned.
    const QString next = m_pendingLeave;
    switch (choice) {
    case Choice::SaveChanges:
        m_config.saveEdits();
        break;
    case Choice::DiscardChanges:
        m_config.discardEdits();
        break;
    case Choice::KeepEditing:
        setPendingLeave({});
        return {};
    }
    setPendingLeave({});
    return next;
}

void UnsavedSettingsGuard::setPendingLeave(const QString &section)
{
    if (m_pendingLeave == section)
        return;
    m_pendingLeave = section;
    emit pendingLeaveChanged();
}
