#include "ReplyWatch.h"

#include <QNetworkReply>

ReplyWatch::ReplyWatch(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds idle, qint64 idleBytes)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes), m_idleBytes(std::max<qint64>(idleBytes, 1))
{
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatch::received);
    // Qt reports the progress at most every 100 ms, and a reply with a bounded read buffer stops
    // growing while its body lies unread: the last report may fall short of the bound. What
    // lies unread is the body received, for a reply read once finished.
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_collectsBody)
            return received(m_reply->bytesAvailable(), -1);
        m_body += m_reply->readAll();
        received(m_body.size(), -1);
    });
    connect(reply, &QNetworkReply::finished, &m_idle, &QTimer::stop);
    if (idle.count() > 0) {
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            m_stalled = true;
            m_reply->abort();
        });
        m_idle.start(idle);
    }
}

QByteArray ReplyWatch::body()
{
    m_body += m_reply->readAll();
    return m_body;
}

void ReplyWatch::received(qint64 bytes, qint64 announced)
{
    if (m_reply->isFinished())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool isError = status != 0 && (status < 200 || status > 299);
    const qint64 limit = isError && m_maxErrorBytes >= 0 ? m_maxErrorBytes : m_maxBytes;
    if (bytes > limit || announced > limit) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    if (m_idle.isActive() && bytes - m_mark >= m_idleBytes) {
        m_mark = bytes;
        m_idle.start();
    }
}
