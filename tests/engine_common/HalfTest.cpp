#include "common/Half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace engine;

namespace {

bool isF16Nan(std::uint16_t half)
{
    return (half & 0x7c00u) == 0x7c00u && (half & 0x3ffu) != 0;
}

} // namespace

TEST(Half, EveryF16SurvivesTheRoundTripThroughF32)
{
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const auto half = static_cast<std::uint16_t>(bits);
        const float value = f16ToF32(half);
        if (isF16Nan(half)) {
            EXPECT_TRUE(std::isnan(value)) << std::hex << bits;
            EXPECT_TRUE(isF16Nan(f32ToF16(value))) << std::hex << bits;
            EXPECT_EQ(std::signbit(value), (bits & 0x8000u) != 0);
        } else {
            ASSERT_EQ(f32ToF16(value), half) << std::hex << bits;
        }
    }
}

TEST(Half, F16ValuesAndRounding)
{
    struct Case {
        float value;
        std::uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7bff},                  // largest finite half
        {65519.99f, 0x7bff},                 // just below the halfway point to infinity
        {65520.0f, 0x7c00},                  // halfway rounds to even: infinity
        {1e10f, 0x7c00},
        {-std::numeric_limits<float>::infinity(), 0xfc00},
        {0x1p-14f, 0x0400},                  // smallest normal
        {0x1p-24f, 0x0001},                  // smallest subnormal
        {0x1p-25f, 0x0000},                  // halfway to the smallest subnormal: even is zero
        {0x1.8p-25f, 0x0001},                // above halfway
        {0x1.8p-24f, 0x0002},                // 1.5 units: ties to even
        {0x1.ffcp-15f, 0x0400},              // rounds up from subnormal into the smallest normal
        {1.0f + 0x1p-11f, 0x3c00},           // halfway between 1 and the next half: even
        {1.0f + 0x1.8p-11f, 0x3c01},
        {1.0f + 3 * 0x1p-11f, 0x3c02},       // halfway with an odd neighbour below: up
        {2047.5f, 0x6800},                   // ties to the even neighbour above
        {2046.5f, 0x67fe},                   // and below
        {2048.5f, 0x6800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f32ToF16(c.value), c.half) << c.value;
    EXPECT_TRUE(isF16Nan(f32ToF16(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(isF16Nan(f32ToF16(std::bit_cast<float>(0x7f800001u)))); // payload only in low bits
    EXPECT_EQ(f16ToF32(0x0001), 0x1p-24f);
    EXPECT_EQ(f16ToF32(0x83ff), -0x1.ff8p-15f);
}

TEST(Half, Bf16ValuesAndRounding)
{
    struct Case {
        std::uint32_t floatBits;
        std::uint16_t bf16;
    };
    const Case cases[] = {
        {0x3f800000, 0x3f80}, // 1
        {0x3f808000, 0x3f80}, // halfway, even below
        {0x3f818000, 0x3f82}, // halfway, odd below: up
        {0x3f808001, 0x3f81},
        {0x7f7fffff, 0x7f80}, // largest float rounds to infinity
        {0xff800000, 0xff80},
        {0x00000001, 0x0000}, // tiny subnormal rounds to zero
        {0x80008000, 0x8000}, // negative, halfway, even below
    };
    for (const Case& c : cases)
        EXPECT_EQ(f32ToBf16(std::bit_cast<float>(c.floatBits)), c.bf16) << std::hex << c.floatBits;
    const std::uint16_t nan = f32ToBf16(std::bit_cast<float>(0x7f800001u));
    EXPECT_TRUE(std::isnan(bf16ToF32(nan)));

    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const float value = bf16ToF32(static_cast<std::uint16_t>(bits));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), bits << 16);
        if (!std::isnan(value)) {
            ASSERT_EQ(f32ToBf16(value), bits);
        }
    }
}

TEST(Half, RowConversionsMatchScalarForEveryLength)
{
    std::mt19937 random(7);
    std::vector<float> floats;
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits)
        floats.push_back(f16ToF32(static_cast<std::uint16_t>(bits)));
    // Random float patterns exercise the narrowing's rounding, specials included.
    for (int i = 0; i < 100000; ++i)
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));

    std::vector<std::uint16_t> halves(floats.size());
    std::vector<float> widened(floats.size());
    convertF32ToF16(floats.data(), halves.data(), floats.size());
    convertF16ToF32(halves.data(), widened.data(), halves.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const std::uint16_t expected = f32ToF16(floats[i]);
        if (isF16Nan(expected)) {
            ASSERT_TRUE(isF16Nan(halves[i])) << i;
            continue;
        }
        ASSERT_EQ(halves[i], expected) << std::hex << std::bit_cast<std::uint32_t>(floats[i]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(widened[i]), std::bit_cast<std::uint32_t>(f16ToF32(expected)));
    }

    // Lengths around the vector width leave tails for the scalar code.
    for (std::size_t length = 0; length <= 19; ++length) {
        std::vector<std::uint16_t> out(length + 1, 0xabcd);
        std::vector<float> back(length + 1, -1.0f);
        std::vector<std::uint16_t> bf(length + 1, 0xabcd);
        convertF32ToF16(floats.data() + 1000, out.data(), length);
        convertF16ToF32(out.data(), back.data(), length);
        convertF32ToBf16(floats.data() + 1000, bf.data(), length);
        for (std::size_t i = 0; i < length; ++i) {
            EXPECT_EQ(out[i], f32ToF16(floats[1000 + i]));
            EXPECT_EQ(back[i], f16ToF32(out[i]));
            EXPECT_EQ(bf[i], f32ToBf16(floats[1000 + i]));
        }
        EXPECT_EQ(out[length], 0xabcd) << "wrote past the end";
        EXPECT_EQ(back[length], -1.0f) << "wrote past the end";
        EXPECT_EQ(bf[length], 0xabcd) << "wrote past the end";
    }
}
