#include "FieldAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

namespace {

class FieldInterface : public QAccessibleObject, public QAccessibleTextInterface, public QAccessibleActionInterface {
public:
    explicit FieldInterface(QQuickItem *field) : QAccessibleObject(field) {}

    QWindow *window() const override { return field()->window(); }

    // The nearest ancestor in the tree: Qt Quick leaves items without an interface out.
    QAccessibleInterface *parent() const override
    {
        QQuickWindow *window = field()->window();
        for (QQuickItem *item = field()->parentItem(); item; item = item->parentItem()) {
            if (window && item == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item))
                return iface;
        }
        return nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QQuickItem *item = field();
        QAccessible::State state;
        state.focusable = true;
        state.focused = item->hasActiveFocus();
        state.disabled = !item->isEnabled();
        state.readOnly = item->property("readOnly").toBool();
        state.editable = !state.readOnly;
        state.selectableText = true;
        state.passwordEdit = masked();
        state.invisible = !item->isVisible() || !item->window() || !item->window()->isVisible()
                          || qFuzzyIsNull(item->opacity());
        state.offscreen = !state.invisible && scrolledAway();
        return state;
    }
    QString text(QAccessible::Text type) const override
    {
        switch (type) {
        case QAccessible::Name:
            return field()->property("accessibleName").toString();
        case QAccessible::Value:
            return shown();
        case QAccessible::Description: {
            const QString placeholder = field()->property("placeholderText").toString();
            return placeholder == text(QAccessible::Name) ? QString() : placeholder;
        }
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        QQuickItem *item = field();
        if (!item->window() || !item->isVisible())
            return {};
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface reads the shown text, never the typed one.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && selectionCount() == 1) {
            *start = field()->property("selectionStart").toInt();
            *end = field()->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override
    {
        return field()->property("selectionStart").toInt() != field()->property("selectionEnd").toInt() ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { QMetaObject::invokeMethod(field(), "deselect"); }
    void setSelection(int, int start, int end) override
    {
        QMetaObject::invokeMethod(field(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { field()->setProperty("cursorPosition", position); }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override
    {
        QRectF local;
        QMetaObject::invokeMethod(field(), "positionToRectangle", Q_RETURN_ARG(QRectF, local), Q_ARG(int, offset));
        QQuickItem *item = field();
        if (!item->window())
            return {};
        const QRectF scene = item->mapRectToScene(local);
        return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction())
            field()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QQuickItem *field() const { return static_cast<QQuickItem *>(object()); }
    // Every echo mode but TextInput.Normal (0) hides the typed text.
    bool masked() const { return field()->property("echoMode").toInt() != 0; }
    QString shown() const { return field()->property("displayText").toString(); }
    // Outside what a clipping ancestor (a scroll view) shows, as Qt Quick tells of its items.
    bool scrolledAway() const
    {
        QQuickItem *item = field();
        const QRectF own(0, 0, item->width(), item->height());
        for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
            const QRectF seen(0, 0, ancestor->width(), ancestor->height());
            if (ancestor->clip() && !ancestor->mapRectFromItem(item, own).intersects(seen))
                return true;
        }
        return false;
    }
};

QAccessibleInterface *fieldInterface(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickTextInput") || item->metaObject()->indexOfProperty("accessibleName") < 0)
        return nullptr;
    return new FieldInterface(item);
}

} // namespace

void FieldAccessible::install()
{
    QAccessible::installFactory(fieldInterface);
}
