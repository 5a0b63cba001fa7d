#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// The pool whose chunk this thread is running, to run nested loops inline.
thread_local const ThreadPool* t_currentPool = nullptr;

// The plan this thread gave prefetchAfterNextLoop(), for its next loop on `pool`.
struct PendingPlan {
    const ThreadPool* pool = nullptr;
    PrefetchPlan plan;
};
thread_local PendingPlan t_pendingPlan;

// The most a thread fetches ahead of a loop: about a core's L2 cache, so that the lines
// it fetches first are still there when it reads them.
constexpr std::size_t kPrefetchBytes = std::size_t{1} << 20;
constexpr std::size_t kCacheLine = 64;

// How long an idle thread keeps polling before it sleeps: long enough to bridge the
// gap between two matrix products of one forward pass, short enough not to burn a
// core when the engine is idle.
constexpr auto kSpinTime = std::chrono::microseconds(100);

// A share's cursor: generation, next chunk and end of the share.
constexpr unsigned kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = (std::uint32_t{1} << 24) - 1;
constexpr std::size_t kMaxChunks = std::size_t{1} << kIndexBits;

std::uint64_t packCursor(std::uint32_t generation, std::size_t next, std::size_t end)
{
    return (std::uint64_t{generation & kGenerationMask} << (2 * kIndexBits)) | (std::uint64_t{next} << kIndexBits) | end;
}

std::uint32_t generationOfCursor(std::uint64_t cursor)
{
    return static_cast<std::uint32_t>(cursor >> (2 * kIndexBits));
}

std::size_t nextOf(std::uint64_t cursor)
{
    return static_cast<std::size_t>((cursor >> kIndexBits) & kIndexMask);
}

std::size_t endOf(std::uint64_t cursor)
{
    return static_cast<std::size_t>(cursor & kIndexMask);
}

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

void prefetchLine(const std::byte* address)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#else
    __builtin_prefetch(address);
#endif
}

// How a loop of `count` items is cut: several chunks per thread balance uneven chunks
// and threads the system delays, as a loop ends when its last chunk does and the threads
// that finish first wait up to a chunk's time. Sixteen decoded 2-4% more tokens per
// second than four on the memory-bound products of one token, and cost the products of
// a prompt nothing.
struct Chunking {
    std::size_t size;
    std::size_t count;

    // Thread t's share of the chunks is [firstOf(t), firstOf(t + 1)).
    std::size_t firstOf(unsigned thread, unsigned threads) const { return count * thread / threads; }
};

Chunking chunking(std::size_t count, std::size_t grain, unsigned threads)
{
    const std::size_t targetChunks = std::size_t{16} * threads;
    const std::size_t size = std::max({grain, (count + targetChunks - 1) / targetChunks, count / kMaxChunks + 1});
    return {size, (count + size - 1) / size};
}

// The processors this process may run on (taskset, containers), not all of the machine's,
// by number; empty when the system does not say.
std::vector<bool> allowedProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return {};
    std::vector<bool> allowed(CPU_SETSIZE);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        allowed[static_cast<std::size_t>(cpu)] = CPU_ISSET(cpu, &set);
    return allowed;
}

unsigned countOf(const std::vector<bool>& processors)
{
    return static_cast<unsigned>(std::count(processors.begin(), processors.end(), true));
}

// How often the pool sizes itself to the machine's load: long enough for /proc/stat's
// ticks of 10 ms to count, short enough to follow a build that starts or ends.
constexpr auto kLoadInterval = std::chrono::milliseconds(200);

// Seconds the given processors have spent busy since boot (steal time included: the
// host's other guests take it), from /proc/stat; nothing when it cannot be read.
std::optional<double> busySeconds(const std::vector<bool>& processors)
{
    std::FILE* file = std::fopen("/proc/stat", "re");
    if (!file)
        return std::nullopt;
    static const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    unsigned long long busyTicks = 0;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        int cpu = -1;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait, &irq,
                        &softirq, &steal)
                < 8
            || cpu < 0 || static_cast<std::size_t>(cpu) >= processors.size() || !processors[static_cast<std::size_t>(cpu)])
            continue;
        busyTicks += user + nice + system + irq + softirq + steal;
        found = true;
    }
    std::fclose(file);
    if (!found || ticksPerSecond <= 0)
        return std::nullopt;
    return static_cast<double>(busyTicks) / ticksPerSecond;
}

double cpuSeconds(clockid_t clock)
{
    timespec time{};
    ::clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

} // namespace

void PrefetchPlan::add(const void* base, std::size_t firstItem, std::size_t lastItem, std::size_t itemBytes)
{
    if (spanCount < kMaxSpans && firstItem < lastItem && itemBytes > 0)
        spans[spanCount++] = {static_cast<const std::byte*>(base), firstItem, lastItem, itemBytes};
}

ThreadPool::ThreadPool(unsigned threadCount)
    : m_allowedProcessors(allowedProcessors())
{
    if (threadCount == 0)
        threadCount = std::max(1u, m_allowedProcessors.empty() ? std::thread::hardware_concurrency() : countOf(m_allowedProcessors));
    m_active.store(threadCount, std::memory_order_relaxed);
    m_shares = std::make_unique<Share[]>(threadCount);
    m_workers.reserve(threadCount - 1);
    for (unsigned i = 1; i < threadCount; ++i) {
        m_workers.emplace_back([this, i] { workerLoop(i); });
        clockid_t clock{};
        if (::pthread_getcpuclockid(m_workers.back().native_handle(), &clock) == 0)
            m_workerClocks.push_back(clock);
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping.store(true, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    m_resized.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::prefetchAfterNextLoop(const PrefetchPlan& plan)
{
    t_pendingPlan = {this, plan};
}

void ThreadPool::run(std::size_t count, std::size_t grain, void* context, Trampoline call)
{
    // A nested loop runs inline and leaves the plan to the loop it is part of.
    const bool nested = t_currentPool == this;
    const bool hasPlan = !nested && t_pendingPlan.pool == this && !t_pendingPlan.plan.empty();
    if (!nested)
        t_pendingPlan.pool = nullptr;
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    if (m_workers.empty() || nested || count <= grain) {
        call(context, 0, count);
        return;
    }

    std::lock_guard callLock(m_callMutex);
    fitToLoad();
    const unsigned threads = threadCount();
    const unsigned sharing = m_active.load(std::memory_order_relaxed);
    // Cut for the whole pool, shared among the threads that take part.
    const Chunking chunks = chunking(count, grain, threads);
    const std::size_t chunkSize = chunks.size;
    const std::size_t chunkCount = chunks.count;
    // The previous loop has ended: every chunk of it was claimed and finished, so no
    // thread reads these fields any more, and a late thread's claims fail on the
    // generation of the shares below.
    const std::uint32_t generation = (m_generation.load(std::memory_order_relaxed) + 1) & kGenerationMask;
    m_count.store(count, std::memory_order_relaxed);
    m_chunkSize.store(chunkSize, std::memory_order_relaxed);
    m_chunkCount.store(chunkCount, std::memory_order_relaxed);
    m_context.store(context, std::memory_order_relaxed);
    m_call.store(call, std::memory_order_relaxed);
    m_finishedChunks.store(0, std::memory_order_relaxed);
    m_failed.store(false, std::memory_order_relaxed);
    m_error = nullptr;
    if (hasPlan)
        m_plan = t_pendingPlan.plan;
    m_hasPlan.store(hasPlan, std::memory_order_relaxed);
    for (unsigned t = 0; t < threads; ++t) {
        const std::size_t first = t < sharing ? chunks.firstOf(t, sharing) : 0;
        const std::size_t end = t < sharing ? chunks.firstOf(t + 1, sharing) : 0;
        m_shares[t].cursor.store(packCursor(generation, first, end), std::memory_order_release);
    }
    {
        // The new generation publishes everything above.
        std::lock_guard lock(m_mutex);
        m_generation.store(generation, std::memory_order_release);
    }
    m_wake.notify_all();

    runChunks(generation, 0, nullptr);

    const auto allDone = [&] { return m_finishedChunks.load(std::memory_order_acquire) == chunkCount; };
    if (!spinUntil(allDone)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, allDone);
    }
    if (m_error)
        std::rethrow_exception(m_error);
}

bool ThreadPool::runChunks(std::uint32_t generation, unsigned index, PrefetchPlan* plan)
{
    const ThreadPool* outerPool = std::exchange(t_currentPool, this);
    const unsigned threads = threadCount();
    std::size_t finished = 0; // by this thread, counted in once at the end
    // Its own share first, then the others' in turn.
    for (unsigned step = 0; step < threads; ++step) {
        Share& share = m_shares[(index + step) % threads];
        std::uint64_t cursor = share.cursor.load(std::memory_order_acquire);
        for (;;) {
            if (generationOfCursor(cursor) != generation || nextOf(cursor) >= endOf(cursor))
                break;
            if (!share.cursor.compare_exchange_weak(cursor, cursor + (std::uint64_t{1} << kIndexBits), std::memory_order_acquire))
                continue;
            const std::size_t chunk = nextOf(cursor);
            if (!m_failed.load(std::memory_order_relaxed)) {
                const std::size_t chunkSize = m_chunkSize.load(std::memory_order_relaxed);
                const std::size_t begin = chunk * chunkSize;
                const std::size_t end = std::min(m_count.load(std::memory_order_relaxed), begin + chunkSize);
                try {
                    m_call.load(std::memory_order_relaxed)(m_context.load(std::memory_order_relaxed), begin, end);
                } catch (...) {
                    std::lock_guard lock(m_mutex);
                    if (!m_error)
                        m_error = std::current_exception();
                    m_failed.store(true, std::memory_order_relaxed);
                }
            }
            ++finished;
            cursor = share.cursor.load(std::memory_order_acquire);
        }
    }
    if (finished > 0) {
        // The loop cannot end before this thread's chunks are counted, so its fields still hold.
        const bool copyPlan = plan && m_hasPlan.load(std::memory_order_relaxed);
        if (copyPlan)
            *plan = m_plan;
        else if (plan)
            plan->spanCount = 0;
        const std::size_t chunkCount = m_chunkCount.load(std::memory_order_relaxed);
        if (m_finishedChunks.fetch_add(finished, std::memory_order_acq_rel) + finished == chunkCount) {
            std::lock_guard lock(m_mutex);
            m_done.notify_all();
        }
    }
    t_currentPool = outerPool;
    return finished > 0;
}

template <typename Stop>
void ThreadPool::prefetchShare(const PrefetchPlan& plan, unsigned index, Stop stop) const
{
    // The next loop's share of this thread, if the pool stays as large.
    const unsigned sharing = m_active.load(std::memory_order_relaxed);
    if (index >= sharing)
        return;
    const Chunking chunks = chunking(plan.itemCount, std::max<std::size_t>(plan.grain, 1), threadCount());
    const std::size_t first = chunks.firstOf(index, sharing) * chunks.size;
    const std::size_t last = std::min(plan.itemCount, chunks.firstOf(index + 1, sharing) * chunks.size);
    std::size_t fetched = 0;
    for (std::size_t item = first; item < last; ++item) {
        for (std::size_t k = 0; k < plan.spanCount; ++k) {
            const PrefetchPlan::Span& span = plan.spans[k];
            if (item < span.firstItem || item >= span.lastItem)
                continue;
            // Addresses as integers: a plan may point past what is mapped, which costs a
            // prefetch nothing.
            const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(span.base) + (item - span.firstItem) * span.itemBytes;
            for (std::uintptr_t line = begin - begin % kCacheLine; line < begin + span.itemBytes; line += kCacheLine) {
                prefetchLine(reinterpret_cast<const std::byte*>(line));
                fetched += kCacheLine;
                if (fetched % (16 * kCacheLine) == 0 && (fetched >= kPrefetchBytes || stop()))
                    return;
            }
        }
    }
}

void ThreadPool::fitToLoad()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLoad.wall < kLoadInterval)
        return;
    const std::optional<double> busy = busySeconds(m_allowedProcessors);
    if (!busy)
        return;
    double workerSeconds = 0;
    for (clockid_t clock : m_workerClocks)
        workerSeconds += cpuSeconds(clock);
    const LoadSample sample{now, *busy, workerSeconds, std::this_thread::get_id(), cpuSeconds(CLOCK_THREAD_CPUTIME_ID)};
    const LoadSample last = std::exchange(m_lastLoad, sample);
    if (last.wall == std::chrono::steady_clock::time_point{})
        return;
    // Processors the rest of the machine kept busy, on average, since the last sample: all
    // but this pool's threads, so that two pools of one process leave each other room. A
    // thread of ours that spins counts as ours, so the pool's own waiting does not shrink
    // it; other processes that our threads crowd out count less than they would take, so
    // the pool gives way in steps until they have what they ask for. A caller that is
    // new since the last sample is taken to have worked throughout.
    const double wall = std::chrono::duration<double>(sample.wall - last.wall).count();
    const double callerSeconds = sample.caller == last.caller ? sample.callerSeconds - last.callerSeconds : wall;
    const double ours = sample.workerSeconds - last.workerSeconds + callerSeconds;
    const double others = std::max(0.0, sample.machineBusySeconds - last.machineBusySeconds - ours) / wall;
    const double free = static_cast<double>(countOf(m_allowedProcessors)) - others;
    const long fitting = std::clamp(std::lround(free), 1l, static_cast<long>(threadCount()));
    // It gives way at once but grows halfway at each step: two pools (or processes) that
    // size themselves to each other would otherwise both take every processor the other
    // just left, and overshoot together.
    const long current = m_active.load(std::memory_order_relaxed);
    const auto active = static_cast<unsigned>(fitting <= current ? fitting : fitting - (fitting - current) / 2);
    if (m_active.exchange(active, std::memory_order_relaxed) < active) {
        std::lock_guard lock(m_mutex);
        m_resized.notify_all();
    }
}

void ThreadPool::workerLoop(unsigned index)
{
    std::uint32_t seen = 0;
    for (;;) {
        if (index >= m_active.load(std::memory_order_relaxed)) {
            // Not needed while the machine is this busy: sleep until it is not.
            std::unique_lock lock(m_mutex);
            m_resized.wait(lock, [&] {
                return m_stopping.load(std::memory_order_relaxed) || index < m_active.load(std::memory_order_relaxed);
            });
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            seen = m_generation.load(std::memory_order_acquire); // a loop already under way is left to the others
            continue;
        }
        const auto posted = [&] { return m_generation.load(std::memory_order_acquire) != seen; };
        if (!spinUntil(posted)) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, posted);
        }
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        seen = m_generation.load(std::memory_order_acquire);
        PrefetchPlan plan;
        if (runChunks(seen, index, &plan) && !plan.empty())
            prefetchShare(plan, index, [&] { return m_generation.load(std::memory_order_relaxed) != seen; });
    }
}

} // namespace engine
