#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// The pool whose chunk this thread is running, to run nested loops inline.
thread_local const ThreadPool* t_currentPool = nullptr;

// How long an idle thread keeps polling before it sleeps: long enough to bridge the
// gap between two matrix products of one forward pass, short enough not to burn a
// core when the engine is idle.
constexpr auto kSpinTime = std::chrono::microseconds(200);

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `condition` for kSpinTime; true if it became true.
template <typename Condition>
bool spinUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned round = 0;; ++round) {
        if (condition())
            return true;
        cpuRelax();
        if (round % 64 == 63 && std::chrono::steady_clock::now() > deadline)
            return false;
    }
}

} // namespace

ThreadPool::ThreadPool(unsigned threadCount)
{
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());
    m_workers.reserve(threadCount - 1);
    for (unsigned i = 1; i < threadCount; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping.store(true, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::run(std::size_t count, std::size_t grain, void* context, Trampoline call)
{
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    if (m_workers.empty() || t_currentPool == this || count <= grain) {
        call(context, 0, count);
        return;
    }

    std::lock_guard callLock(m_callMutex);
    // A few chunks per thread balance uneven chunks and threads the system delays.
    const std::size_t targetChunks = std::size_t{4} * threadCount();
    m_chunkSize = std::max(grain, (count + targetChunks - 1) / targetChunks);
    m_chunkCount = (count + m_chunkSize - 1) / m_chunkSize;
    m_count = count;
    m_context = context;
    m_call = call;
    m_nextChunk.store(0, std::memory_order_relaxed);
    m_failed.store(false, std::memory_order_relaxed);
    m_error = nullptr;
    m_busyWorkers.store(static_cast<unsigned>(m_workers.size()), std::memory_order_relaxed);
    {
        std::lock_guard lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();

    runChunks();

    const auto allDone = [this] { return m_busyWorkers.load(std::memory_order_acquire) == 0; };
    if (!spinUntil(allDone)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, allDone);
    }
    if (m_error)
        std::rethrow_exception(m_error);
}

void ThreadPool::runChunks()
{
    const ThreadPool* outerPool = std::exchange(t_currentPool, this);
    while (!m_failed.load(std::memory_order_relaxed)) {
        const std::size_t chunk = m_nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= m_chunkCount)
            break;
        const std::size_t begin = chunk * m_chunkSize;
        const std::size_t end = std::min(m_count, begin + m_chunkSize);
        try {
            m_call(m_context, begin, end);
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_error)
                m_error = std::current_exception();
            m_failed.store(true, std::memory_order_relaxed);
        }
    }
    t_currentPool = outerPool;
}

void ThreadPool::workerLoop()
{
    std::uint64_t seen = 0;
    for (;;) {
        const auto posted = [&] { return m_generation.load(std::memory_order_acquire) != seen; };
        if (!spinUntil(posted)) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, posted);
        }
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        runChunks();
        if (m_busyWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(m_mutex);
            m_done.notify_one();
        }
    }
}

} // namespace engine
