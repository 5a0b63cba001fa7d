#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace engine {

namespace {

#if defined(__x86_64__) || defined(__i386__)

bool bit(unsigned value, int index)
{
    return (value >> index) & 1u;
}

// The OS-enabled register state (XCR0).
unsigned long long enabledRegisterState()
{
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

CpuFeatures detect()
{
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    const bool osSavesRegisters = bit(ecx, 27);
    const bool avx = bit(ecx, 28);
    if (!osSavesRegisters || !avx)
        return features;

    const unsigned long long state = enabledRegisterState();
    const bool ymmEnabled = (state & 0x6) == 0x6; // SSE and AVX state
    const bool zmmEnabled = ymmEnabled && (state & 0xe0) == 0xe0; // opmask, upper ZMM, ZMM16-31
    if (!ymmEnabled)
        return features;
    features.fma = bit(ecx, 12);
    features.f16c = bit(ecx, 29);

    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 7)
        return features;
    unsigned leaf7MaxSub = 0;
    __cpuid_count(7, 0, leaf7MaxSub, ebx, ecx, edx);
    features.avx2 = bit(ebx, 5);
    if (zmmEnabled) {
        features.avx512f = bit(ebx, 16);
        features.avx512bw = bit(ebx, 30);
        features.avx512vl = bit(ebx, 31);
        features.avx512vnni = bit(ecx, 11);
        if (leaf7MaxSub >= 1) {
            unsigned eax1 = 0;
            __cpuid_count(7, 1, eax1, ebx, ecx, edx);
            features.avx512bf16 = bit(eax1, 5);
        }
    }
    return features;
}

#else

CpuFeatures detect()
{
    return {};
}

#endif

} // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = detect();
    return features;
}

} // namespace engine
