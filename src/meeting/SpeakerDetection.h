#pragma once

#include "Accessibility.h"
#include "RunningApps.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

// The meeting application to read: a native meeting client, else a browser with a
// window whose title mentions a meeting.
struct MeetingApp {
    RunningApp app;
    QString bundleIdentifier;
};

// Reads the running meeting application's screen through the accessibility tree:
// whether it shows a call (a leave or end-call control) and who is speaking (its
// speaking indicator). Holds no state of its own; every walk keeps its counters in
// locals, so reads may run concurrently. Whatever the backend keeps of the tree between
// walks (the AT-SPI one keeps a copy that the application's events keep current) is the
// backend's.
//
// The synchronous reads visit up to 12,000 elements of another process and must run on
// the accessibility thread (`runOnTreeThread`); the `…Async` forms do that. The platform
// services must outlive this object and every read it started.
class SpeakerDetection {
public:
    SpeakerDetection(RunningApps &apps, Accessibility &accessibility);

    // Absent without accessibility trust or without a meeting application; otherwise
    // whether the application shows a leave control. Never asks for trust. Each read
    // walks the tree for at most a second and 12,000 elements down to depth 50: a walk
    // that could not visit every element (too slow an application, too large or too
    // deep a tree) gives true when it found a leave control and absent otherwise, never
    // false; the speaker read keeps the labels found so far.
    std::optional<bool> isInCall() const;
    // The current speaker: the first speaking label that holds a roster name gives that
    // name as the roster spells it; else the first label that cleans to 2 to 60
    // characters. Absent without trust, application or usable label.
    std::optional<QString> currentActiveSpeaker(const QStringList &roster) const;
    std::optional<MeetingApp> runningMeetingApp() const;

    QFuture<std::optional<bool>> isInCallAsync() const;
    QFuture<std::optional<QString>> currentActiveSpeakerAsync(const QStringList &roster) const;

    // Writes the meeting application's element tree into "ax-dump.txt" in `folder`
    // (replacing an earlier dump) and gives the file's location. Asks for
    // accessibility access when it is missing. Lets the application settle for 1.2
    // seconds first, without blocking the calling thread. Throws AppError with a
    // message for the user. Call on the main thread.
    QCoro::Task<QUrl> dumpMeetingTree(QString folder) const;

    // The dump's text for `root`, the element of `app`: a header line, an empty line
    // and one line per element that has something to show (none when `root` is null).
    static QString dumpText(const MeetingApp &app, const AccessibleElement *root);

private:
    // The chosen meeting application's tree, made visible; absent without trust or
    // without a meeting application, a null element when it shows no tree.
    std::optional<ElementPtr> meetingAppTree() const;

    RunningApps &m_apps;
    Accessibility &m_accessibility;
};
