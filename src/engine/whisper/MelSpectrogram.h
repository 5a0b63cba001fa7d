#pragma once

#include "Fft.h"

#include "common/ThreadPool.h"

#include <span>
#include <vector>

namespace whisper {

// The front end's fixed framing: 16 kHz audio, 400-point frames every 160 samples,
// 30-second windows of 3000 frames (the values every Whisper model was trained with).
inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kHopLength = 160;
inline constexpr int kFrequencyBins = kFftSize / 2 + 1;
inline constexpr int kWindowSamples = 30 * kSampleRate;
inline constexpr int kWindowFrames = kWindowSamples / kHopLength;
inline constexpr double kSecondsPerFrame = double(kHopLength) / kSampleRate;

// Periodic Hann window of n points.
std::vector<float> hannWindow(int n);

// Mel filter bank [nMels × kFrequencyBins], row-major: triangular filters on the Slaney
// mel scale between 0 Hz and 8 kHz, each scaled to unit area (Slaney normalisation).
std::vector<float> melFilterBank(int nMels);

// Real DFT basis [2 × kFrequencyBins × kFftSize]: the cosine rows, then the (negated)
// sine rows, so that basis · frame gives the real and imaginary parts.
std::vector<float> dftBasis();

// Log-mel spectrogram of the reference Whisper front end: frames centred on every hop
// with reflected edges, power spectrum, mel projection, log10 clamped at 1e-10, values
// lifted to at least (maximum − 8), then (x + 4) / 4.
class MelSpectrogram {
public:
    // window: kFftSize values; filters: [nMels × kFrequencyBins].
    MelSpectrogram(std::vector<float> window, std::vector<float> filters, int nMels);

    int melCount() const { return m_melCount; }

    // Features of the samples followed by trailingZeros zero samples, [nMels × frames]
    // row-major with frames = (samples + trailingZeros) / kHopLength. The maximum for
    // the clamp is taken over all of them. The frames are shared out over the pool.
    std::vector<float> compute(std::span<const float> samples, std::size_t trailingZeros, engine::ThreadPool& pool,
                               std::size_t& frames) const;

private:
    Fft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_filters;
    int m_melCount;
};

} // namespace whisper
