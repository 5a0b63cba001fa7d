#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The choices the Home cards hand to their views, as QML enumerations (HomeCards.Live, …).
namespace HomeCards {
Q_NAMESPACE
QML_ELEMENT

// The record card's status pill: the live recording marks, a spinner with accent text, or a
// faint dot with the status in the muted colour.
enum class PillMode { Quiet, Live, Busy };
Q_ENUM_NS(PillMode)

// What the task queue shows under its pickers, in the order the rules test them.
enum class QueueBody { Tasks, Extracting, NoneFound, Explainer };
Q_ENUM_NS(QueueBody)
} // namespace HomeCards
