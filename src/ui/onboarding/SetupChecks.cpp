/*
 * A list model of the four setup checks, each with its texts, a flag for whether it can be granted
 * and a granted state. The rows are built once in the constructor. apply writes the answers of a
 * re-check into them and reports only the rows that changed, and isGranted looks one up by id.
 */
#include "SetupChecks.h"

SetupChecks::SetupChecks(QObject *parent) : QAbstractListModel(parent)
{
    // The row order must match the order of the states array in apply. Each entry fills id, title,
    // subtitle, hint and canGrant in that order, and granted starts false. Only the accessibility
    // row can be granted from within the app.
    m_checks = {
        {QStringLiteral("callSound"), QStringLiteral("Call sound"), QStringLiteral("The call audio — the “Call” track."),
         QStringLiteral("No sound output to record from. Start your sound server (PipeWire or PulseAudio) and pick an "
                        "output device in your sound settings."),
         false},
        {QStringLiteral("microphone"), QStringLiteral("Microphone"), QStringLiteral("Your voice — the “You” track."),
         QStringLiteral("No microphone found. Plug one in or pick an input device in your sound settings."), false},
        {QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
         QStringLiteral("Speaker names — read from the meeting app's window."),
         QStringLiteral("Press Grant, or switch on assistive technologies in your desktop's accessibility settings."),
         true},
        {QStringLiteral("notifications"), QStringLiteral("Notifications"),
         QStringLiteral("Tells you when a transcript is ready."),
         QStringLiteral("No notification service answered. Install or start your desktop's notification daemon."),
         false},
    };
}

int SetupChecks::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_checks.size()); }

QVariant SetupChecks::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Check &check = m_checks.at(index.row());
    switch (role) {
    case IdRole: return check.id;
    case TitleRole: return check.title;
    case SubtitleRole: return check.subtitle;
    case GrantedRole: return check.granted;
    case HintRole: return check.hint;
    case CanGrantRole: return check.canGrant;
    default: return {};
    }
}

QHash<int, QByteArray> SetupChecks::roleNames() const
{
    return {{IdRole, "id"},         {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {GrantedRole, "granted"}, {HintRole, "hint"},   {CanGrantRole, "canGrant"}};
}

void SetupChecks::apply(const States &states)
{
    // Indexed by row, so this order mirrors the constructor's rows one to one.
    const bool granted[] = {states.callSound, states.microphone, states.accessibility, states.notifications};
    for (int row = 0; row < m_checks.size(); ++row) {
        // Unchanged rows are skipped, so a periodic re-check that gives the same answers emits
        // nothing.
        if (m_checks[row].granted == granted[row])
            continue;
        m_checks[row].granted = granted[row];
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {GrantedRole});
    }
}

// A linear search by id; an unknown id reads as not granted.
bool SetupChecks::isGranted(const QString &id) const
{
    for (const Check &check : m_checks)
        if (check.id == id)
            return check.granted;
    return false;
}
