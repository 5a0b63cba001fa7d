// Quantized kernels in plain C++ for any processor.
#include "QuantizedKernelTable.h"

#include "common/Half.h"

#include <cmath>
#include <cstring>

namespace lm::kernels {

namespace {

// Here V is a single float, so the body's loops over vectors run one lane at a time. kTokens and
// the multiply constants only set how the body blocks its work.
struct Simd {
    using V = float;
    static constexpr std::size_t kWidth = 1;
    static constexpr std::size_t kTokens = 4;
    static constexpr std::size_t kMultiplyRows = 4;
    static constexpr std::size_t kMultiplyVectors = 4;

    static V zero() { return 0.0f; }
    static V loadF32(const float *p) { return *p; }
    static V loadF16(const std::uint16_t *p) { return engine::f16ToF32(*p); }
    static void store(float *p, V v) { *p = v; }
    static V broadcast(float v) { return v; }
    // Multiplies and then adds, rounding twice, whereas the vector tables use fused instructions
    // that round once. Results can therefore differ in the last bits.
    static V fma(V a, V b, V acc) { return a * b + acc; }
    static V fms(V a, V b, V c) { return a * b - c; }
    static V add(V a, V b) { return a + b; }
    static V max(V a, V b) { return a > b ? a : b; }
    // A single lane is already its own maximum and its own sum.
    static float reduceMax(V v) { return v; }
    // Calls std::exp with no clamp, so results can overflow to infinity or fall into subnormals
    // where the vector versions clamp.
    static V exp(V x) { return std::exp(x); }
    static float sum(V v) { return v; }
    static float f16(std::uint16_t bits) { return engine::f16ToF32(bits); }
    static float bf16(std::uint16_t bits)
    {
        const std::uint32_t wide = std::uint32_t(bits) << 16;
        float value;
        std::memcpy(&value, &wide, 4);
        return value;
    }

    // Fills the 32 floats at q in the vector order: q[0..15] receive the low nibbles of bytes
    // 0..15, and q[16..31] receive their high nibbles.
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

// Returns the table built by the included body for the scalar Simd.
const QuantizedKernelTable &portableQuantizedKernels()
{
    return kTable;
}

} // namespace lm::kernels
