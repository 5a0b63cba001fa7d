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
    static V loadF32(const float* p)
    {
        V v;
        for (std::size_t i = 0; i < kWidth; ++i)
            v.lane[i] = p[i];
        return v;
    }
    static V loadF16(const std::uint16_t* p)
    {
        V v;
        for (std::size_t i = 0; i < kWidth; ++i)
            v.lane[i] = f16ToF32(p[i]);
        return v;
    }
    static V loadBf16(const std::uint16_t* p)
    {
        V v;
        for (std::size_t i = 0; i < kWidth; ++i)
            v.lane[i] = bf16ToF32(p[i]);
        return v;
    }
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
