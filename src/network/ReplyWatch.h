#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>

class QNetworkReply;

// Keeps a reply from outside within bounds: it is aborted once its body grows past (or its
// Content-Length announces more than) `maxBytes`, and, with an idle deadline, once fewer
// than `idleBytes` arrive within `idle` (a server that stops sending, or trickles a byte now
// and then, looks alive to a plain transfer time-out). After the reply has finished,
// tooLarge() and stalled() tell whether the watch ended it. The watch is the reply's child
// and lives on its thread.
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    ReplyWatch(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds idle = {}, qint64 idleBytes = 1);

    bool tooLarge() const { return m_tooLarge; }
    bool stalled() const { return m_stalled; }
    // A smaller bound for the body of a reply whose status is not 2xx, which is read at most
    // for a short message.
    void setErrorBodyLimit(qint64 maxBytes) { m_maxErrorBytes = maxBytes; }
    // Reads the body as it arrives, so that the bound counts every byte received: a reply
    // whose read buffer is bounded stops filling it just below the bound, and a body sent
    // without a length would then wait for the idle deadline. body() gives what was read.
    void collectBody() { m_collectsBody = true; }
    QByteArray body();

private:
    void received(qint64 bytes, qint64 announced);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    qint64 m_maxErrorBytes = -1;
    qint64 m_idleBytes;
    qint64 m_mark = 0; // bytes received when the idle deadline was last moved
    QTimer m_idle;
    bool m_tooLarge = false;
    bool m_stalled = false;
    bool m_collectsBody = false;
    QByteArray m_body;
};
