/*
 * Keeps the speaker changes in a list guarded by one mutex that every member locks, so adding,
 * lookups and copies never see a half-appended sample.
 */
#include "SpeakerTimeline.h"

#include <QMutexLocker>
#include <cmath>

namespace {
// A poll notices a change only after it happened; this much look-ahead makes up for it.
constexpr double lookAheadSeconds = 0.5;
}

void SpeakerTimeline::add(const QString &name, double at)
{
    QMutexLocker locker(&m_lock);
    if (!m_samples.isEmpty() && m_samples.last().name == name)
        return;
    m_samples.append({at, name});
}

std::optional<QString> SpeakerTimeline::name(double at, double tolerance) const
{
    QMutexLocker locker(&m_lock);
    const Sample *latestBefore = nullptr;
    // Scans every sample and keeps the last one within reach: with A at 10 s and B at 20 s, asking
    // for 19.6 s gives B, since 20 ≤ 19.6 + 0.5.
    for (const Sample &sample : m_samples)
        if (sample.t <= at + lookAheadSeconds)
            latestBefore = &sample;
    if (latestBefore)
        return latestBefore->name;

    // Reached only when every sample lies after the look-ahead; the strict comparison keeps the
    // earlier sample on a tie.
    const Sample *nearest = nullptr;
    for (const Sample &sample : m_samples)
        if (!nearest || std::abs(sample.t - at) < std::abs(nearest->t - at))
            nearest = &sample;
    if (nearest && std::abs(nearest->t - at) <= tolerance)
        return nearest->name;
    return std::nullopt;
}

QList<SpeakerTimeline::Sample> SpeakerTimeline::samples() const
{
    QMutexLocker locker(&m_lock);
    return m_samples;
}
