#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Conversions between 32-bit floats and the two 16-bit float formats of model files:
// IEEE half precision (f16) and bfloat16 (bf16), both held as raw 16-bit patterns.
// Narrowing rounds to nearest, ties to even; infinities, NaNs (kept quiet, sign
// kept) and subnormals convert exactly as IEEE 754 says. Values too large for f16
// become infinity.

float f16ToF32(std::uint16_t half);
std::uint16_t f32ToF16(float value);
float bf16ToF32(std::uint16_t half);
std::uint16_t f32ToBf16(float value);

// Row conversions of `count` values, with F16C instructions when the processor has
// them (the results are identical to the scalar ones). Source and destination must
// not overlap; neither needs any alignment.
void convertF16ToF32(const std::uint16_t* source, float* destination, std::size_t count);
void convertF32ToF16(const float* source, std::uint16_t* destination, std::size_t count);
void convertBf16ToF32(const std::uint16_t* source, float* destination, std::size_t count);
void convertF32ToBf16(const float* source, std::uint16_t* destination, std::size_t count);

} // namespace engine
