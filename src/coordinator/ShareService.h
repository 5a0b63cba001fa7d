#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

// The sharing service: the account service's base address and the shared HTTP client, kept
// for the sharing screens. It publishes nothing and offers no operation yet.
class ShareService : public QObject {
    Q_OBJECT
public:
    ShareService(QUrl base, QNetworkAccessManager &session, QObject *parent = nullptr)
        : QObject(parent), m_base(std::move(base)), m_session(session) {}

    QUrl base() const { return m_base; }
    QNetworkAccessManager &session() const { return m_session; }

private:
    QUrl m_base;
    QNetworkAccessManager &m_session;
};
