#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace whisper {

// Full scale is ±1. A sample beyond ±1000 (60 dB above it) is no sound a device
// recorded; like NaN and the infinities, which broken writers leave, it would turn the
// features of its whole chunk into NaN and every word of the chunk would be lost.
inline constexpr float kLoudestSample = 1000.0f;

inline bool isSound(float sample)
{
    return std::abs(sample) <= kLoudestSample; // false for NaN
}

// Replaces every sample that is no sound with silence, so that only its own stretch is
// lost; returns how many were replaced.
std::size_t silenceNonSound(std::span<float> samples);

// The audio of a file and what was wrong with it.
struct AudioSamples {
    std::vector<float> samples; // 16 kHz mono
    // Empty for a sound file; otherwise one sentence for each fault that was worked
    // around (a file cut short, samples that are no sound), naming the file.
    std::string warning;
};

// The samples of an audio file as 16 kHz mono floats: any file libsndfile reads (WAV of
// any sample format, FLAC, ...), channels averaged, other rates converted with
// libsamplerate, samples that are no sound silenced. A WAV file cut short is read as far
// as it goes, and the warning says so. Throws whisper::Error naming the file when it is
// missing, is not a readable audio file, or holds no sound sample at all.
AudioSamples readAudioFile(const std::filesystem::path& path);

// Converts mono samples from one rate to 16 kHz. Throws whisper::Error on failure.
std::vector<float> resampleTo16k(const std::vector<float>& samples, int sampleRate);

} // namespace whisper
