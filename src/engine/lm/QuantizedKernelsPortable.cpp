// Quantized kernels in plain C++ for any processor.
#include "QuantizedKernelTable.h"

namespace lm::kernels {

namespace {

struct Simd {
    using V = float;
    static constexpr std::size_t kWidth = 1;
    static constexpr std::size_t kTokens = 4;

    static V zero() { return 0.0f; }
    static V loadF32(const float *p) { return *p; }
    static V broadcast(float v) { return v; }
    static V fma(V a, V b, V acc) { return a * b + acc; }
    static float sum(V v) { return v; }
    static void unpack32(const std::byte *p, V *q)
    {
        for (std::size_t k = 0; k < 16; ++k) {
            const auto byte = static_cast<unsigned>(p[k]);
            q[k] = static_cast<float>(byte & 0x0Fu);
            q[16 + k] = static_cast<float>(byte >> 4);
        }
    }
};

#include "QuantizedKernelBody.h"

} // namespace

const QuantizedKernelTable &portableQuantizedKernels()
{
    return kTable;
}

} // namespace lm::kernels
