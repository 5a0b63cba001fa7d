/*
 * Turns decoder logits into tokens and timed segments. detectLanguage feeds the start token alone
 * and compares the language tokens' logits. WindowDecoder::decode feeds a window's prefix once and
 * keeps its last logits row and the no-speech probability. It then calls sample up to 1 +
 * temperatureFallbackCount times at rising temperatures, rewinding the model to the prefix between
 * tries, until the compression-ratio and log-probability checks pass. Each sample step masks
 * suppressed tokens, applies applyTimestampRules and picks a token greedily or by top-k.
 * splitIntoSegments cuts the tokens at timestamp pairs into segments and says where the next
 * window starts.
 */
#include "WindowDecoder.h"

#include "Error.h"
#include "MelSpectrogram.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

namespace whisper {

namespace {

constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();
constexpr int kFramesPerTimestamp = 2; // one timestamp step is 0.02 s, two frames of features

float logSumExp(std::span<const float> values)
{
    const float top = values.empty() ? kNegativeInfinity : *std::max_element(values.begin(), values.end());
    // Empty or all −∞ input returns −∞ directly, because subtracting −∞ from −∞ would give NaN.
    if (top == kNegativeInfinity)
        return kNegativeInfinity;
    double sum = 0;
    for (float v : values)
        sum += std::exp(static_cast<double>(v - top));
    // The sum is taken in double relative to the maximum: {0, 0} gives 0 + ln 2 ≈ 0.693.
    return top + static_cast<float>(std::log(sum));
}

void logSoftmax(std::span<const float> logits, std::vector<float>& out)
{
    const float norm = logSumExp(logits);
    out.resize(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] - norm;
}

} // namespace

DetectedLanguage detectLanguage(WindowModel& model, const Tokenizer& tokenizer)
{
    const auto& languages = tokenizer.special().languages;
    if (languages.empty())
        throw Error("The model's vocabulary has no language tokens to detect a language with.");
    // Rewinding to 0 drops any earlier context, so the one row returned predicts the token right
    // after the start token.
    model.rewind(0);
    const int start = tokenizer.special().startOfTranscript;
    const std::span<const float> logits = model.feed(std::span(&start, 1));

    std::vector<float> scores;
    for (const auto& [code, token] : languages)
        scores.push_back(token < static_cast<int>(logits.size()) ? logits[static_cast<std::size_t>(token)] : kNegativeInfinity);
    const auto best = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    const float norm = logSumExp(scores);
    // The confidence is a softmax over the language scores alone: scores {2, 0} give e²/(e² + 1) ≈
    // 0.88.
    return {languages[best].first, languages[best].second, std::exp(scores[best] - norm)};
}

void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const SpecialTokens& special,
                         std::optional<int> maxInitialTimestampIndex)
{
    const auto vocabulary = logits.size();
    // Clamping makes the timestamp range empty when timestampBegin lies past the vocabulary, and
    // suppress clips every range to the vocabulary as well.
    const auto begin = static_cast<std::size_t>(std::clamp(special.timestampBegin, 0, static_cast<int>(vocabulary)));
    const auto endOfText = static_cast<std::size_t>(special.endOfText);
    const auto suppress = [&](std::size_t from, std::size_t to) {
        std::fill(logits.begin() + static_cast<std::ptrdiff_t>(std::min(from, vocabulary)),
                  logits.begin() + static_cast<std::ptrdiff_t>(std::min(to, vocabulary)), kNegativeInfinity);
    };
    const auto isTimestamp = [&](int token) { return token >= special.timestampBegin; };

    suppress(static_cast<std::size_t>(special.noTimestamps), static_cast<std::size_t>(special.noTimestamps) + 1);

    const std::size_t count = sampled.size();
    const bool lastWasTimestamp = count >= 1 && isTimestamp(sampled[count - 1]);
    // Fewer than two tokens counts as a closed pair, so a lone opening timestamp must be followed
    // by text.
    const bool penultimateWasTimestamp = count < 2 || isTimestamp(sampled[count - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            suppress(begin, vocabulary); // a pair just closed: text comes next
        else
            suppress(0, endOfText); // a segment's text ended: its closing timestamp or the end
    }

    // Timestamps never go back, and a new segment starts after the last one ended.
    for (std::size_t i = count; i-- > 0;) {
        if (isTimestamp(sampled[i])) {
            // After text and then a timestamp, the next segment may open at that same time, so
            // only earlier timestamps are ruled out; otherwise the last timestamp itself goes too.
            // If begin + 50 closes a segment, begin + 50 stays allowed.
            const bool closing = lastWasTimestamp && !penultimateWasTimestamp;
            suppress(begin, static_cast<std::size_t>(sampled[i]) + (closing ? 0 : 1));
            break;
        }
    }

    if (count == 0) {
        suppress(0, begin); // a window opens with a timestamp, and early in it
        // With the default of 50, only begin to begin + 50 remain, an opening time of at most 1 s
        // at 0.02 s a step.
        if (maxInitialTimestampIndex)
            suppress(begin + static_cast<std::size_t>(*maxInitialTimestampIndex) + 1, vocabulary);
    }

    // Prefer a timestamp when all of them together are more likely than any single text token.
    std::vector<float> logProbs;
    logSoftmax(logits, logProbs);
    // Compared after the masks above, so tokens already ruled out weigh nothing on either side.
    const float timestampLogProb = logSumExp(std::span(logProbs).subspan(begin));
    const float bestText = begin == 0 ? kNegativeInfinity : *std::max_element(logProbs.begin(), logProbs.begin() + static_cast<std::ptrdiff_t>(begin));
    if (timestampLogProb > bestText)
        suppress(0, begin);
}

float compressionRatio(std::string_view text)
{
    // Empty text rates 0, which no positive threshold flags.
    if (text.empty())
        return 0.0f;
    // compressBound is the worst-case size; compress2 then shrinks packedSize to the bytes
    // written, so 100 bytes packed into 40 give 2.5.
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        throw Error("Could not compress the decoded text to rate it.");
    return static_cast<float>(static_cast<double>(text.size()) / static_cast<double>(packedSize));
}

WindowDecoder::WindowDecoder(WindowModel& model, const Tokenizer& tokenizer, const DecodingOptions& options, int textContext,
                             std::optional<int> maxInitialTimestampIndex, std::span<const int> suppressTokens,
                             std::span<const int> beginSuppressTokens)
    : m_model(model)
    , m_tokenizer(tokenizer)
    , m_options(options)
    , m_textContext(textContext)
    , m_maxInitialTimestampIndex(maxInitialTimestampIndex)
    , m_random(options.seed)
{
    // Both lists are fixed for the run: each step only sets their logits.
    const SpecialTokens& s = tokenizer.special();
    const int vocabulary = model.vocabularySize();
    const auto inVocabulary = [vocabulary](int token) { return token >= 0 && token < vocabulary; };
    m_suppressed = {s.startOfTranscript, s.translate, s.transcribe, s.startOfLm, s.startOfPrevious, s.noSpeech};
    m_suppressed.insert(m_suppressed.end(), suppressTokens.begin(), suppressTokens.end());
    // sample writes these indexes into a vocabulary-sized vector without bounds checks, hence the
    // filter. The sort and unique drop duplicates, and the start list is filtered the same way.
    std::erase_if(m_suppressed, [&](int token) { return !inVocabulary(token); });
    std::ranges::sort(m_suppressed);
    m_suppressed.erase(std::unique(m_suppressed.begin(), m_suppressed.end()), m_suppressed.end());
    std::ranges::copy_if(beginSuppressTokens, std::back_inserter(m_suppressedAtStart), inVocabulary);
}

WindowDecoding WindowDecoder::decode(std::span<const int> prefix, int audioFrames, std::stop_token stop)
{
    if (stop.stop_requested())
        throw Cancelled();
    m_model.rewind(0);
    const std::span<const float> logits = m_model.feed(prefix);
    const auto vocabulary = static_cast<std::size_t>(m_model.vocabularySize());
    // feed must return one row per prefix token. The last row predicts the first sampled token and
    // is copied so that each retry starts from it after a rewind.
    if (prefix.empty() || logits.size() != prefix.size() * vocabulary)
        throw Error("The decoder returned logits of the wrong size.");
    m_prefixLogits.assign(logits.end() - static_cast<std::ptrdiff_t>(vocabulary), logits.end());

    // The no-speech probability is read where <|startoftranscript|> was fed; no temperature changes it.
    const auto start = std::find(prefix.begin(), prefix.end(), m_tokenizer.special().startOfTranscript);
    // Without a start token in the prefix, row 0 is used.
    const auto startRow = logits.subspan(static_cast<std::size_t>(start == prefix.end() ? 0 : start - prefix.begin()) * vocabulary, vocabulary);
    const auto noSpeech = static_cast<std::size_t>(m_tokenizer.special().noSpeech);
    // This is the softmax probability of the no-speech token in that row, or 0 when the token lies
    // outside the vocabulary.
    const float noSpeechProb = noSpeech < vocabulary ? std::exp(startRow[noSpeech] - logSumExp(startRow)) : 0.0f;
    // Above the threshold the window returns with no tokens, and no sampling attempt runs.
    if (m_options.noSpeechThreshold && noSpeechProb > *m_options.noSpeechThreshold) {
        WindowDecoding silent;
        silent.noSpeechProb = noSpeechProb;
        silent.temperature = m_options.temperature;
        silent.silent = true;
        return silent;
    }

    WindowDecoding result;
    // A negative fallback count still makes one attempt. With temperature 0 and increment 0.2,
    // attempts run at 0, 0.2, 0.4 and so on.
    for (int attempt = 0; attempt <= std::max(m_options.temperatureFallbackCount, 0); ++attempt) {
        const float temperature = m_options.temperature + m_options.temperatureIncrementOnFallback * static_cast<float>(attempt);
        // Rewinding to the prefix length keeps the prefix's fed state, so sample resumes from
        // m_prefixLogits without feeding it again.
        if (attempt > 0)
            m_model.rewind(prefix.size());
        result = sample(prefix, temperature, audioFrames, stop);
        result.noSpeechProb = noSpeechProb;
        const bool needsFallback =
            (m_options.compressionRatioThreshold && result.compressionRatio > *m_options.compressionRatioThreshold)
            || (m_options.logProbThreshold && result.avgLogProb < *m_options.logProbThreshold)
            || (m_options.firstTokenLogProbThreshold && result.firstTokenLogProb < *m_options.firstTokenLogProbThreshold);
        // If every attempt fails its checks, the last attempt's result is returned.
        if (!needsFallback)
            break;
    }
    return result;
}

WindowDecoding WindowDecoder::sample(std::span<const int> prefix, float temperature, int audioFrames, std::stop_token stop)
{
    const SpecialTokens& special = m_tokenizer.special();
    const auto vocabulary = m_prefixLogits.size();
    // sampleLength 224, textContext 448 and a 300-token prefix give 148 steps; a limit of 0 or
    // less runs none.
    const int limit = std::min(m_options.sampleLength, m_textContext - static_cast<int>(prefix.size()));

    WindowDecoding result;
    result.temperature = temperature;
    double sumLogProb = 0;
    std::span<const float> next = m_prefixLogits;
    for (int step = 0; step < limit; ++step) {
        if (stop.stop_requested())
            throw Cancelled();
        m_logits.assign(next.begin(), next.end());
        for (int token : m_suppressed)
            m_logits[static_cast<std::size_t>(token)] = kNegativeInfinity;
        if (step == 0) {
            for (int token : m_suppressedAtStart)
                m_logits[static_cast<std::size_t>(token)] = kNegativeInfinity;
        }
        applyTimestampRules(m_logits, result.tokens, special, m_maxInitialTimestampIndex);
        // Log-probabilities come from the masked logits without temperature, so scores compare
        // across attempts.
        logSoftmax(m_logits, m_logProbs);

        const int token = pick(m_logits, temperature);
        const float logProb = m_logProbs[static_cast<std::size_t>(token)];
        if (step == 0)
            result.firstTokenLogProb = logProb;
        sumLogProb += logProb;
        // The end token's log-probability counts in the sum, but the token is not kept; the
        // average below divides by tokens + 1 to include it.
        if (token == special.endOfText)
            break;
        result.tokens.push_back(token);
        // A timestamp at or past the audio's frames stops the window: with 1000 frames, begin +
        // 500 maps to frame 1000 and stops it.
        if (token >= special.timestampBegin && (token - special.timestampBegin) * kFramesPerTimestamp >= audioFrames) {
            result.reachedAudioEnd = true;
            break;
        }
        if (step + 1 < limit) {
            next = m_model.feed(std::span(&token, 1));
            if (next.size() != vocabulary)
                throw Error("The decoder returned logits of the wrong size.");
        }
    }
    result.avgLogProb = static_cast<float>(sumLogProb / static_cast<double>(result.tokens.size() + 1));
    result.compressionRatio = compressionRatio(m_tokenizer.decode(result.tokens, true));
    return result;
}

int WindowDecoder::pick(std::span<const float> logits, float temperature)
{
    const auto best = std::max_element(logits.begin(), logits.end());
    if (*best == kNegativeInfinity)
        return m_tokenizer.special().endOfText; // every token ruled out: end the window
    if (temperature <= 0.0f)
        return static_cast<int>(best - logits.begin());

    // Top-k sampling: the k likeliest tokens, softmax of logits ÷ temperature among them.
    std::vector<int> pool(logits.size());
    std::iota(pool.begin(), pool.end(), 0);
    // topK below 1 becomes 1, and a topK above the vocabulary becomes its size.
    const auto k = static_cast<std::size_t>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(m_options.topK, 1)), 1, pool.size()));
    // Equal logits are ordered by lower token id, so the pool, and with it a seeded draw, repeats
    // exactly.
    std::partial_sort(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k), pool.end(), [&](int a, int b) {
        return logits[static_cast<std::size_t>(a)] > logits[static_cast<std::size_t>(b)]
            || (logits[static_cast<std::size_t>(a)] == logits[static_cast<std::size_t>(b)] && a < b);
    });
    pool.resize(k);
    std::vector<double> weights;
    for (int token : pool)
        weights.push_back(std::exp(static_cast<double>(logits[static_cast<std::size_t>(token)] - *best) / temperature));
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    // 53 random bits to a uniform value in [0, 1), independent of the standard library's distributions.
    double draw = static_cast<double>(m_random() >> 11) * 0x1.0p-53 * total;
    // Walks the cumulative weights: with weights {1, 0.5} and total 1.5, a draw of 0.9 picks the
    // first token and a draw of 1.2 the second.
    for (std::size_t i = 0; i < pool.size(); ++i) {
        draw -= weights[i];
        if (draw < 0)
            return pool[i];
    }
    return pool.back();
}

SplitWindow splitIntoSegments(const WindowDecoding& window, const Tokenizer& tokenizer, double windowStart,
                              int windowFrames, bool skipSpecialTokens)
{
    const int begin = tokenizer.special().timestampBegin;
    std::span<const int> tokens = window.tokens;
    // A window stopped at the end of its audio by an opening timestamp: what it would
    // open lies past the audio.
    const std::size_t count = tokens.size();
    // The final timestamp is dropped when it is the only token or follows another timestamp,
    // meaning it opened a segment rather than closing one.
    if (window.reachedAudioEnd && (count == 1 || (count >= 2 && tokens[count - 2] >= begin)))
        tokens = tokens.first(count - 1);
    const auto isTimestamp = [&](std::size_t i) { return tokens[i] >= begin; };
    const double audioSeconds = windowFrames * kSecondsPerFrame;
    const auto seconds = [&](int token) { return std::min((token - begin) * kFramesPerTimestamp * kSecondsPerFrame, audioSeconds); };

    SplitWindow split;
    const auto add = [&](std::size_t from, std::size_t to, double start, double end) {
        Segment segment;
        segment.start = start;
        segment.end = end;
        segment.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
        segment.text = tokenizer.decode(segment.tokens, skipSpecialTokens);
        segment.avgLogProb = window.avgLogProb;
        segment.noSpeechProb = window.noSpeechProb;
        segment.compressionRatio = window.compressionRatio;
        segment.temperature = window.temperature;
        split.segments.push_back(std::move(segment));
    };

    // Segment boundaries lie between two consecutive timestamps (one closes, one opens).
    std::vector<std::size_t> cuts;
    // Tokens [T0, a, T5, T5, b, T9] cut at index 3. T9 after text is a lone timestamp, so index 6
    // is added below, giving segments T0–T5 and T5–T9.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (isTimestamp(i - 1) && isTimestamp(i))
            cuts.push_back(i);
    }
    const std::size_t n = tokens.size();
    const bool endsWithSingleTimestamp = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);

    if (!cuts.empty()) {
        if (endsWithSingleTimestamp)
            cuts.push_back(n);
        // last ends at the final cut. Without the trailing T9 above, the next window would start
        // at the closing T5, 5 steps of 2 = 10 frames.
        std::size_t last = 0;
        for (std::size_t cut : cuts) {
            add(last, cut, windowStart + seconds(tokens[last]), windowStart + seconds(tokens[cut - 1]));
            last = cut;
        }
        // A window that ends on a lone timestamp or at the end of its audio is done;
        // otherwise the next one starts at the last closing timestamp, so unfinished
        // speech is decoded again whole.
        split.advanceFrames = endsWithSingleTimestamp || window.reachedAudioEnd ? windowFrames
                                                                                : (tokens[last - 1] - begin) * kFramesPerTimestamp;
    } else {
        double duration = audioSeconds;
        // Without a pair, the last timestamp sets the end unless it is begin itself, whose time 0
        // would make an empty segment. With no timestamp at all, the whole window counts.
        for (std::size_t i = n; i-- > 0;) {
            if (isTimestamp(i)) {
                if (tokens[i] != begin)
                    duration = seconds(tokens[i]);
                break;
            }
        }
        if (n > 0)
            add(0, n, windowStart, windowStart + duration);
        split.advanceFrames = windowFrames;
    }
    // At least one frame, so stepping by advanceFrames always moves forward.
    split.advanceFrames = std::max(split.advanceFrames, 1);
    return split;
}

} // namespace whisper
