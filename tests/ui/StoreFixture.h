#pragma once

#include "MeetingStore.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <memory>

// A meetings store over a temporary workspace, without the first-run sample meeting.
struct StoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
    std::unique_ptr<MeetingStore> store = [this] {
        defaults->setValue(QStringLiteral("didSeedSampleMeeting"), true);
        return std::make_unique<MeetingStore>(*defaults, dir.filePath(QStringLiteral("Documents")));
    }();

    // Adds meetings so that the first one given is the store's first (newest).
    void add(const QList<Meeting> &meetings)
    {
        for (auto it = meetings.rbegin(); it != meetings.rend(); ++it)
            store->add(*it);
    }
};

inline Meeting makeMeeting(const QString &title, QStringList tags = {}, std::optional<QString> platform = {})
{
    Meeting meeting;
    meeting.title = title;
    meeting.tags = std::move(tags);
    meeting.platform = std::move(platform);
    meeting.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC));
    return meeting;
}
