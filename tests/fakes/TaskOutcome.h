#pragma once

#include "AppError.h"

#include <QCoro/QCoroTask>
#include <optional>

// QCoro 0.8's waitFor never returns when the task throws, so tests wait through these helpers,
// which catch the error inside a coroutine of their own.

// What a task ended with: its value, or the message of its AppError (empty when it succeeded).
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};

namespace detail {

template <typename T>
QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const AppError &error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

inline QCoro::Task<std::optional<QString>> catching(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const AppError &error) {
        co_return error.message();
    }
    co_return std::nullopt;
}

} // namespace detail

// Waits for the task; gives its value or its error message.
template <typename T>
Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::catching(std::move(task)));
}

// Waits for the task; gives its error message, or none when it succeeded.
inline std::optional<QString> failureOf(QCoro::Task<> task)
{
    return QCoro::waitFor(detail::catching(std::move(task)));
}

template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    Outcome<T> outcome = outcomeOf(std::move(task));
    return outcome.value ? std::nullopt : std::optional(outcome.error);
}
