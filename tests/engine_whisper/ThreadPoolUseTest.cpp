// The decoder runs a hundred short parallel loops per token on the shared pool; loops
// that follow each other closely must neither hang nor lose or repeat work.
#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(ThreadPoolUse, ShortLoopsBackToBackCoverEachItemOnce)
{
    engine::ThreadPool pool(2);
    for (int round = 0; round < 50000; ++round) {
        const std::size_t count = 2 + static_cast<std::size_t>(round % 7);
        std::atomic<std::size_t> covered{0};
        pool.parallelFor(count, [&](std::size_t begin, std::size_t end) { covered += end - begin; });
        ASSERT_EQ(covered.load(), count) << "round " << round;
    }
}
