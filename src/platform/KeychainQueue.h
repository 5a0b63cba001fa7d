#pragma once

#include "Keychain.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <type_traits>

// Keychain calls off the window's thread: one at a time, in the order they were made, on a
// thread of the queue's own. The Secret Service may hold a call for as long as the desktop's
// prompt stays open (a locked keyring, or none made yet), so nothing may wait for it without
// end: when the queue goes it waits a moment for the calls still queued (a token typed just
// before quitting), then drops those not begun and leaves the one in flight to its thread,
// which ends with the process.
class KeychainQueue {
public:
    // How long the queue's end waits for its calls.
    static constexpr int endWaitMs = 2000;

    // `keychain` must outlive the queue; a call left in flight at the end must not need it
    // afterwards (the Secret Service keychain holds no state).
    explicit KeychainQueue(Keychain &keychain);
    ~KeychainQueue();
    KeychainQueue(const KeychainQueue &) = delete;
    KeychainQueue &operator=(const KeychainQueue &) = delete;

    // Queues `call(keychain)`; the future gives its result.
    template <typename Call>
    QFuture<std::invoke_result_t<Call, Keychain &>> run(Call call)
    {
        return QtConcurrent::run(m_thread.get(), [keychain = m_keychain, call = std::move(call)] {
            return call(*keychain);
        });
    }

private:
    Keychain *m_keychain;
    std::unique_ptr<QThreadPool> m_thread;
};
