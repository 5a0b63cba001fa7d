#include "Half.h"

#include "CpuFeatures.h"
#include "HalfF16c.h"

#include <bit>
#include <cmath>

namespace engine {

float f16ToF32(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa x 2^-24, exact in f32.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1f) {
        const std::uint32_t quiet = mantissa ? 0x00400000u : 0u;
        return std::bit_cast<float>(sign | 0x7f800000u | quiet | (mantissa << 13));
    }
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

std::uint16_t f32ToF16(float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    bits &= 0x7fffffffu;
    if (bits > 0x7f800000u) // NaN: keep the top of the payload, force it quiet
        return static_cast<std::uint16_t>(sign | 0x7e00u | ((bits >> 13) & 0x3ffu));
    if (bits >= 0x477ff000u) // 65520 and above round to infinity
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (bits < 0x38800000u) {
        // Below the smallest normal half (2^-14): scale so that one unit is 2^-24 and
        // round to an integer, ties to even (the default rounding mode).
        const float scaled = std::bit_cast<float>(bits) * 0x1p24f;
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)));
    }
    // Normal: rebias the exponent and round the 13 dropped mantissa bits to even.
    const std::uint32_t rounded = bits + 0xfffu + ((bits >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | ((rounded - (112u << 23)) >> 13));
}

float bf16ToF32(std::uint16_t half)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(half) << 16);
}

std::uint16_t f32ToBf16(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return static_cast<std::uint16_t>((bits >> 16) | 0x40u);
    return static_cast<std::uint16_t>((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
}

void convertF16ToF32(const std::uint16_t* source, float* destination, std::size_t count)
{
    std::size_t done = 0;
    if (cpuFeatures().f16c)
        done = f16c::convertF16ToF32(source, destination, count);
    for (std::size_t i = done; i < count; ++i)
        destination[i] = f16ToF32(source[i]);
}

void convertF32ToF16(const float* source, std::uint16_t* destination, std::size_t count)
{
    std::size_t done = 0;
    if (cpuFeatures().f16c)
        done = f16c::convertF32ToF16(source, destination, count);
    for (std::size_t i = done; i < count; ++i)
        destination[i] = f32ToF16(source[i]);
}

void convertBf16ToF32(const std::uint16_t* source, float* destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = bf16ToF32(source[i]);
}

void convertF32ToBf16(const float* source, std::uint16_t* destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = f32ToBf16(source[i]);
}

} // namespace engine
