/*
 * Offers the support address as a mailto link and as clipboard text, through the app's URL opener
 * and clipboard.
 */
#include "SupportSheetModel.h"

#include "Clipboard.h"
#include "UrlOpener.h"

void SupportSheetModel::setApp(AppEnvironment *app)
{
    if (app == m_app)
        return;
    m_app = app;
    Q_EMIT appChanged();
}

QUrl SupportSheetModel::mailUrl() const
{
    // With no address the URL is empty and invalid, so openMail does nothing.
    if (email().isEmpty())
        return {};
    // StrictMode leaves the URL invalid when the address contains characters a URL does not allow.
    return QUrl(QStringLiteral("mailto:") + email() + QStringLiteral("?subject=Quorvella%20feedback"), QUrl::StrictMode);
}

void SupportSheetModel::openMail()
{
    if (m_app && m_app->urlOpener() && mailUrl().isValid())
        m_app->urlOpener()->open(mailUrl());
}

void SupportSheetModel::copyAddress()
{
    if (!m_app || !m_app->clipboard())
        return;
    m_app->clipboard()->setText(email());
    // Only the first copy signals; later copies change nothing visible.
    if (!m_copied) {
        m_copied = true;
        Q_EMIT copiedChanged();
    }
}
