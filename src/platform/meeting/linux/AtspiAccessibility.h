#pragma once

#include "Accessibility.h"

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _GDBusConnection GDBusConnection;

struct AtspiNode;
struct AtspiApp;

// The desktop's accessibility tree through AT-SPI 2.
//
// Everything runs on one thread of this object, with its own GLib context: libatspi (which is
// not thread-safe) finds the applications and asks them to announce their changes, and our
// own connection to the accessibility bus keeps a copy of each application that was read.
// Jobs handed to `post` run there, one after another; elements must stay inside them.
//
// The copy: the first request for an application reads its whole tree at once, many requests
// in flight rather than one round trip after another (a call window of 12,000 elements takes
// tens of thousands of requests), and returns once all of it has answered, or once the
// application has not answered for a second. The application's events (children, names,
// texts, attributes changed) then keep the copy current, so a walk reads memory. A walk that
// meets an element being read again waits for it, for at most a second.
//
// Trust is "accessibility is enabled on the session bus" (org.a11y.Status.IsEnabled), and
// the bus's announcement of a change of that flag is passed on through `trustChanges`.
// Asking for access (`isTrusted(true)`) and exposing an application's tree (setting
// "AXManualAccessibility" or "AXEnhancedUserInterface") both enable it; applications
// started before that may only expose their tree after a restart.
class AtspiAccessibility : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;

    bool isTrusted(bool prompt) override;
    ElementPtr application(qint64 pid) override;
    void post(std::function<void()> job) override;

    // Sets org.a11y.Status.IsEnabled; failures are ignored.
    void enableOnBus();

    // Tree thread only, for the elements this gives. Waits until `node` has been read
    // (or for at most a second); false when it could not be read in that time.
    bool awaitRead(const AtspiNode &node);
    // A value read now from the application, for what the copy does not keep (states, the
    // role's localized name); absent on failure. Blocks the tree thread for one round trip.
    GVariant *callNow(const AtspiNode &node, const char *interface, const char *method, GVariant *arguments,
                      const char *replyType);

private:
    // Announces the bus's own change signal of the grant through `trustChanges`; gives the subscription.
    unsigned followTrustChanges(GDBusConnection *session);
    bool startAtspi();
    bool connectToAccessibilityBus();
    void followApplicationEvents();
    void onApplicationEvent(const char *sender, const char *path, const char *member, GVariant *body);

    std::shared_ptr<AtspiApp> appFor(const QString &busName, const QString &rootPath);
    std::shared_ptr<AtspiNode> nodeFor(const std::shared_ptr<AtspiApp> &app, const QString &path, int depth);
    void readNode(const std::shared_ptr<AtspiApp> &app, const std::shared_ptr<AtspiNode> &node);
    void readFields(const std::shared_ptr<AtspiApp> &app, const std::shared_ptr<AtspiNode> &node);
    void readChildren(const std::shared_ptr<AtspiApp> &app, const std::shared_ptr<AtspiNode> &node);
    void readText(const std::shared_ptr<AtspiApp> &app, const std::shared_ptr<AtspiNode> &node);
    void forgetSubtree(AtspiApp &app, const AtspiNode &node);
    // Waits until every element of `app`'s copy read so far has answered once, as long as the
    // application keeps answering: a fresh copy is whole before a walk reads it.
    void awaitCopy(const AtspiApp &app);

    // One request to an application; `onReply` gets the reply, or null on failure. A request
    // that times out is sent again.
    struct Request {
        QString busName;
        QString path;
        const char *interface;
        const char *method;
        GVariant *arguments; // floating or owned; freed once answered
        const char *replyType;
        std::function<void(GVariant *)> onReply;
    };
    void request(Request request);
    void sendQueued();

    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
    // Tree thread only, from here on.
    AtspiEventListener *m_eventRegistration = nullptr;
    GDBusConnection *m_bus = nullptr; // our own connection to the accessibility bus
    unsigned m_eventSubscription = 0;
    QHash<QString, std::shared_ptr<AtspiApp>> m_apps; // by bus name
    std::deque<Request> m_queued;
    int m_inFlight = 0;
    std::chrono::steady_clock::time_point m_lastAnswer;
    bool m_atspiReady = false;
    bool m_atspiFailed = false;
};
