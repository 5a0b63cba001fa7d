/*
 * Builds the reference Whisper log-mel front end. hannWindow, melFilterBank and dftBasis produce
 * its constant tables. MelSpectrogram::compute centres one 400-point frame on every hop,
 * reflecting the edges, and turns each frame into a power spectrum through m_fft. It then projects
 * the spectrum onto the mel filters and takes log10, sharing the frames out over the thread pool.
 * Last, it takes the maximum over all frames of the call, trailing zeros included, and applies the
 * clamp and scaling.
 */
#include "MelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace whisper {

std::vector<float> hannWindow(int n)
{
    std::vector<float> window(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        window[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    return window;
}

namespace {

// Slaney's mel scale: linear below 1 kHz (200/3 Hz per mel), logarithmic above.
constexpr double kLinearHzPerMel = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
constexpr double kLogStartMel = kLogStartHz / kLinearHzPerMel;
// Above 1 kHz, 27 mels span each factor of 6.4 in frequency: hzToMel(6400) = 15 + 27 = 42, where
// 15 = 1000 / (200/3) is kLogStartMel.
const double kLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz)
{
    if (hz < kLogStartHz)
        return hz / kLinearHzPerMel;
    return kLogStartMel + std::log(hz / kLogStartHz) / kLogStep;
}

double melToHz(double mel)
{
    if (mel < kLogStartMel)
        return mel * kLinearHzPerMel;
    return kLogStartHz * std::exp(kLogStep * (mel - kLogStartMel));
}

} // namespace

std::vector<float> melFilterBank(int nMels)
{
    if (nMels < 1)
        throw std::invalid_argument("mel filter count must be positive");
    // nMels + 2 edges are spaced evenly in mel from 0 to the mel of 8 kHz, then converted back to
    // Hz. Filter m uses edges m, m + 1 and m + 2, so neighbouring triangles overlap by half.
    const double maxMel = hzToMel(kSampleRate / 2.0);
    std::vector<double> edges(static_cast<std::size_t>(nMels) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHz(maxMel * static_cast<double>(i) / static_cast<double>(nMels + 1));

    std::vector<float> filters(static_cast<std::size_t>(nMels) * kFrequencyBins);
    for (int m = 0; m < nMels; ++m) {
        const double lower = edges[static_cast<std::size_t>(m)];
        const double centre = edges[static_cast<std::size_t>(m) + 1];
        const double upper = edges[static_cast<std::size_t>(m) + 2];
        // A triangle of height 1 over [lower, upper] has area (upper − lower) / 2 in Hz, so this
        // factor gives each filter unit area.
        const double area = 2.0 / (upper - lower);
        for (int k = 0; k < kFrequencyBins; ++k) {
            // Bin k lies at k · 16000 / 400 = 40k Hz, so the 201 bins run from 0 to 8 kHz.
            const double hz = static_cast<double>(k) * kSampleRate / kFftSize;
            const double rising = (hz - lower) / (centre - lower);
            const double falling = (upper - hz) / (upper - centre);
            const double weight = std::max(0.0, std::min(rising, falling));
            filters[static_cast<std::size_t>(m) * kFrequencyBins + static_cast<std::size_t>(k)] =
                static_cast<float>(weight * area);
        }
    }
    return filters;
}

std::vector<float> dftBasis()
{
    std::vector<float> basis(2 * static_cast<std::size_t>(kFrequencyBins) * kFftSize);
    for (int k = 0; k < kFrequencyBins; ++k) {
        for (int n = 0; n < kFftSize; ++n) {
            // Reducing k · n modulo kFftSize before scaling keeps the angle inside one turn.
            const double angle = 2.0 * std::numbers::pi * ((static_cast<long long>(k) * n) % kFftSize) / kFftSize;
            basis[static_cast<std::size_t>(k) * kFftSize + static_cast<std::size_t>(n)] = static_cast<float>(std::cos(angle));
            basis[(static_cast<std::size_t>(kFrequencyBins) + static_cast<std::size_t>(k)) * kFftSize + static_cast<std::size_t>(n)] =
                static_cast<float>(-std::sin(angle));
        }
    }
    return basis;
}

MelSpectrogram::MelSpectrogram(std::vector<float> window, std::vector<float> filters, int nMels)
    : m_fft(kFftSize)
    , m_window(std::move(window))
    , m_filters(std::move(filters))
    , m_melCount(nMels)
{
    if (m_window.size() != kFftSize || nMels < 1
        || m_filters.size() != static_cast<std::size_t>(nMels) * kFrequencyBins)
        throw std::invalid_argument("mel front end: window or filter bank has the wrong size");
}

std::vector<float> MelSpectrogram::compute(std::span<const float> samples, std::size_t trailingZeros,
                                           engine::ThreadPool& pool, std::size_t& frames) const
{
    const std::size_t total = samples.size() + trailingZeros;
    frames = total / kHopLength;
    const std::size_t mels = static_cast<std::size_t>(m_melCount);
    std::vector<float> out(mels * frames);
    if (frames == 0)
        return out;

    // Sample i of the padded signal, with the half-frame margins reflected.
    const auto sampleAt = [&](long long i) -> float {
        const long long n = static_cast<long long>(total);
        // Reflection leaves out the edge sample: index −3 reads sample 3, and with n = 1000 index
        // 1002 reads 2 · 999 − 1002 = 996. n counts the trailing zeros, so the end reflects zeros
        // when any are given.
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
        if (i < 0 || i >= n)
            return 0.0f; // shorter than half a frame: nothing to reflect
        return static_cast<std::size_t>(i) < samples.size() ? samples[static_cast<std::size_t>(i)] : 0.0f;
    };

    auto work = [&](std::size_t firstFrame, std::size_t endFrame) {
        // Each chunk of frames has its own buffers, and frame f writes only column f of out, so no
        // two threads write the same value.
        std::vector<std::complex<float>> frame(kFftSize), spectrum(kFftSize), scratch;
        std::vector<float> power(kFrequencyBins);
        for (std::size_t f = firstFrame; f < endFrame; ++f) {
            // Frame f is centred on sample f · 160: frame 0 covers −200 .. 199, with its first
            // half reflected.
            const long long begin = static_cast<long long>(f) * kHopLength - kFftSize / 2;
            for (int n = 0; n < kFftSize; ++n)
                frame[static_cast<std::size_t>(n)] = sampleAt(begin + n) * m_window[static_cast<std::size_t>(n)];
            m_fft.transform(frame, spectrum, scratch);
            for (int k = 0; k < kFrequencyBins; ++k)
                power[static_cast<std::size_t>(k)] = std::norm(spectrum[static_cast<std::size_t>(k)]);
            for (std::size_t m = 0; m < mels; ++m) {
                const float* filter = m_filters.data() + m * kFrequencyBins;
                float sum = 0.0f;
                for (int k = 0; k < kFrequencyBins; ++k)
                    sum += filter[k] * power[static_cast<std::size_t>(k)];
                // The 1e-10 floor keeps silence at −10 instead of −infinity.
                out[m * frames + f] = std::log10(std::max(sum, 1e-10f));
            }
        }
    };

    pool.parallelFor(frames, work, 64);

    // With a maximum of 2.0, every value below −6.0 becomes −6.0 and maps to −0.5, while the
    // maximum maps to 1.5.
    const float ceiling = *std::max_element(out.begin(), out.end());
    for (float& value : out)
        value = (std::max(value, ceiling - 8.0f) + 4.0f) / 4.0f;
    return out;
}

} // namespace whisper
