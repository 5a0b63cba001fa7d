#include "common/CpuFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The kernel reports the processor flags it enabled in /proc/cpuinfo; the detection
// must agree with it.
TEST(CpuFeatures, AgreesWithTheKernel)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo)
        GTEST_SKIP() << "no /proc/cpuinfo";
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;)
                flags.insert(word);
            break;
        }
    }
    if (flags.empty())
        GTEST_SKIP() << "no flags line (not an x86 processor)";

    const engine::CpuFeatures& features = engine::cpuFeatures();
    EXPECT_EQ(features.avx2, flags.contains("avx2"));
    EXPECT_EQ(features.fma, flags.contains("fma"));
    EXPECT_EQ(features.f16c, flags.contains("f16c"));
    EXPECT_EQ(features.avx512f, flags.contains("avx512f"));
    EXPECT_EQ(features.avx512bw, flags.contains("avx512bw"));
    EXPECT_EQ(features.avx512vl, flags.contains("avx512vl"));
    EXPECT_EQ(features.avx512vnni, flags.contains("avx512_vnni"));
    EXPECT_EQ(features.avx512bf16, flags.contains("avx512_bf16"));
}
