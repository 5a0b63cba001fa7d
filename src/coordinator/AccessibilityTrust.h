#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

class Accessibility;
class TrustChanges;

// Whether this process may read other applications (the desktop's accessibility support is
// on), as last read: the application's one reading of the grant, which every screen shows.
// It is read when a screen that shows it is built, when the user asks for access, and when
// the desktop announces a change. Reads never run on the main thread: `refresh` starts one
// and returns, and a changed answer is announced by `trustedChanged`. Main thread.
class AccessibilityTrust : public QObject {
    Q_OBJECT

public:
    // One read; with `ask`, the desktop is first asked to switch access on.
    using Read = std::function<QCoro::Task<bool>(bool ask)>;

    // Reads again at each of `changes`' announcements, when given; `changes` may be emitted on any thread.
    explicit AccessibilityTrust(Read read, TrustChanges *changes = nullptr, QObject *parent = nullptr);

    // One read on the tree thread of `accessibility`, which must outlive it.
    static QCoro::Task<bool> read(Accessibility &accessibility, bool ask);
    // Reads of `accessibility`, which must outlive them.
    static Read readFrom(Accessibility &accessibility);

    bool isTrusted() const { return m_trusted; }
    // Starts a read unless one is running; a refresh asked for meanwhile reads once more
    // after it, so an answer is never older than the last request.
    void refresh(bool ask = false);

signals:
    void trustedChanged();

private:
    void finishRead(bool trusted);

    Read m_read;
    bool m_trusted = false;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_askAgain = false;
};
