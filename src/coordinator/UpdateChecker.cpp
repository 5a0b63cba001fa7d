#include "UpdateChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtDebug>
#include <QCoro/QCoroNetworkReply>

#include "Logging.h"
#include "ReplyPointer.h"

namespace {

const QString defaultNotes = QStringLiteral("A new version of Quorvella is available.");
constexpr qint64 maxAppcastBytes = 1024 * 1024;

QUrl onSite(QUrl site, const QString &path)
{
    site.setPath(path);
    return site;
}

// The numeric value of a run of digits compared as text: drop leading zeros, then the longer
// run is the larger, and runs of equal length compare character by character.
int compareDigitRuns(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

qsizetype digitRunEnd(const QString &text, qsizetype from)
{
    while (from < text.size() && text.at(from).isDigit())
        ++from;
    return from;
}

} // namespace

UpdateChecker::UpdateChecker(QNetworkAccessManager &network, QUrl productSite, std::chrono::milliseconds timeout)
    : m_network(network), m_site(std::move(productSite)), m_timeout(timeout)
{
}

QUrl UpdateChecker::configuredSite()
{
    return QUrl(QStringLiteral(QUORVELLA_PRODUCT_SITE_URL));
}

QString UpdateChecker::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype endA = digitRunEnd(a, i), endB = digitRunEnd(b, j);
            if (const int order = compareDigitRuns(QStringView(a).sliced(i, endA - i), QStringView(b).sliced(j, endB - j)))
                return order;
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

QUrl UpdateChecker::appcastURL() const
{
    return onSite(m_site, QStringLiteral("/appcast.json"));
}

QUrl UpdateChecker::fallbackDownloadURL() const
{
    return onSite(m_site, QStringLiteral("/downloads/Quorvella.deb"));
}

QCoro::Task<UpdateCheckOutcome> UpdateChecker::checkNow()
{
    if (m_site.isEmpty()) {
        if (!m_loggedUnconfigured)
            qCInfo(lcQuorvella).noquote() << "update check off: the build names no product site";
        m_loggedUnconfigured = true;
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, std::nullopt,
                                     QStringLiteral("This build has no update address.")};
    }
    QNetworkRequest request(appcastURL());
    request.setTransferTimeout(int(m_timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    ReplyPointer reply(m_network.get(request));
    // A feed is a few hundred bytes: a larger answer is refused as soon as its announced or
    // received size passes the limit, so it is never held whole in memory.
    bool tooLarge = false;
    const auto refuseLarge = [raw = reply.get(), &tooLarge] {
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (raw->bytesAvailable() > maxAppcastBytes || (announced.isValid() && announced.toLongLong() > maxAppcastBytes)) {
            tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), refuseLarge);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), refuseLarge);
    co_await reply.get();
    if (tooLarge || reply->bytesAvailable() > maxAppcastBytes)
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, std::nullopt,
                                     QStringLiteral("The update information is larger than 1 MB.")};
    // The status is not examined: whatever body arrives is judged. Only a transfer without an
    // HTTP answer (no network, time-out) fails the check.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // Qt ends a transfer that outlived its time-out as "canceled".
        const bool silent = reply->error() == QNetworkReply::OperationCanceledError
                            || reply->error() == QNetworkReply::TimeoutError;
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, std::nullopt,
                                     silent ? QStringLiteral("The update site did not answer.") : reply->errorString()};
    }
    co_return judge(reply->readAll(), currentVersion());
}

QCoro::Task<std::optional<AppUpdate>> UpdateChecker::check()
{
    const UpdateCheckOutcome outcome = co_await checkNow();
    co_return outcome.update;
}

UpdateCheckOutcome UpdateChecker::judge(const QByteArray &body, const QString &runningVersion) const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue version = document.object().value(QLatin1String("version"));
    if (!document.isObject() || !version.isString())
        return {UpdateCheckOutcome::Kind::Failed, std::nullopt, QStringLiteral("The update information is not readable.")};
    if (compareVersions(version.toString(), runningVersion) <= 0)
        return {UpdateCheckOutcome::Kind::UpToDate, std::nullopt, {}};

    const QJsonObject appcast = document.object();
    // Only an https address is offered for opening; anything else falls back to our own site.
    const QUrl url(appcast.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const bool usable = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    const QJsonValue notes = appcast.value(QLatin1String("notes"));
    return {UpdateCheckOutcome::Kind::Newer,
            AppUpdate{version.toString(), notes.isString() ? notes.toString() : defaultNotes,
                      usable ? url : fallbackDownloadURL()},
            {}};
}
