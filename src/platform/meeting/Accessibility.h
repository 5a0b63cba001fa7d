#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The element tree that applications expose to assistive technologies, in the
// attribute vocabulary the meeting reader speaks: "AXRole", "AXTitle", "AXDescription",
// "AXValue", "AXHelp", "AXIdentifier", "AXChildren", "AXWindows", "AXARIALive", and
// state attributes such as "AXFocused" or "AXSelected".
//
// Threads: a backend may tie its elements to one thread. Every call on an
// `Accessibility` or an element must run inside a job handed to `post()` (or through
// `runOnTreeThread`), and elements must not leave that job.

class AccessibleElement;
using ElementPtr = std::shared_ptr<const AccessibleElement>;

// A value of a kind that does not read as text (a point, a size, a range).
struct OtherValue {
    friend bool operator==(const OtherValue &, const OtherValue &) = default;
};
using ElementList = QList<ElementPtr>;
using AttributeValue = std::variant<OtherValue, QString, bool, double, ElementList>;

class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The attribute's value; absent when the element has no such attribute or the read fails.
    virtual std::optional<AttributeValue> attribute(const QString &name) const = 0;
    // The names of the element's attributes, in the element's own order; empty on failure.
    virtual QStringList attributeNames() const = 0;
    // Best effort: failures are ignored.
    virtual void setAttribute(const QString &name, bool value) const = 0;
};

// Announces that the desktop may have switched its accessibility support on or off; whether
// it did is for `Accessibility::isTrusted` to say. Emitted on any thread.
class TrustChanges : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Follows the desktop's own announcements of a change of the grant, so that nobody has
    // to ask again and again.
    TrustChanges &trustChanges() { return m_trustChanges; }

    // Whether this program may read other applications' element trees. With `prompt`,
    // an untrusted program also asks for access (the answer is still false this time).
    virtual bool isTrusted(bool prompt) = 0;
    // The root element of the application with this process id; null when it exposes none.
    virtual ElementPtr application(qint64 pid) = 0;
    // Runs `job` on the thread where this tree may be read; returns at once.
    virtual void post(std::function<void()> job) = 0;

private:
    TrustChanges m_trustChanges;
};

// Runs `work` as a job of `accessibility` and gives its result as a future.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnTreeThread(Accessibility &accessibility, Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    accessibility.post([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}
