#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the application: `message` is shown to the user as it stands.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// What a caught error says, for the user: an exception's description (an AppError's message as
// it stands); empty for anything that is not an exception.
inline QString describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return {};
    }
}

// Logs why `what` failed: work nobody awaits (a button's action, a background loop) has no
// caller to tell.
void logFailure(const char *what, const std::exception &error);
