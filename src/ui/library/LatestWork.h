#pragma once

#include <QFutureWatcher>
#include <QtConcurrent>
#include <functional>
#include <optional>

// The threads the library's view models work on: their own, so that long work elsewhere on
// the global pool (a model loading, a transcription) never holds them up.
QThreadPool &libraryWorkers();

// Work on the newest state, done beside the window's thread: one run at a time on
// `libraryWorkers()`. Asking again while a run is on makes its result stale: it is dropped and the newest
// work runs once it ends, so only a result that nothing was asked after reaches `apply`, on the
// owner's thread. The work must hold its own copies of what it reads.
template <typename Result>
class LatestWork {
public:
    explicit LatestWork(std::function<void(Result)> apply) : m_apply(std::move(apply))
    {
        QObject::connect(&m_watcher, &QFutureWatcher<Result>::finished, &m_watcher, [this] { finished(); });
    }
    // A run still on is left to end by itself; its result goes nowhere.
    ~LatestWork() { m_watcher.disconnect(); }

    void start(std::function<Result()> work)
    {
        if (m_running) {
            m_next = std::move(work);
            return;
        }
        m_running = true;
        m_watcher.setFuture(QtConcurrent::run(&libraryWorkers(), std::move(work)));
    }
    // A run is on: what is shown now may be overtaken by its result.
    bool busy() const { return m_running; }

private:
    void finished()
    {
        if (m_next) {
            std::function<Result()> next = *std::exchange(m_next, std::nullopt);
            m_watcher.setFuture(QtConcurrent::run(&libraryWorkers(), std::move(next)));
            return;
        }
        m_running = false;
        if (m_watcher.future().resultCount() > 0)
            m_apply(m_watcher.future().takeResult());
    }

    std::function<void(Result)> m_apply;
    QFutureWatcher<Result> m_watcher;
    std::optional<std::function<Result()>> m_next;
    bool m_running = false;
};
