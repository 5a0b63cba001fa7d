#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
#include <optional>
#include <type_traits>

// Runs `work` on a thread of `pool` while the caller awaits it, and gives its result; whatever
// `work` throws is thrown to the caller unchanged. An exception crosses a QFuture only when it
// derives from QException, so it is carried across by hand.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    using Value = std::invoke_result_t<Work>;
    static_assert(!std::is_void_v<Value>, "the work gives a result");
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    QFuture<Outcome> running = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}
