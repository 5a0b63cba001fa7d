#pragma once

#include "Accessibility.h"

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// The desktop's accessibility tree through AT-SPI 2.
//
// libatspi is not thread-safe, so all of it runs on one thread of this object, with
// its own GLib context that also carries libatspi's D-Bus traffic (cache updates).
// Jobs handed to `post` run there, one after another; elements must stay inside them.
// Element reads go through libatspi's cache where the application provides one.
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

private:
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
    bool m_atspiReady = false;
};
