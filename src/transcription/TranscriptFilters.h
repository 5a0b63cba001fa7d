#pragma once

#include "Transcript.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The clean-up between the speech engine and the transcript: what a recognized segment
// must pass to be kept, the removal of the call's sound picked up by the microphone, and
// the transcript's text file.
namespace TranscriptFilters {

// Removes special tokens ("<|…|>") and music symbols, folds white space, trims.
QString cleanText(const QString &text);
// A bracketed sound tag such as "[Music]" or "(applause)", or a text without any letter.
bool isNonSpeech(const QString &text);
// A phrase speech recognizers invent over silence ("Thanks for watching!", "Subtitles by…").
bool isHallucination(const QString &text);
// Whether a recognized segment is kept, before its text is cleaned.
bool passesQuality(float noSpeechProb, float avgLogProb);

// Drops user segments that repeat a call segment starting within 4 s of them.
QList<TranscriptSegment> dedupeMicBleed(const QList<TranscriptSegment> &segments);

// The first preferred language's code when it is one of the offered languages.
std::optional<QString> systemLanguage(const QStringList &preferredLanguages);

// Writes the transcript as "meeting_yyyy-MM-dd_HHmm.txt" (local time `now`) into the
// folder, whole or not at all; when that name is taken (another meeting of the same minute,
// or anything else), "meeting_yyyy-MM-dd_HHmm-2.txt", and so on: no earlier file is replaced.
// Nothing is written for an empty transcript. Returns the file's path, or none for an empty
// transcript; throws AppError with the reason when the file cannot be written whole.
std::optional<QString> saveToDisk(const Transcript &transcript, const QString &folder, const QDateTime &now);

} // namespace TranscriptFilters
