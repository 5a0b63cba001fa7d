/*
 * Checks the audio front end against direct double-precision references: the Fft against an O(n²)
 * DFT, the mel filter bank's triangle areas, and the full log-mel spectrogram against naiveLogMel.
 * It also checks the spectrogram's floor on silent or too-short input and the layout of the DFT
 * basis table. Because the references run in double, only the engine's float rounding shows up as
 * error.
 */
#include "whisper/Fft.h"
#include "whisper/MelSpectrogram.h"

#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace {

// Direct O(n²) DFT. Reducing k·j modulo n before forming the angle keeps it within one turn, so
// large products lose no precision in the cosine and sine.
std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<float>>& in)
{
    const std::size_t n = in.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j)
            out[k] += std::complex<double>(in[j]) * std::polar(1.0, -2.0 * std::numbers::pi * double((k * j) % n) / double(n));
    }
    return out;
}

// The reference front end written out directly in double precision.
std::vector<double> naiveLogMel(const std::vector<float>& samples, std::size_t trailingZeros, const std::vector<float>& filters, int mels)
{
    std::vector<double> signal(samples.begin(), samples.end());
    signal.resize(samples.size() + trailingZeros, 0.0);
    const long long n = static_cast<long long>(signal.size());
    // One frame per hop of the padded signal, by truncating division, so a remainder shorter than
    // a hop adds no frame.
    const std::size_t frames = signal.size() / whisper::kHopLength;
    std::vector<double> out(static_cast<std::size_t>(mels) * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<double> power(whisper::kFrequencyBins);
        for (int k = 0; k < whisper::kFrequencyBins; ++k) {
            std::complex<double> sum;
            for (int j = 0; j < whisper::kFftSize; ++j) {
                // Frames are centred: frame f starts reading at f·hop − kFftSize/2, so the reads
                // run off both ends of the signal.
                long long i = static_cast<long long>(f) * whisper::kHopLength - whisper::kFftSize / 2 + j;
                // Reflection without repeating the edge sample: index −3 reads 3 and, for n = 10,
                // index 10 reads 8. A single reflection holds only while the overhang is shorter
                // than the signal.
                i = i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i);
                // Periodic Hann window, with kFftSize rather than kFftSize − 1 in the denominator.
                const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / whisper::kFftSize);
                sum += signal[static_cast<std::size_t>(i)] * window * std::polar(1.0, -2 * std::numbers::pi * k * j / whisper::kFftSize);
            }
            power[static_cast<std::size_t>(k)] = std::norm(sum);
        }
        for (int m = 0; m < mels; ++m) {
            double e = 0;
            for (int k = 0; k < whisper::kFrequencyBins; ++k)
                e += filters[static_cast<std::size_t>(m * whisper::kFrequencyBins + k)] * power[static_cast<std::size_t>(k)];
            // Mel energy goes to log10, floored at 1e-10 so that silence gives −10 rather than −∞.
            out[static_cast<std::size_t>(m) * frames + f] = std::log10(std::max(e, 1e-10));
        }
    }
    // Values are clamped to 8 log10 units below the loudest one anywhere, then mapped by (v + 4) /
    // 4, so a top value of 2 maps to 1.5 and anything at or below −6 maps to −0.5.
    const double top = *std::max_element(out.begin(), out.end());
    for (double& v : out)
        v = (std::max(v, top - 8.0) + 4.0) / 4.0;
    return out;
}

} // namespace

TEST(Fft, MatchesNaiveDftForMixedRadixSizes)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    // Covers the trivial size, primes, a prime square and composite sizes, each against the same
    // reference.
    for (int size : {1, 2, 3, 7, 16, 49, 100, 400}) {
        std::vector<std::complex<float>> in(static_cast<std::size_t>(size)), out(in.size()), scratch;
        for (auto& v : in)
            v = {normal(random), normal(random)};
        whisper::Fft(size).transform(in, out, scratch);
        const auto expected = naiveDft(in);
        double error = 0, norm = 0;
        for (std::size_t k = 0; k < in.size(); ++k) {
            error += std::norm(std::complex<double>(out[k]) - expected[k]);
            norm += std::norm(expected[k]);
        }
        EXPECT_LT(std::sqrt(error / norm), 1e-6) << "size " << size; // float rounding only
    }
}

TEST(MelFilterBank, TrianglesHaveUnitAreaOnTheSlaneyScale)
{
    for (int mels : {80, 128}) {
        const std::vector<float> filters = whisper::melFilterBank(mels);
        ASSERT_EQ(filters.size(), static_cast<std::size_t>(mels) * whisper::kFrequencyBins);
        for (int m = 0; m < mels; ++m) {
            // Row m of the bank occupies kFrequencyBins consecutive floats.
            const float* row = filters.data() + m * whisper::kFrequencyBins;
            double sum = 0;
            int nonZero = 0;
            for (int k = 0; k < whisper::kFrequencyBins; ++k) {
                EXPECT_GE(row[k], 0.0f);
                sum += row[k];
                nonZero += row[k] > 0;
            }
            // Every filter covers at least one bin. Narrow ones are left out of the area check
            // below, since a few samples of a triangle need not sum to its area.
            EXPECT_GT(nonZero, 0) << "filter " << m;
            // Summed over 40 Hz bins, a wide triangle of unit area sums to 1/40.
            if (nonZero > 10) {
                EXPECT_NEAR(sum * 40.0, 1.0, 0.03) << mels << " mels, filter " << m;
            }
        }
    }
}

TEST(MelSpectrogram, MatchesDoublePrecisionReference)
{
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // One second plus 37 samples of a 440 Hz tone with noise, so the length is not a whole number
    // of hops.
    std::vector<float> samples(16000 + 37);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(i) / 16000.0f) + noise(random);

    engine::ThreadPool pool(3);
    for (int mels : {80, 128}) {
        const std::vector<float> filters = whisper::melFilterBank(mels);
        const whisper::MelSpectrogram front(whisper::hannWindow(whisper::kFftSize), filters, mels);
        std::size_t frames = 0;
        // 8000 trailing zeros are appended before framing, and frames receives the frame count.
        const std::vector<float> features = front.compute(samples, 8000, pool, frames);
        const std::vector<double> expected = naiveLogMel(samples, 8000, filters, mels);
        ASSERT_EQ(frames, (samples.size() + 8000) / whisper::kHopLength);
        ASSERT_EQ(features.size(), expected.size());
        double worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(features[i] - expected[i]));
        EXPECT_LT(worst, 1e-4) << mels << " mels"; // log10 units ÷ 4
    }
}

TEST(MelSpectrogram, SilenceAndTinyInputsGiveTheFloor)
{
    engine::ThreadPool pool(1);
    const whisper::MelSpectrogram front(whisper::hannWindow(whisper::kFftSize), whisper::melFilterBank(80), 80);
    std::size_t frames = 0;
    const auto silent = front.compute({}, 1600, pool, frames);
    // 1600 padding zeros give 10 frames, so a hop is 160 samples. Every value sits at the floor:
    // log10(1e-10) = −10, the clamp leaves it there, and (−10 + 4) / 4 = −1.5.
    EXPECT_EQ(frames, 10u);
    for (float v : silent)
        EXPECT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f);
    const std::vector<float> one = {0.5f};
    // A single sample with no padding is shorter than a hop, so the result has no frames and is
    // empty.
    EXPECT_TRUE(front.compute(one, 0, pool, frames).empty());
    EXPECT_EQ(frames, 0u);
}

TEST(DftBasis, RowsAreCosinesAndNegatedSines)
{
    const std::vector<float> basis = whisper::dftBasis();
    // kFrequencyBins cosine rows are followed by as many negated-sine rows, each kFftSize long;
    // entry k, n is cos or −sin of 2πkn / 400.
    ASSERT_EQ(basis.size(), 2u * whisper::kFrequencyBins * whisper::kFftSize);
    const int k = 3, n = 17;
    EXPECT_NEAR(basis[k * whisper::kFftSize + n], std::cos(2 * std::numbers::pi * k * n / 400.0), 1e-6);
    EXPECT_NEAR(basis[(whisper::kFrequencyBins + k) * whisper::kFftSize + n], -std::sin(2 * std::numbers::pi * k * n / 400.0), 1e-6);
}
