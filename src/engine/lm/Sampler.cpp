/*
 * Turns logits into a next-token choice: an optional penalty on recently seen tokens, then either
 * the largest logit (temperature 0 or less) or a temperature softmax cut to a top-p nucleus and
 * sampled with one draw from a seeded or injected uniform source.
 */
#include "Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <unordered_set>

namespace lm {

UniformSource seededUniformSource(uint64_t seed)
{
    // Held by shared_ptr so every copy of the returned function advances one generator.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

void applyRepetitionPenalty(std::span<float> logits, std::span<const TokenId> recent, float penalty)
{
    if (penalty == 1.0f)
        return;
    std::unordered_set<TokenId> seen;
    for (TokenId id : recent) {
        // A repeated id fails the insert, so each token is penalized once.
        if (id < 0 || static_cast<size_t>(id) >= logits.size() || !seen.insert(id).second)
            continue;
        float &logit = logits[static_cast<size_t>(id)];
        // With penalty 1.5, logit 3 becomes 2 and −3 becomes −4.5.
        logit = logit > 0 ? logit / penalty : logit * penalty;
    }
}

TokenId sampleToken(std::span<float> logits, const SamplingParameters &parameters, const UniformSource &uniform)
{
    if (logits.empty())
        return 0;
    if (parameters.temperature <= 0.0f)
        return static_cast<TokenId>(std::max_element(logits.begin(), logits.end()) - logits.begin());

    // Softmax at the temperature, in double so that large vocabularies keep their mass.
    float maxLogit = *std::max_element(logits.begin(), logits.end());
    std::vector<double> probs(logits.size());
    double total = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
        probs[i] = std::exp(double(logits[i] - maxLogit) / parameters.temperature);
        total += probs[i];
    }
    for (double &p : probs)
        p /= total;

    std::vector<TokenId> order(logits.size());
    std::iota(order.begin(), order.end(), 0);
    size_t kept = order.size();
    if (parameters.topP > 0.0f && parameters.topP < 1.0f) {
        std::sort(order.begin(), order.end(), [&](TokenId a, TokenId b) { return probs[size_t(a)] > probs[size_t(b)]; });
        double mass = 0;
        kept = 0;
        // Keeps the token that makes mass reach topP: probabilities 0.5, 0.3, 0.2 with topP 0.6
        // keep two.
        while (kept < order.size() && mass < parameters.topP)
            mass += probs[size_t(order[kept++])];
    }

    double keptMass = 0;
    for (size_t i = 0; i < kept; ++i)
        keptMass += probs[size_t(order[i])];
    // Scaling the draw by the kept mass samples the nucleus without renormalizing.
    double target = uniform() * keptMass;
    double running = 0;
    for (size_t i = 0; i < kept; ++i) {
        running += probs[size_t(order[i])];
        if (target < running)
            return order[i];
    }
    // Reached only when rounding leaves target at or above the final running sum.
    return order[kept - 1];
}

} // namespace lm
