#pragma once

#include "AppError.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDebug>
#include <QHash>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Tells the callers waiting on a load that it has ended.
class ModelLoadEnded : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// How one model is loaded: `load` loads it (downloading it first when it is not on disk);
// `repair`, when set, checks a model that was on disk but failed to load against what it was
// made from, fetches again what is wrong and says whether it fetched anything.
template <typename Model>
struct ModelLoadSteps {
    std::function<QCoro::Task<Model>()> load;
    std::function<QCoro::Task<bool>()> repair;
};

// One load in flight for each model, shared by every caller that asks while it runs: they all
// get its model or its error. A model on disk that fails to load is repaired once and loaded
// again before the failure is given. Main thread only.
template <typename Model>
class SharedModelLoad {
public:
    // Runs the steps for `key` unless a load of `key` is under way; then waits for that one.
    QCoro::Task<Model> run(QString key, ModelLoadSteps<Model> steps)
    {
        // Held by the coroutine too: the owner may go away while a load runs.
        const std::shared_ptr<PendingLoads> loads = m_pending;
        if (const std::shared_ptr<Pending> pending = loads->value(key)) {
            ModelLoadEnded *const ended = pending->signal.get();
            co_await qCoro(ended, &ModelLoadEnded::ended);
            co_return pending->result();
        }
        const auto pending = std::make_shared<Pending>();
        loads->insert(key, pending);
        try {
            // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
            QCoro::Task<Model> loading = loadOrRepair(std::move(steps));
            Model loaded = co_await std::move(loading);
            pending->model.emplace(std::move(loaded));
        } catch (...) {
            pending->error = std::current_exception();
        }
        loads->remove(key);
        Q_EMIT pending->signal->ended();
        co_return pending->result();
    }

    bool isLoading(const QString &key) const { return m_pending->contains(key); }

private:
    struct Pending {
        std::unique_ptr<ModelLoadEnded> signal = std::make_unique<ModelLoadEnded>();
        std::optional<Model> model;
        std::exception_ptr error;

        Model result() const
        {
            if (error)
                std::rethrow_exception(error);
            return *model;
        }
    };

    static QCoro::Task<Model> loadOrRepair(ModelLoadSteps<Model> steps)
    {
        std::exception_ptr failure;
        try {
            QCoro::Task<Model> loading = steps.load();
            co_return co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!steps.repair)
            std::rethrow_exception(failure);
        bool repaired = false;
        try {
            QCoro::Task<bool> repairing = steps.repair();
            repaired = co_await std::move(repairing);
        } catch (const std::exception &error) {
            // The load's own failure says more to the user than a repair that could not run.
            logFailure("model repair", error);
        }
        if (!repaired)
            std::rethrow_exception(failure);
        QCoro::Task<Model> reloading = steps.load();
        co_return co_await std::move(reloading);
    }

    using PendingLoads = QHash<QString, std::shared_ptr<Pending>>;
    std::shared_ptr<PendingLoads> m_pending = std::make_shared<PendingLoads>();
};
