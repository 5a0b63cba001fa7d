#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whether the user is working the window with the keyboard: true from a key press until the
// next press of a pointer button or focus given by a click. A control that holds the focus
// shows its ring while this is true, however it got the focus, so the keyboard never acts on
// a control that does not show it.
class KeyboardUse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit KeyboardUse(QObject *parent = nullptr);

    bool active() const { return m_active; }

Q_SIGNALS:
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setActive(bool active);

    bool m_active = false;
};
