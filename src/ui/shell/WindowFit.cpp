/*
 * Sizes a window within the screen's free area and centres it over another window or the screen.
 * fitted() does the arithmetic; place() applies its result once the component is complete. The
 * event filter runs fitted() again at the first expose after a place or a hide, once the desktop's
 * frame margins are known.
 */
#include "WindowFit.h"

#include <QEvent>
#include <QScreen>
#include <algorithm>

WindowFit::Geometry WindowFit::fitted(const QRect &available, const QMargins &frame, const QSize &wanted,
                                      const QSize &minimum, const QRect &over)
{
    // The client area may use what is left of the free area after the frame, and never less than
    // 1×1.
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    // A minimum larger than the room is cut down, so the window can always fit.
    const QSize least = minimum.boundedTo(room);
    // With a room of 1280×772 and a wanted size of 1400×900, the size becomes 1280×772 and stays
    // at least the cut minimum.
    const QSize size = wanted.boundedTo(room).expandedTo(least);
    const QSize outside = size.grownBy(frame);
    // An empty rectangle (no window to centre over) centres on the free area itself.
    const QRect around = over.isEmpty() ? available : over;
    const QPoint centred = around.topLeft() + QPoint((around.width() - outside.width()) / 2,
                                                     (around.height() - outside.height()) / 2);
    // Pulled back onto the free area where the centring would push it off.
    const QPoint last = available.topLeft() + QPoint(std::max(0, available.width() - outside.width()),
                                                     std::max(0, available.height() - outside.height()));
    // If the reference window sits near an edge, the frame is clamped so it stays fully on the
    // free area.
    const QRect outer(QPoint(std::clamp(centred.x(), available.left(), last.x()),
                             std::clamp(centred.y(), available.top(), last.y())),
                      outside);
    return {outer.marginsRemoved(frame), least};
}

void WindowFit::componentComplete()
{
    if (!m_window)
        return;
    // The filter is installed before placing, so the first expose after this placement is seen.
    m_window->installEventFilter(this);
    place();
}

void WindowFit::place()
{
    if (!m_window || !m_window->screen())
        return;
    const QRect over = m_over && m_over->isVisible() ? m_over->frameGeometry() : QRect();
    const Geometry geometry =
        fitted(m_window->screen()->availableGeometry(), m_window->frameMargins(), m_wanted, m_minimum, over);
    m_window->setMinimumSize(geometry.minimum);
    m_window->setGeometry(geometry.client);
    // Cleared so the next expose measures the real frame again.
    m_framed = false;
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    // The frame's size is known once the desktop has framed and shown the window.
    if (watched == m_window && event->type() == QEvent::Expose && !m_framed && m_window->isExposed())
        fitMinimumToFrame();
    else if (watched == m_window && event->type() == QEvent::Hide)
        m_framed = false;
    return QObject::eventFilter(watched, event);
}

void WindowFit::fitMinimumToFrame()
{
    const QMargins frame = m_window->frameMargins();
    // Margins that are still zero mean the window is not framed yet; m_framed stays false and the
    // next expose tries again.
    if (frame.isNull() || !m_window->screen())
        return;
    m_framed = true;
    const QRect available = m_window->screen()->availableGeometry();
    const Geometry geometry = fitted(available, frame, m_wanted, m_minimum, m_window->frameGeometry());
    m_window->setMinimumSize(geometry.minimum);
    // The window is moved only when its frame goes past the free area; otherwise the user's
    // position stays.
    if (!available.contains(m_window->frameGeometry()))
        m_window->setGeometry(geometry.client);
}
