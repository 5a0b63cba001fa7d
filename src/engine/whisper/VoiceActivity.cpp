/*
 * Splits audio into chunks by walking forward from the first sample. Once the remainder fits the
 * limit it becomes the last chunk. Otherwise the second half of the next limit-long window is
 * scanned in fixed frames, where a frame counts as quiet when its RMS falls below the threshold,
 * and the chunk ends inside the longest quiet run.
 */
#include "VoiceActivity.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

bool isQuiet(std::span<const float> frame, float threshold)
{
    double energy = 0;
    for (float s : frame)
        energy += static_cast<double>(s) * s;
    // The max with 1 keeps an empty frame from dividing by zero.
    return std::sqrt(energy / static_cast<double>(std::max<std::size_t>(frame.size(), 1))) < threshold;
}

} // namespace

std::vector<AudioChunk> chunkAtQuietPoints(std::span<const float> samples, const ChunkerSettings& settings)
{
    const std::size_t limit = std::max<std::size_t>(settings.maxChunkSamples, 1);
    const std::size_t frame = std::clamp<std::size_t>(settings.frameSamples, 1, limit);
    std::vector<AudioChunk> chunks;
    std::size_t start = 0;
    while (start < samples.size()) {
        if (samples.size() - start <= limit) {
            chunks.push_back({start, samples.size()});
            break;
        }
        // Frames of the window's second half, on the window's frame grid.
        const std::size_t firstFrame = (limit / 2 + frame - 1) / frame;
        const std::size_t frameCount = limit / frame;
        std::size_t bestBegin = 0, bestLength = 0, runBegin = 0, runLength = 0;
        for (std::size_t f = firstFrame; f < frameCount; ++f) {
            if (isQuiet(samples.subspan(start + f * frame, frame), settings.energyThreshold)) {
                if (runLength == 0)
                    runBegin = f;
                ++runLength;
                if (runLength >= bestLength) { // ties go to the later run
                    bestBegin = runBegin;
                    bestLength = runLength;
                }
            } else {
                runLength = 0;
            }
        }
        const bool allQuiet = bestLength == frameCount - firstFrame;
        std::size_t end = start + limit;
        if (bestLength > 0 && !allQuiet)
            end = start + (bestBegin * frame) + (bestLength * frame) / 2;
        chunks.push_back({start, end});
        start = end;
    }
    return chunks;
}

} // namespace whisper
