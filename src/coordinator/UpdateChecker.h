#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

// A newer version offered by the product site's appcast.
struct AppUpdate {
    QString version;
    QString notes;
    QUrl url; // where the new version can be downloaded; always https

    friend bool operator==(const AppUpdate &, const AppUpdate &) = default;
};

struct UpdateCheckOutcome {
    enum class Kind { Newer, UpToDate, Failed };
    Kind kind = Kind::Failed;
    std::optional<AppUpdate> update; // set exactly for Newer
    QString error;                   // what went wrong, for Failed
};

// Learns of newer versions from "/appcast.json" on the product site: a JSON object with
// "version", and optionally "url" and "notes". Keeps no state between checks; several checks
// may run at once. Main thread.
class UpdateChecker {
public:
    // `productSite` is the site's https origin; empty turns every check into "failed" (logged
    // once). `network` must outlive the checker.
    UpdateChecker(QNetworkAccessManager &network, QUrl productSite,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The product site fixed when the program was built (QUORVELLA_PRODUCT_SITE_URL, by default
    // https://quorvella.app).
    static QUrl configuredSite();
    // The running program's version ("0" when it has none).
    static QString currentVersion();
    // Orders version texts with runs of digits compared by value: -1, 0 or 1.
    static int compareVersions(const QString &a, const QString &b);

    QUrl appcastURL() const;
    QUrl fallbackDownloadURL() const;

    // Tells a newer version, no newer version and a failed check apart (the settings form).
    QCoro::Task<UpdateCheckOutcome> checkNow();
    // The newer version, or nothing when there is none or the check failed.
    QCoro::Task<std::optional<AppUpdate>> check();

    // Judges an appcast body against `runningVersion`.
    UpdateCheckOutcome judge(const QByteArray &body, const QString &runningVersion) const;

private:
    QNetworkAccessManager &m_network;
    QUrl m_site;
    std::chrono::milliseconds m_timeout; // without a byte for this long, a check gives up
    bool m_loggedUnconfigured = false;
};
