#pragma once

#include <filesystem>
#include <vector>

namespace whisper {

// The samples of an audio file as 16 kHz mono floats: any file libsndfile reads (WAV of
// any sample format, FLAC, ...), channels averaged, other rates converted with
// libsamplerate. Throws whisper::Error naming the file when it cannot be read.
std::vector<float> readAudioFile(const std::filesystem::path& path);

// Converts mono samples from one rate to 16 kHz. Throws whisper::Error on failure.
std::vector<float> resampleTo16k(const std::vector<float>& samples, int sampleRate);

} // namespace whisper
