/*
 * Checks chunkAtQuietPoints on 16 kHz audio made of a loud tone with near-silent stretches: long
 * audio is cut in the longest pause of a window's later half, audio without a pause at 30 s
 * (480000 samples), and in each case the chunks cover every sample.
 */
#include "whisper/VoiceActivity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Loud tone with the given quiet stretches (seconds), at 16 kHz.
std::vector<float> speechWithPauses(double seconds, std::vector<std::pair<double, double>> pauses)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        bool quiet = false;
        for (auto [from, to] : pauses)
            quiet = quiet || (t >= from && t < to);
        // Quiet stretches are 0.001, not silence, and each pause is half-open: from <= t < to.
        samples[i] = quiet ? 0.001f : 0.3f * static_cast<float>(std::sin(t * 2000));
    }
    return samples;
}

} // namespace

TEST(VoiceActivity, CutsLongAudioInTheLongestLatePause)
{
    // Pauses at 5-7 s (first half: ignored), 18-18.4 s and 24-25 s (the longest late one).
    const auto samples = speechWithPauses(50, {{5, 7}, {18, 18.4}, {24, 25}});
    const auto chunks = whisper::chunkAtQuietPoints(samples);
    ASSERT_EQ(chunks.size(), 2u);
    // The cut falls at 392000 = 24.5 s, the middle of the 24-25 s pause; the 25.5 s left fits in
    // one chunk.
    EXPECT_EQ(chunks[0], (whisper::AudioChunk{0, 392000}));
    EXPECT_EQ(chunks[1], (whisper::AudioChunk{392000, 800000}));
}

TEST(VoiceActivity, CutsAtTheLimitWithoutAPauseAndCoversEverything)
{
    struct Case {
        std::vector<float> samples;
        std::vector<whisper::AudioChunk> chunks;
    };
    // 65 s gives 30, 30 and 5 s; audio that is all quiet is cut at the limit as if it had no
    // pause.
    const std::vector<Case> cases = {
        {{}, {}},
        {speechWithPauses(12, {}), {{0, 192000}}},
        {speechWithPauses(30, {}), {{0, 480000}}},
        {speechWithPauses(65, {}), {{0, 480000}, {480000, 960000}, {960000, 1040000}}},
        {speechWithPauses(40, {{0, 40}}), {{0, 480000}, {480000, 640000}}}, // nothing but quiet
    };
    for (const Case& c : cases)
        EXPECT_EQ(whisper::chunkAtQuietPoints(c.samples), c.chunks);
}
