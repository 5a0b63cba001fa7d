#pragma once

#include "SpeakerDetection.h"
#include "SpeakerTimeline.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

// Asks the meeting application who is speaking every 0.7 seconds while a recording
// runs and writes each change of speaker into `timeline`, timed from `begin()`.
// Main thread; the reads themselves run on the accessibility thread. `detection`
// must outlive the monitor and any read it started.
class ActiveSpeakerMonitor : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using DetectCallback = std::function<void(const std::optional<QString> &speaker)>;

    // `roster`: names to prefer when reading the speaking indicator. `onDetect` gets
    // every answer of a pass, absent ones included.
    ActiveSpeakerMonitor(const SpeakerDetection &detection, QStringList roster, DetectCallback onDetect,
                         Clock clock = &std::chrono::steady_clock::now, QObject *parent = nullptr);

    // Restarts the clock and starts polling.
    void begin();
    // Ends polling: a read under way finishes but its answer is dropped and
    // `onDetect` is not called for it.
    void stop();

    std::shared_ptr<SpeakerTimeline> timeline() const { return m_timeline; }

private:
    static QCoro::Task<> poll(QPointer<ActiveSpeakerMonitor> self, std::shared_ptr<bool> cancelled,
                              QStringList roster);

    const SpeakerDetection &m_detection;
    const std::shared_ptr<SpeakerTimeline> m_timeline = std::make_shared<SpeakerTimeline>();
    const QStringList m_roster;
    const DetectCallback m_onDetect;
    const Clock m_clock;
    std::chrono::steady_clock::time_point m_start;
    std::shared_ptr<bool> m_cancelled; // the running loop's stop flag; null when none runs
};
