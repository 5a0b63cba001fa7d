#include "TrayMenu.h"

#include "Icons.h"

#include <QApplication>
#include <QPainter>

namespace {

// The icon font's glyph drawn into a tray-sized pixmap.
QIcon symbolIcon(const QString &symbol)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(QString::fromLatin1(Icons::family));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, Icons::glyph(symbol));
    return QIcon(pixmap);
}

// A menu reads "&" as the mark of a keyboard shortcut: a meeting titled "R&D sync" would show
// as "RD sync" with the D underlined. Doubling it shows the text as written.
QString menuText(QString text)
{
    return text.replace(u'&', QLatin1String("&&"));
}

} // namespace

TrayMenu::TrayMenu(Actions actions, QObject *parent) : QObject(parent), m_actions(std::move(actions))
{
    m_status = m_menu.addAction(QString());
    m_status->setEnabled(false);
    QFont headline = m_status->font();
    headline.setBold(true);
    m_status->setFont(headline);
    m_detected = m_menu.addAction(QString());
    m_detected->setEnabled(false);
    m_autoMode = m_menu.addAction(tr("Auto-record meetings"));
    m_autoMode->setCheckable(true);
    connect(m_autoMode, &QAction::toggled, this, [this](bool on) { m_actions.setAutoMode(on); });
    m_menu.addSeparator();
    m_record = m_menu.addAction(QString());
    connect(m_record, &QAction::triggered, this, [this] { m_actions.toggleRecording(); });
    connect(m_menu.addAction(tr("Open Quorvella…")), &QAction::triggered, this, [this] { m_actions.openMainWindow(); });
    m_menu.addSeparator();
    connect(m_menu.addAction(tr("Quit Quorvella")), &QAction::triggered, this, [this] { m_actions.quit(); },
            Qt::QueuedConnection);
    m_tray.setContextMenu(&m_menu);
    m_tray.setToolTip(QStringLiteral("Quorvella"));
    update({});
}

void TrayMenu::update(const State &state)
{
    // The coordinator announces every change of its own, most of which the tray does not show;
    // each redraw paints a new icon.
    if (state == m_shown)
        return;
    m_shown = state;
    m_tray.setIcon(symbolIcon(MenuStatus::symbol(state.phase)));
    m_status->setText(menuText(MenuStatus::statusLine(state.phase, state.statusText, state.autoMode)));
    const QString detected = MenuStatus::detectedLine(state.platform, state.title);
    m_detected->setText(menuText(detected));
    m_detected->setVisible(!detected.isEmpty());
    const QSignalBlocker quiet(m_autoMode); // reflecting the state is not a user's flip
    m_autoMode->setChecked(state.autoMode);
    m_record->setText(menuText(MenuStatus::recordButtonTitle(state.phase)));
    m_record->setEnabled(MenuStatus::recordButtonEnabled(state.phase));
}
