#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using engine::ThreadPool;

TEST(ThreadPool, CoversEveryIndexExactlyOnce)
{
    struct Case {
        unsigned threads;
        std::size_t count;
        std::size_t grain;
    };
    const Case cases[] = {
        {1, 10, 1}, {4, 0, 1}, {4, 1, 1}, {4, 3, 1}, {4, 1000, 1}, {4, 1001, 64}, {3, 17, 5}, {8, 100000, 1}, {2, 7, 100},
    };
    for (const Case& c : cases) {
        ThreadPool pool(c.threads);
        EXPECT_EQ(pool.threadCount(), c.threads);
        std::vector<std::atomic<int>> visits(c.count);
        std::atomic<bool> shortRange{false};
        std::atomic<int> lastRanges{0};
        pool.parallelFor(
            c.count,
            [&](std::size_t begin, std::size_t end) {
                ASSERT_LT(begin, end);
                if (end - begin < c.grain && end != c.count)
                    shortRange = true;
                for (std::size_t i = begin; i < end; ++i)
                    ++visits[i];
                if (end == c.count)
                    ++lastRanges;
            },
            c.grain);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << "threads " << c.threads << " count " << c.count << " index " << i;
        EXPECT_FALSE(shortRange);
        EXPECT_EQ(lastRanges.load(), c.count == 0 ? 0 : 1);
    }
}

TEST(ThreadPool, UsesSeveralThreadsIncludingTheCaller)
{
    ThreadPool pool(4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Each range waits a little so that no thread can take them all.
    pool.parallelFor(64, [&](std::size_t, std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_GT(threads.size(), 1u);
    EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "the caller takes part";
}

TEST(ThreadPool, ExceptionReachesTheCallerAndThePoolStaysUsable)
{
    ThreadPool pool(4);
    std::atomic<int> started{0};
    EXPECT_THROW(pool.parallelFor(1000,
                                  [&](std::size_t begin, std::size_t) {
                                      ++started;
                                      if (begin == 0)
                                          throw std::runtime_error("chunk failed");
                                  }),
                 std::runtime_error);

    std::atomic<std::size_t> sum{0};
    pool.parallelFor(100, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            sum += i;
    });
    EXPECT_EQ(sum.load(), 4950u);
}

TEST(ThreadPool, NestedLoopsRunInline)
{
    ThreadPool pool(4);
    std::atomic<std::size_t> total{0};
    pool.parallelFor(8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            pool.parallelFor(10, [&](std::size_t b, std::size_t e) { total += e - b; });
        }
    });
    EXPECT_EQ(total.load(), 80u);
}

TEST(ThreadPool, CallersOnSeveralThreadsTakeTurns)
{
    ThreadPool pool(3);
    std::vector<std::thread> callers;
    std::atomic<std::size_t> total{0};
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                pool.parallelFor(50, [&](std::size_t begin, std::size_t end) { total += end - begin; });
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 4u * 200u * 50u);
}

// A plan only tells the workers what to fetch between loops: with plans that point at
// what the next loop reads, at memory no longer mapped, or at more spans than a plan
// holds, every loop still covers its items exactly once, from one caller or several.
TEST(ThreadPool, PrefetchPlansLeaveTheLoopsUnchanged)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* unmapped = ::mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    ::munmap(unmapped, 4 * page);
    std::vector<float> data(1 << 16, 1.0f);

    ThreadPool pool(4);
    auto runLoops = [&](std::size_t loops) {
        for (std::size_t loop = 0; loop < loops; ++loop) {
            const std::size_t count = 50 + loop % 7 * 100;
            engine::PrefetchPlan plan;
            plan.itemCount = count;
            plan.add(data.data(), 0, count, data.size() * sizeof(float) / count);
            plan.add(unmapped, count / 2, count, page / 8);
            for (std::size_t k = 0; k < engine::PrefetchPlan::kMaxSpans + 3; ++k)
                plan.add(data.data() + k, 0, count, 64);
            EXPECT_EQ(plan.spanCount, engine::PrefetchPlan::kMaxSpans);
            pool.prefetchAfterNextLoop(plan);
            std::vector<std::atomic<int>> visits(count);
            pool.parallelFor(count, [&](std::size_t begin, std::size_t end) {
                // A nested loop runs inline and leaves the plan alone.
                pool.parallelFor(end - begin, [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = begin + b; i < begin + e; ++i)
                        ++visits[i];
                });
            });
            for (const auto& visit : visits)
                ASSERT_EQ(visit.load(), 1);
        }
    };
    runLoops(200);
    std::thread other([&] { runLoops(200); });
    runLoops(200);
    other.join();
}

namespace {

// Keeps a processor busy until `stop` returns true.
template <typename Stop>
void spin(Stop stop)
{
    for (std::uint64_t x = 1; !stop(); x = x * 6364136223846793005u + 1)
        asm volatile("" : : "r"(x));
}

// Processes that keep up to `count` processors busy, as a build beside the app does, of
// which any number can run at a time, so that the machine's load changes under the pools.
class BusyProcesses {
public:
    explicit BusyProcesses(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0)
                spin([] { return false; });
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t child : m_children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    void keepRunning(std::size_t count)
    {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            ::kill(m_children[i], i < count ? SIGCONT : SIGSTOP);
    }

private:
    std::vector<pid_t> m_children;
};

} // namespace

// The speech and language engines each have a pool, and the app may run both at once
// from several threads on a machine that builds beside it. Busy processes that come and
// go make the pools shrink and grow between (and during) loops; busy threads of our own
// crowd the pools' threads out. Every loop must still cover each item once and return,
// a failing loop must report its error, and none may hang.
TEST(ThreadPool, TwoPoolsUnderChangingLoadCoverEveryLoopAndFinish)
{
    const unsigned processors = std::max(2u, std::thread::hardware_concurrency());
    BusyProcesses busy(processors); // before any thread of ours: the children only spin
    std::atomic<bool> stop{false};
    std::atomic<int> callersLeft{0};

    std::thread watchdog([&] {
        for (int second = 0; second < 300 && callersLeft.load() != -1; ++second)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (callersLeft.load() != -1) {
            std::fprintf(stderr, "thread pools hang: %d callers have not finished\n", callersLeft.load());
            std::abort();
        }
    });
    std::vector<std::thread> crowd;
    for (unsigned i = 0; i < processors / 4 + 1; ++i) {
        crowd.emplace_back([&] { spin([&] { return stop.load(std::memory_order_relaxed); }); });
    }
    std::thread loadChanges([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            busy.keepRunning(random() % (processors + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
        }
        busy.keepRunning(processors);
    });

    {
        ThreadPool speech(0), language(0);
        std::atomic<int> failures{0};
        const auto start = std::chrono::steady_clock::now();
        auto drive = [&](ThreadPool& pool, unsigned seed) {
            std::mt19937 random(seed);
            std::vector<std::atomic<int>> visits(20000);
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
                const std::size_t count = random() % 4 == 0 ? random() % 8 : random() % visits.size();
                const std::size_t grain = std::size_t{1} << (random() % 8);
                const int kind = static_cast<int>(random() % 8); // 0: throws, 1: nested, else plain
                const std::size_t thrower = count > 0 ? random() % count : 0;
                for (std::size_t i = 0; i < count; ++i)
                    visits[i].store(0, std::memory_order_relaxed);
                auto visit = [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) {
                        if (kind == 0 && i == thrower)
                            throw std::runtime_error("chunk failed");
                        visits[i].fetch_add(1, std::memory_order_relaxed);
                    }
                };
                try {
                    pool.parallelFor(
                        count,
                        [&](std::size_t begin, std::size_t end) {
                            if (kind == 1)
                                pool.parallelFor(end - begin, [&](std::size_t b, std::size_t e) { visit(begin + b, begin + e); });
                            else
                                visit(begin, end);
                        },
                        grain);
                    if (kind == 0 && count > 0)
                        ++failures;
                } catch (const std::runtime_error&) {
                    if (kind != 0)
                        ++failures;
                }
                for (std::size_t i = 0; i < count; ++i) {
                    const int seen = visits[i].load(std::memory_order_relaxed);
                    if (seen > 1 || (kind != 0 && seen != 1)) {
                        ++failures;
                        break;
                    }
                }
            }
        };
        std::vector<std::thread> callers;
        callersLeft = 6;
        for (unsigned seed = 0; seed < 6; ++seed) {
            callers.emplace_back([&, seed] {
                drive(seed % 2 == 0 ? speech : language, seed);
                --callersLeft;
            });
        }
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_EQ(failures.load(), 0);
    }
    callersLeft = -1;
    stop = true;
    loadChanges.join();
    for (std::thread& thread : crowd)
        thread.join();
    watchdog.join();
}

// The speech engine's pool and the language model's, busy at once in one process, must
// leave each other processors rather than both take them all: threads of the two that
// share processors wait for each other's time slices at every loop.
TEST(ThreadPool, TwoBusyPoolsInOneProcessShareTheProcessors)
{
    const unsigned processors = std::max(2u, std::thread::hardware_concurrency());
    ThreadPool first(0), second(0);
    // Loops of work that every thread of a pool takes part in, with the threads each ran on.
    auto drive = [&](ThreadPool& pool, std::vector<unsigned>& threadsPerLoop) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            std::mutex mutex;
            std::set<std::thread::id> threads;
            pool.parallelFor(pool.threadCount() * 16, [&](std::size_t, std::size_t) {
                const auto chunkStart = std::chrono::steady_clock::now();
                spin([&] { return std::chrono::steady_clock::now() - chunkStart > std::chrono::microseconds(50); });
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            // The last second only: the pools have settled by then.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
                threadsPerLoop.push_back(static_cast<unsigned>(threads.size()));
        }
    };
    std::vector<unsigned> firstThreads, secondThreads;
    std::thread other([&] { drive(second, secondThreads); });
    drive(first, firstThreads);
    other.join();
    auto median = [](std::vector<unsigned> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0u : values[values.size() / 2];
    };
    EXPECT_LE(median(firstThreads) + median(secondThreads), processors)
        << "threads per loop: " << median(firstThreads) << " and " << median(secondThreads);
}
