#pragma once

#include "Accessibility.h"

#include <QHash>
#include <QList>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiAccessible AtspiAccessible;

// The desktop's accessibility tree through AT-SPI 2.
//
// libatspi is not thread-safe, so all of it runs on one thread of this object, with
// its own GLib context that also carries libatspi's D-Bus traffic (cache updates).
// Jobs handed to `post` run there, one after another; elements must stay inside them.
// Reads of the meeting application go through caches that its events keep current:
// libatspi's for names, roles, states and attributes, and one of our own for the
// children of each element, which libatspi would read one by one on every walk.
//
// Trust is "accessibility is enabled on the session bus" (org.a11y.Status.IsEnabled).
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
    // The children of `parent` (references it holds), from the cache when they are known;
    // absent when they cannot be read. Only on the tree thread.
    std::optional<QList<AtspiAccessible *>> childrenOf(AtspiAccessible *parent);

private:
    void keepCacheCurrent();
    void forgetChildren(AtspiAccessible *parent);
    void forgetAllChildren();

    GMainContext *m_context = nullptr;
    AtspiEventListener *m_cacheListener = nullptr;
    // Tree thread only: the children of elements read before.
    QHash<AtspiAccessible *, QList<AtspiAccessible *>> m_children;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
    bool m_atspiReady = false;
};
