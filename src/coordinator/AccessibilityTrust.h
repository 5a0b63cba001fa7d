#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

class Accessibility;

// Whether this process may read other applications (the desktop's accessibility support is
// on), as last read. Reads never run on the main thread: `refresh` starts one and returns, and
// a changed answer is announced by `trustedChanged`. Main thread.
class AccessibilityTrust : public QObject {
    Q_OBJECT

public:
    // One read; with `ask`, the desktop is first asked to switch access on.
    using Read = std::function<QCoro::Task<bool>(bool ask)>;

    explicit AccessibilityTrust(Read read, QObject *parent = nullptr);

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
