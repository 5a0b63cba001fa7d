#include "HalfF16c.h"

#include <immintrin.h>

namespace engine::f16c {

std::size_t convertF16ToF32(const std::uint16_t* source, float* destination, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(half));
    }
    return i;
}

std::size_t convertF32ToF16(const float* source, std::uint16_t* destination, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), half);
    }
    return i;
}

} // namespace engine::f16c
