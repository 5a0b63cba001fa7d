#include "AccessibilityTrust.h"

#include "Accessibility.h"
#include "Logging.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <optional>
#include <utility>

AccessibilityTrust::AccessibilityTrust(Read read, TrustChanges *changes, QObject *parent)
    : QObject(parent), m_read(std::move(read))
{
    if (changes)
        connect(changes, &TrustChanges::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> AccessibilityTrust::read(Accessibility &accessibility, bool ask)
{
    QFuture<bool> reading = runOnTreeThread(accessibility, [&accessibility, ask] {
        // Asking switches access on when it is off; the answer is that of before.
        const bool trusted = accessibility.isTrusted(ask);
        return ask ? accessibility.isTrusted(false) : trusted;
    });
    co_return co_await reading;
}

AccessibilityTrust::Read AccessibilityTrust::readFrom(Accessibility &accessibility)
{
    return [&accessibility](bool ask) { return read(accessibility, ask); };
}

void AccessibilityTrust::refresh(bool ask)
{
    if (m_reading) {
        m_readAgain = true;
        m_askAgain = m_askAgain || ask;
        return;
    }
    m_reading = true;
    [](QPointer<AccessibilityTrust> self, Read read, bool ask) -> QCoro::Task<> {
        std::optional<bool> trusted;
        try {
            QCoro::Task<bool> reading = read(ask);
            trusted = co_await std::move(reading);
        } catch (const std::exception &error) {
            // Nobody awaits this read: a failure keeps the last answer and lets the next read start.
            qCWarning(lcQuorvella).noquote()
                << QStringLiteral("accessibility grant not read: ") + QString::fromUtf8(error.what());
        }
        if (self)
            self->finishRead(trusted.value_or(self->m_trusted));
    }(this, m_read, ask);
}

void AccessibilityTrust::finishRead(bool trusted)
{
    m_reading = false;
    const bool again = std::exchange(m_readAgain, false);
    const bool ask = std::exchange(m_askAgain, false);
    if (m_trusted != trusted) {
        m_trusted = trusted;
        Q_EMIT trustedChanged();
    }
    if (again)
        refresh(ask);
}
