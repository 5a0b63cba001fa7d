#include "GettingStartedChecklist.h"

#include "TourController.h"
#include "UpdateChecker.h"
#include "UrlOpener.h"

#include <QEvent>

namespace {

const char *const flagKeys[] = {"hasSeenTour", "didFirstTranscript", "didExplore", "didInvite"};

} // namespace

GettingStartedChecklist::GettingStartedChecklist(QObject *parent) : QObject(parent) {}

GettingStartedChecklist::GettingStartedChecklist(Services services, QObject *parent) : QObject(parent)
{
    attach(services);
}

void GettingStartedChecklist::setApp(AppEnvironment *app)
{
    if (m_app || !app)
        return;
    m_app = app;
    attach({app->defaults(), app->urlOpener(), app->tour()});
    Q_EMIT appChanged();
}

void GettingStartedChecklist::attach(Services services)
{
    m_services = services;
    readFlags();
    m_services.defaults->installEventFilter(this);
}

bool GettingStartedChecklist::eventFilter(QObject *watched, QEvent *event)
{
    // The written values are in the store's memory already; the save comes after.
    if (watched == m_services.defaults && event->type() == QEvent::UpdateRequest)
        readFlags();
    return QObject::eventFilter(watched, event);
}

void GettingStartedChecklist::readFlags()
{
    bool changed = false;
    for (int i = 0; i < FlagCount; ++i) {
        const bool value = m_services.defaults->value(QLatin1String(flagKeys[i]), false).toBool();
        changed = changed || value != m_flags[i];
        m_flags[i] = value;
    }
    if (changed)
        Q_EMIT flagsChanged();
}

int GettingStartedChecklist::doneCount() const
{
    int count = 0;
    for (bool flag : m_flags)
        count += flag ? 1 : 0;
    return count;
}

QString GettingStartedChecklist::buttonText() const
{
    return QStringLiteral("Getting started  %1/4").arg(doneCount());
}

QString GettingStartedChecklist::buttonSymbol() const
{
    return doneCount() == FlagCount ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("checklist");
}

QString GettingStartedChecklist::title() const
{
    return doneCount() == FlagCount ? QStringLiteral("You're all set! 🎉") : QStringLiteral("Getting started");
}

void GettingStartedChecklist::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    Q_EMIT openChanged();
}

void GettingStartedChecklist::invite()
{
    // Ticked before the mail opens: the item counts as done even without a mail program.
    m_services.defaults->setValue(QLatin1String(flagKeys[Invite]), true);
    readFlags(); // ticked at once, before the mail program is asked
    setOpen(false);
    const QUrl mail = inviteMail();
    if (mail.isValid())
        m_services.urlOpener->open(mail);
}

void GettingStartedChecklist::takeGuide()
{
    setOpen(false);
    m_services.tour->start();
}

QUrl GettingStartedChecklist::inviteMail()
{
    const QString query = QStringLiteral("subject=You should try Quorvella&body=Quorvella turns meetings into tickets, "
                                         "fully on your computer — no bots, nothing uploaded. ")
                          + UpdateChecker::configuredSite().toString();
    // The characters a URL query allows stay as they are, so "=" and "&" keep
    // separating the fields; blanks, the dash and the rest become escapes.
    const QByteArray encoded = QUrl::toPercentEncoding(query, "!$&'()*+,;=:@/?");
    return QUrl::fromEncoded("mailto:?" + encoded, QUrl::StrictMode);
}
