#pragma once

#include "Enums.h"

#include <QList>
#include <QString>
#include <optional>

// One spoken passage of a transcript.
struct TranscriptSegment {
    double start = 0;  // seconds from the start of the recording
    Speaker speaker = Speaker::you;
    QString text;
    std::optional<QString> speakerName; // shown instead of "You" / "Call" when present

    // "mm:ss" of whole minutes and seconds; minutes are not capped.
    QString timecode() const;
    // The speaker's raw value, "@", and the start in tenths of a second.
    QString id() const;

    friend bool operator==(const TranscriptSegment &, const TranscriptSegment &) = default;
};

// A meeting's transcript. Its plain-text form is one line a segment,
// "[mm:ss] Name: text", and is what stored meetings keep.
struct Transcript {
    QList<TranscriptSegment> segments;

    Transcript() = default;
    explicit Transcript(QList<TranscriptSegment> list) : segments(std::move(list)) {}
    // Parses the plain-text form. Never fails: lines that are not segment lines continue the
    // segment before them, or are dropped when there is none.
    static Transcript fromPlainText(const QString &plainText);

    QString plainText() const;

    friend bool operator==(const Transcript &, const Transcript &) = default;
};

// How the two tracks are named for display and export.
struct SpeakerNaming {
    QString selfName = QStringLiteral("You");
    std::optional<QString> callName; // the only other attendee, when there is exactly one

    QString label(Speaker speaker) const;
    // Replaces the generic "] You: " and "] Call: " prefixes of a plain-text transcript.
    QString apply(const QString &plainText) const;
    // A speaker as the plain text names it ("You", "Call" or a person), named as `apply` names
    // the lines, so that a task's source reads as the shown transcript does.
    QString name(const QString &speaker) const;

    friend bool operator==(const SpeakerNaming &, const SpeakerNaming &) = default;
};
