/*
 * Tracks keyboard use from one application-wide event filter: key presses switch it on, while
 * pointer presses and click-given focus switch it off.
 */
#include "KeyboardUse.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>

KeyboardUse::KeyboardUse(QObject *parent) : QObject(parent)
{
    // Every window's input passes the application first, whichever item takes it.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyboardUse::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        setActive(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setActive(false);
        break;
    case QEvent::FocusIn:
        // Focus moved by a click counts as pointer use; any other focus reason leaves the state as
        // it is.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            setActive(false);
        break;
    default:
        break;
    }
    // The filter never consumes the event, which still reaches its target.
    return QObject::eventFilter(watched, event);
}

void KeyboardUse::setActive(bool active)
{
    // Signals only real changes, so repeated key presses emit nothing.
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}
