#pragma once

#include "whisper/Tokenizer.h"

#include <string>
#include <unordered_map>

// A small vocabulary laid out like Whisper's: ordinary byte-level tokens, the end token,
// the start token, three languages, the task and control tokens, then 1501 timestamps.
namespace testvocab {

inline constexpr int kHello = 0;   // " hello"
inline constexpr int kWorld = 1;   // " world"
inline constexpr int kPeriod = 2;  // "."
inline constexpr int kThe = 3;     // " the"
inline constexpr int kEAcuteLead = 4;  // first byte of "é"
inline constexpr int kEAcuteTail = 5;  // second byte of "é"
inline constexpr int kNewline = 6;     // "\n"
inline constexpr int kEndOfText = 10;
inline constexpr int kStart = 11;
inline constexpr int kEnglish = 12;
inline constexpr int kGerman = 13;
inline constexpr int kFrench = 14;
inline constexpr int kTranslate = 15;
inline constexpr int kTranscribe = 16;
inline constexpr int kNoSpeech = 19;
inline constexpr int kNoTimestamps = 20;
inline constexpr int kTimestampBegin = 21;
inline constexpr int kSize = kTimestampBegin + 1501;

inline constexpr int timestamp(double seconds) { return kTimestampBegin + static_cast<int>(seconds * 50 + 0.5); }

inline std::unordered_map<std::string, int> entries()
{
    return {
        {"\xC4\xA0hello", kHello}, {"\xC4\xA0world", kWorld}, {".", kPeriod}, {"\xC4\xA0the", kThe},
        {"\xC3\x83", kEAcuteLead}, {"\xC2\xA9", kEAcuteTail}, {"\xC4\x8A", kNewline},
        {"<|endoftext|>", kEndOfText}, {"<|startoftranscript|>", kStart}, {"<|en|>", kEnglish},
        {"<|de|>", kGerman}, {"<|fr|>", kFrench}, {"<|translate|>", kTranslate},
        {"<|transcribe|>", kTranscribe}, {"<|startoflm|>", 17}, {"<|startofprev|>", 18},
        {"<|nospeech|>", kNoSpeech}, {"<|notimestamps|>", kNoTimestamps},
    };
}

inline whisper::Tokenizer tokenizer() { return whisper::Tokenizer(entries()); }

} // namespace testvocab
