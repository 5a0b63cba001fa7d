#pragma once

#include <QNetworkReply>
#include <memory>

// Owns a reply for the coroutine that awaits it. The reply resumes that coroutine from inside
// its own finished signal (and Qt's abort after a time-out still uses it then), so it must not
// be deleted right away: it goes once control is back in the event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;
