#pragma once

#include "Tokenizer.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lm {

struct SamplingParameters {
    float temperature = 0.0f;           // softmax temperature; 0 picks the most likely token
    float topP = 1.0f;                  // nucleus mass kept, in (0, 1]; 1 keeps every token
    float repetitionPenalty = 1.0f;     // divides positive and multiplies negative logits of recent tokens; 1 = off
    size_t repetitionContextSize = 20;  // how many of the latest tokens (prompt included) the penalty looks at
};

// A source of uniform numbers in [0, 1); injected so that tests can fix the draws.
using UniformSource = std::function<double()>;

// A UniformSource from a seeded generator (std::mt19937_64).
UniformSource seededUniformSource(uint64_t seed);

// Lowers the logits of the tokens that appear in `recent` (each token once).
void applyRepetitionPenalty(std::span<float> logits, std::span<const TokenId> recent, float penalty);

// Picks the next token from the logits (modified in place): greedy at temperature 0,
// else softmax at the temperature, restricted to the smallest set of most likely
// tokens whose mass reaches top-p, and one draw from `uniform`.
TokenId sampleToken(std::span<float> logits, const SamplingParameters &parameters, const UniformSource &uniform);

} // namespace lm
