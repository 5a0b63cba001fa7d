// Kernels in plain C++ for any processor. The vector type is a small array whose
// element-wise loops the compiler may map onto the baseline SIMD registers.
#include "Half.h"
#include "KernelTable.h"

namespace engine::kernels {

namespace {

struct Simd {
    static constexpr std::size_t kWidth = 8;
    static constexpr std::size_t kRows = 2;
    static constexpr std::size_t kCols = 2;
    struct V {
        float lane[kWidth];
    };

    static V zero() { return V{}; }
    // Weights may be unaligned, so whole vectors are copied in byte-wise.
    static V loadF32(const float* p)
    {
        V v;
        __builtin_memcpy(v.lane, p, sizeof v.lane);
        return v;
    }
    static V loadF16(const std::uint16_t* p)
    {
        std::uint16_t half[kWidth];
        __builtin_memcpy(half, p, sizeof half);
        V v;
        for (std::size_t i = 0; i < kWidth; ++i)
            v.lane[i] = f16ToF32(half[i]);
        return v;
    }
    static V loadBf16(const std::uint16_t* p)
    {
        std::uint16_t half[kWidth];
        __builtin_memcpy(half, p, sizeof half);
        V v;
        for (std::size_t i = 0; i < kWidth; ++i)
            v.lane[i] = bf16ToF32(half[i]);
        return v;
    }
    static float scalarF16(std::uint16_t half) { return f16ToF32(half); }
    static V add(V a, V b)
    {
        for (std::size_t i = 0; i < kWidth; ++i)
            a.lane[i] += b.lane[i];
        return a;
    }
    static V fma(V a, V b, V acc)
    {
        for (std::size_t i = 0; i < kWidth; ++i)
            acc.lane[i] += a.lane[i] * b.lane[i];
        return acc;
    }
    static float sum(V v)
    {
        float total = 0.0f;
        for (std::size_t i = 0; i < kWidth; ++i)
            total += v.lane[i];
        return total;
    }
};

#include "KernelBody.h"

} // namespace

const KernelTable& portableKernels()
{
    return kTable;
}

} // namespace engine::kernels
