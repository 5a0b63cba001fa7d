#pragma once

#include <cstddef>
#include <cstdint>

// F16C row conversions, compiled for processors with F16C and AVX; call only when
// cpuFeatures().f16c is set. Each converts the largest multiple of 8 values and
// returns how many it converted; the caller converts the rest.
namespace engine::f16c {

std::size_t convertF16ToF32(const std::uint16_t* source, float* destination, std::size_t count);
std::size_t convertF32ToF16(const float* source, std::uint16_t* destination, std::size_t count);

} // namespace engine::f16c
