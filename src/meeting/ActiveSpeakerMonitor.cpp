/*
 * Polls the speaker detection in a coroutine loop and hands each answer to the timeline and the
 * callback. begin() gives the loop a fresh stop flag, and stop() sets that flag. The loop reaches
 * the monitor only through a guarded pointer, which it checks after each suspension.
 */
#include "ActiveSpeakerMonitor.h"

#include "Logging.h"

#include <QDebug>
#include <QPointer>
#include <qcorofuture.h>
#include <qcorotimer.h>

namespace {
constexpr auto pollPause = std::chrono::milliseconds(700);
}

ActiveSpeakerMonitor::ActiveSpeakerMonitor(const SpeakerDetection &detection, QStringList roster,
                                           DetectCallback onDetect, Clock clock, QObject *parent)
    : QObject(parent), m_detection(detection), m_roster(std::move(roster)), m_onDetect(std::move(onDetect)),
      m_clock(std::move(clock)), m_start(m_clock())
{
}

void ActiveSpeakerMonitor::begin()
{
    m_start = m_clock();
    // Each run gets its own flag, so a later begin() cannot undo the stop() of an earlier run.
    m_cancelled = std::make_shared<bool>(false);
    poll(this, m_cancelled, m_roster);
}

void ActiveSpeakerMonitor::stop()
{
    if (m_cancelled)
        *m_cancelled = true;
    m_cancelled.reset();
}

QCoro::Task<> ActiveSpeakerMonitor::poll(QPointer<ActiveSpeakerMonitor> self, std::shared_ptr<bool> cancelled,
                                         QStringList roster)
{
    while (!*cancelled) {
        std::optional<QString> speaker;
        try {
            QFuture<std::optional<QString>> reading = self->m_detection.currentActiveSpeakerAsync(roster);
            speaker = co_await reading;
        } catch (const std::exception &error) {
            qCWarning(lcQuorvella).noquote() << "ActiveSpeakerMonitor: read failed:" << error.what();
        }
        // The monitor may have been stopped or released while the read ran.
        if (!self || *cancelled)
            co_return;
        if (speaker) {
            // Seconds since begin(): a read 2.1 s after begin() lands at 2.1.
            const std::chrono::duration<double> since = self->m_clock() - self->m_start;
            self->m_timeline->add(*speaker, since.count());
        }
        // Also called with an empty answer when the read failed.
        self->m_onDetect(speaker);
        co_await QCoro::sleepFor(pollPause);
        // A stop during the sleep ends the loop through the loop condition.
        if (!self)
            co_return;
    }
}
