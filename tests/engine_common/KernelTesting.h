#pragma once

#include "common/Kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

// What the engines' kernel tests share.
namespace enginetest {

// ||actual - expected|| / ||expected|| over all outputs.
inline double normalisedError(const std::vector<float>& actual, const std::vector<double>& expected)
{
    double difference = 0.0;
    double norm = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference += (actual[i] - expected[i]) * (actual[i] - expected[i]);
        norm += expected[i] * expected[i];
    }
    return std::sqrt(difference / std::max(norm, 1e-300));
}

// Every kernel level this processor runs, portable first.
inline std::vector<engine::KernelLevel> availableLevels()
{
    std::vector<engine::KernelLevel> levels;
    for (auto level : {engine::KernelLevel::Portable, engine::KernelLevel::Avx2, engine::KernelLevel::Avx512,
                       engine::KernelLevel::Avx512Vnni})
        if (engine::kernelLevelAvailable(level))
            levels.push_back(level);
    return levels;
}

} // namespace enginetest
