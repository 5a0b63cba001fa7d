#pragma once

#include <QQuickItem>

// The first item named `name` under `item`, visual children and owned objects alike, as
// Qt Quick Test's findChild looks.
inline QQuickItem *findItem(QObject *item, const QString &name)
{
    QList<QObject *> children = item->children();
    if (auto *visual = qobject_cast<QQuickItem *>(item))
        for (QQuickItem *child : visual->childItems())
            if (!children.contains(child))
                children.append(child);
    for (QObject *child : children) {
        if (auto *found = qobject_cast<QQuickItem *>(child); found && child->objectName() == name)
            return found;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
