#pragma once

#include "AppError.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// QCoro::waitFor never returns when the task throws; this waits for the task and
// hands back either its value or the message of the AppError it threw.
template <typename T>
struct TaskResult {
    std::optional<T> value;
    QString error;
    bool failed = false;
};
struct Done {};

template <typename T>
QCoro::Task<TaskResult<T>> capture(QCoro::Task<T> task)
{
    TaskResult<T> result;
    try {
        result.value = co_await std::move(task);
    } catch (const AppError &error) {
        result.error = error.message();
        result.failed = true;
    }
    co_return result;
}

template <typename T>
TaskResult<T> waitForResult(QCoro::Task<T> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}

// For tasks without a value.
inline QCoro::Task<TaskResult<Done>> capture(QCoro::Task<void> task)
{
    TaskResult<Done> result;
    try {
        co_await std::move(task);
        result.value = Done{};
    } catch (const AppError &error) {
        result.error = error.message();
        result.failed = true;
    }
    co_return result;
}

inline TaskResult<Done> waitForResult(QCoro::Task<void> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}
