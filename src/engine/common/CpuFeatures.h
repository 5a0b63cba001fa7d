#pragma once

namespace engine {

// Instruction-set extensions of the running machine that kernels dispatch on.
// A flag is set only when both the processor and the operating system support it
// (the OS must save the wider registers, checked through XGETBV).
struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vnni = false;
    bool avx512bf16 = false;
};

// Detected once, on first use; safe to call from any thread.
const CpuFeatures& cpuFeatures();

} // namespace engine
