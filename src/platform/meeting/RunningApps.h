#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One running application of the user's session.
struct RunningApp {
    qint64 pid = 0;
    QString executable; // the program's file name, without its folder ("zoom", "chrome")
    QString name;       // what the desktop would call it; empty when unknown

    friend bool operator==(const RunningApp &, const RunningApp &) = default;
};

// The applications running in the user's session, with notices of launches and quits.
// `applications()` may be called from any thread; the signals arrive on the thread
// the object lives on.
class RunningApps : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The running applications, oldest first.
    virtual QList<RunningApp> applications() const = 0;
    // Looks again at once, for a caller about to decide from the list; the launches and
    // quits found are sent as always. A list that never lags behind does nothing.
    virtual void refresh() {}

Q_SIGNALS:
    void launched(const RunningApp &app);
    void terminated(const RunningApp &app);
};
