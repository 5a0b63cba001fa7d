#include "Sampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lm;

namespace {

// Logits whose softmax at temperature 1 is exactly `probabilities`.
std::vector<float> logitsOf(std::vector<double> probabilities)
{
    std::vector<float> logits;
    for (double p : probabilities)
        logits.push_back(float(std::log(p)));
    return logits;
}

TokenId draw(std::vector<double> probabilities, SamplingParameters parameters, double u)
{
    auto logits = logitsOf(probabilities);
    return sampleToken(logits, parameters, [u] { return u; });
}

} // namespace

TEST(Sampler, GreedyAtTemperatureZero)
{
    std::vector<float> logits = {0.1f, 2.5f, -1.0f, 2.4f};
    EXPECT_EQ(sampleToken(logits, {}, [] { return 0.99; }), 1);
}

TEST(Sampler, DrawsByCumulativeProbability)
{
    SamplingParameters t1{1.0f, 1.0f, 1.0f, 0};
    // p = 0.5, 0.3, 0.2: cumulative 0.5, 0.8, 1.0.
    const std::pair<double, TokenId> table[] = {{0.0, 0}, {0.49, 0}, {0.51, 1}, {0.79, 1}, {0.81, 2}, {0.999, 2}};
    for (auto [u, expected] : table)
        EXPECT_EQ(draw({0.5, 0.3, 0.2}, t1, u), expected) << u;
}

TEST(Sampler, TemperatureSharpens)
{
    // At 0.5 the probabilities go as p²: 0.25, 0.09, 0.04 over 0.38, cumulative 0.658, 0.895.
    SamplingParameters t05{0.5f, 1.0f, 1.0f, 0};
    const std::pair<double, TokenId> table[] = {{0.65, 0}, {0.66, 1}, {0.89, 1}, {0.90, 2}};
    for (auto [u, expected] : table)
        EXPECT_EQ(draw({0.5, 0.3, 0.2}, t05, u), expected) << u;
}

TEST(Sampler, TopPKeepsTheSmallestSetReachingTheMass)
{
    // Top-p 0.7 over 0.2, 0.5, 0.3 keeps tokens 1 and 2 (0.5 + 0.3 = 0.8), renormalized
    // to 0.625 and 0.375; token 0 is never drawn.
    SamplingParameters nucleus{1.0f, 0.7f, 1.0f, 0};
    const std::pair<double, TokenId> table[] = {{0.0, 1}, {0.62, 1}, {0.63, 2}, {0.999, 2}};
    for (auto [u, expected] : table)
        EXPECT_EQ(draw({0.2, 0.5, 0.3}, nucleus, u), expected) << u;
}

TEST(Sampler, RepetitionPenaltyDividesPositiveAndMultipliesNegativeLogits)
{
    std::vector<float> logits = {2.0f, -1.0f, 0.5f, 3.0f};
    const std::vector<TokenId> recent = {0, 1, 0, 99, -3};
    applyRepetitionPenalty(logits, recent, 2.0f);
    EXPECT_EQ(logits, (std::vector<float>{1.0f, -2.0f, 0.5f, 3.0f}));
}

TEST(Sampler, SeededSourceIsRepeatable)
{
    auto a = seededUniformSource(5), b = seededUniformSource(5);
    for (int i = 0; i < 10; ++i) {
        double x = a();
        EXPECT_EQ(x, b());
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
}
