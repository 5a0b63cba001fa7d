#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace whisper {

// A stretch of the audio, sample indices [begin, end).
struct AudioChunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const AudioChunk&) const = default;
};

// Settings of the energy-based chunker.
struct ChunkerSettings {
    std::size_t maxChunkSamples = 30 * 16000; // one decoder window
    std::size_t frameSamples = 1600;          // 0.1 s energy frames
    float energyThreshold = 0.02f;            // RMS below this is quiet (full scale = 1)
};

// Cuts audio into consecutive chunks of at most maxChunkSamples that together cover it
// all. A chunk that must end early ends in the middle of the longest run of quiet frames
// in the second half of its span, so chunks are at least half a window long and words
// are not cut; with no quiet frame there (or nothing but quiet ones) it ends at the limit.
std::vector<AudioChunk> chunkAtQuietPoints(std::span<const float> samples, const ChunkerSettings& settings = {});

} // namespace whisper
