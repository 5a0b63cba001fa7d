#pragma once

// What the library benchmarks share: generated workspaces of real size and shape, a meter of
// the window thread's stalls, and the coordinator over fakes on such a workspace.

#include "AppViewModel.h"
#include "CoordinatorFakes.h"
#include "MeetingStore.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

namespace libraryBench {

//   Typical  meetings of 30-60 minutes with a summary, tags, attendees and tasks (about 43 KB
//            each), written as the store writes them;
//   Varied   (about 65 KB each) 10% two-hour transcripts of about 2,400 lines, the rest 2-45
//            minutes; text in CJK, Arabic, Hebrew, Devanagari, Thai and Cyrillic, emoji with
//            joiners and combining marks; records written compact, with every character as a
//            \u escape, pretty-printed, or with shuffled keys, "\/" and keys the app does not
//            know; Markdown summaries; up to 50 tags out of 300; some meetings with 200 attendees.
enum class Shape { Typical, Varied };

// Writes a workspace of `count` meetings record by record, as the store or another program
// would; gives the file's size. Meeting `index` is the index-th newest, and its title starts
// with its index and a blank.
qint64 writeWorkspace(const QString &folder, int count, Shape shape);
// Meeting `index` of the varied workspace (with an id of its own: the file's differs).
Meeting variedMeeting(int index);

// The longest time between two ticks of a 5 ms timer on the main thread: how long the
// window's thread could not draw or take input.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_worst = 0;
    }
    double worstMs()
    {
        tick(); // a stall still running counts too
        return double(m_worst) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool spinUntil(const std::function<bool()> &done, int timeoutMs);
void spinFor(int ms);
// The file's identity and time: a new value means the file was written.
QByteArray fileStamp(const QString &path);

// The coordinator and its fakes over a workspace that exists already; a window that shows it
// configures it with an on-device model and a tracker of fakes.
struct Library {
    explicit Library(const QString &workspace, const QString &home)
        : defaults(home + QStringLiteral("/defaults.ini"), QSettings::IniFormat)
    {
        defaults.setValue(QStringLiteral("didSeedSampleMeeting"), true);
        defaults.setValue(QStringLiteral("workspaceFolderPath"), workspace);
        store = std::make_unique<MeetingStore>(defaults, home);
        vm = std::make_unique<AppViewModel>(
            CoordinatorServices{defaults, network, nullptr, detector, *store, recorder, transcriber, calls, wakeLock,
                                notifier, updates, urlOpener,
                                [this](AppConfig &config) {
                                    return std::make_unique<Summarizer>(config, network,
                                                                        std::make_unique<FakeOnDeviceModel>());
                                },
                                [](AppConfig &) { return std::make_unique<FakeTicketClient>(); }},
            CoordinatorTimings{}, [] { return QDateTime::currentDateTime(); });
    }

    QSettings defaults;
    QNetworkAccessManager network;
    FakeMicrophoneActivity microphone;
    FakeRunningApps apps;
    FakeCalendarSource calendar;
    MeetingDetector detector{microphone, apps, calendar};
    std::unique_ptr<MeetingStore> store;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeCallReader calls;
    FakeWakeLock wakeLock;
    FakeNotifier notifier;
    UpdateChecker updates{network, QUrl()};
    FakeUrlOpener urlOpener;
    std::unique_ptr<AppViewModel> vm;
};

} // namespace libraryBench
