#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace engine {

// The memory a parallel loop will read, by its items: span k holds `itemBytes` bytes for
// each item of [firstItem, lastItem), item after item from `base`. It lets the threads of
// the loop before fetch their share of it into their caches while they would wait.
struct PrefetchPlan {
    struct Span {
        const std::byte* base = nullptr;
        std::size_t firstItem = 0;
        std::size_t lastItem = 0;
        std::size_t itemBytes = 0;
    };
    static constexpr std::size_t kMaxSpans = 12;

    std::size_t itemCount = 0; // the loop's count and grain, as given to parallelFor()
    std::size_t grain = 1;
    std::array<Span, kMaxSpans> spans{};
    std::size_t spanCount = 0;

    // Spans past kMaxSpans are left out: the plan is a hint, not a promise.
    void add(const void* base, std::size_t firstItem, std::size_t lastItem, std::size_t itemBytes);
    bool empty() const { return spanCount == 0 || itemCount == 0; }
};

// A fixed set of worker threads for data-parallel loops. The thread that calls
// parallelFor() works too, so a pool of N threads starts N - 1 workers.
//
// Each thread owns a contiguous share of a loop's chunks (the caller the first) and
// takes them in order, so that it streams through one part of the data and claims
// without contending for a shared counter; a thread that runs out takes chunks from
// the others' shares.
//
// Threads: parallelFor() may be called from any thread; calls from different threads
// take turns. A parallelFor() inside a chunk of the same pool runs inline on the
// calling thread (no deadlock, no extra parallelism). A loop never waits for a worker
// that has not started yet: whoever is running takes the remaining chunks, so a worker
// the system has descheduled does not hold the loop up. After a loop the workers poll
// briefly before sleeping, so the back-to-back loops of a model's forward pass do not
// pay a wake-up each.
//
// A memory-bound forward pass runs many short loops, and between two of them the workers
// wait: for the last chunks of a loop and for the caller's work before the next. With
// prefetchAfterNextLoop() they spend that time fetching the part of the following loop's
// memory that each will read first, as each thread's share of a loop is known in advance.
// The caller does not: it has its own work between the loops, which the fetched lines
// would push out of its cache.
//
// On a machine that other processes keep busy, a loop's threads are descheduled in turn,
// and a loop whose chunk waits on a descheduled thread waits for that thread's next time
// slice. So the pool counts, every fifth of a second while it runs, the processors the
// rest of the machine keeps busy (another pool of the same process included), and shares
// its loops among as many threads as are left over (at least the caller); the others
// sleep until processors free up. The chunks stay those of the whole pool, so the work is
// cut the same way whoever does it.
class ThreadPool {
public:
    // `threadCount` 0 means one thread per logical processor this process may use.
    explicit ThreadPool(unsigned threadCount = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads that take part in a loop, the caller included.
    unsigned threadCount() const { return static_cast<unsigned>(m_workers.size()) + 1; }

    // Calls fn(begin, end) on disjoint ranges that together cover [0, count), in
    // parallel, and returns when all are done. Ranges hold at least `grain` items
    // (except the last) and there are several per thread, handed out as threads get
    // free. If a call throws, the ranges not yet started are skipped and the first
    // exception is rethrown here once the running ones have finished.
    template <typename Fn>
    void parallelFor(std::size_t count, Fn&& fn, std::size_t grain = 1)
    {
        run(count, grain, &fn, [](void* context, std::size_t begin, std::size_t end) {
            (*static_cast<std::remove_reference_t<Fn>*>(context))(begin, end);
        });
    }

    // Tells the pool what the loop after the next parallelFor() of this thread will read,
    // so that the workers of that next loop, as they run out of chunks and until the loop
    // after it starts, fetch their shares of `plan` into their caches (up to about a
    // core's L2 each). The plan is taken by that next call, whether it runs in parallel
    // or not; a plan that is wrong costs time, never a result.
    void prefetchAfterNextLoop(const PrefetchPlan& plan);

private:
    using Trampoline = void (*)(void* context, std::size_t begin, std::size_t end);

    // One thread's share of the current loop, packed so that it is claimed and replaced
    // as a whole: the loop's generation (high 24 bits), the next unclaimed chunk and the
    // end of the share (20 bits each). A late thread of an older loop cannot claim a
    // chunk of a newer one, as the generation differs.
    struct alignas(64) Share {
        std::atomic<std::uint64_t> cursor{0};
    };

    void run(std::size_t count, std::size_t grain, void* context, Trampoline call);
    void workerLoop(unsigned index);
    // Sizes the threads taking part to the processors that the rest of the machine leaves
    // free, at most every fifth of a second. Caller's thread, under m_callMutex.
    void fitToLoad();
    // Runs chunks of loop `generation`, those of share `index` first, until none of it
    // is left to claim.
    // Returns whether it ran any; if so, `plan` holds the loop's plan for what follows, if any.
    bool runChunks(std::uint32_t generation, unsigned index, PrefetchPlan* plan);
    // Fetches thread `index`'s share of `plan` until `stop` turns true.
    template <typename Stop>
    void prefetchShare(const PrefetchPlan& plan, unsigned index, Stop stop) const;

    std::vector<std::thread> m_workers;
    std::mutex m_callMutex; // one loop at a time

    // The current loop. A thread reads these only after claiming one of its chunks,
    // and the loop cannot end (nor the next begin) before that chunk is done.
    std::atomic<void*> m_context{nullptr};
    std::atomic<Trampoline> m_call{nullptr};
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::size_t> m_chunkSize{0};
    std::atomic<std::size_t> m_chunkCount{0};
    std::unique_ptr<Share[]> m_shares; // one per thread, the caller's first
    // The plan of what follows the current loop, if it has one.
    PrefetchPlan m_plan;
    std::atomic<bool> m_hasPlan{false};
    // The generation of the latest loop, which the workers wait for.
    alignas(64) std::atomic<std::uint32_t> m_generation{0};
    // Chunks done; each thread adds its own once it finds none left to claim.
    alignas(64) std::atomic<std::size_t> m_finishedChunks{0};
    alignas(64) std::atomic<bool> m_failed{false};
    std::exception_ptr m_error; // guarded by m_mutex

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::atomic<bool> m_stopping{false};

    // Threads that take part in the coming loops, the caller included; workers with an
    // index at or past it wait on m_resized.
    std::atomic<unsigned> m_active{1};
    std::condition_variable m_resized;
    struct LoadSample {
        std::chrono::steady_clock::time_point wall{};
        double machineBusySeconds = 0; // of the processors this process may use
        double workerSeconds = 0;      // the CPU time of this pool's workers
        std::thread::id caller;        // the thread that called parallelFor()
        double callerSeconds = 0;      // and its CPU time
    };
    LoadSample m_lastLoad;
    std::vector<bool> m_allowedProcessors; // by processor number
    std::vector<clockid_t> m_workerClocks; // the CPU-time clocks of the workers
};

} // namespace engine
