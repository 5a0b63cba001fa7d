#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <optional>

// Who spoke when during one recording: the changes of speaker, in the order added,
// with their time in seconds since the monitor began. Two consecutive samples never
// carry the same name. Every member may be called from any thread.
class SpeakerTimeline {
public:
    struct Sample {
        double t;
        QString name;
        friend bool operator==(const Sample &, const Sample &) = default;
    };

    // Records that `name` speaks from `at` on, unless it already was the last speaker
    // (exact comparison). Times are expected in increasing order.
    void add(const QString &name, double at);

    // Who was speaking at `at`: the last change at or before `at` + 0.5 s (a speaker
    // counts until the next change, and a change noticed within half a second after
    // `at` already counts). Before the first change, the nearest change within
    // `tolerance` seconds, the earlier one on a tie.
    std::optional<QString> name(double at, double tolerance) const;

    QList<Sample> samples() const;

private:
    mutable QMutex m_lock;
    QList<Sample> m_samples;
};
