#pragma once

#include "RunningApps.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// The applications that meeting detection knows, under the bundle identifiers that
// name them on every platform, with the program names they run under on Linux.
struct KnownApp {
    const char *bundleIdentifier;
    std::span<const char *const> processNames; // executable file names
    const char *platform = nullptr; // the meeting platform a native client names; none for browsers
};

namespace MeetingApps {

// Native meeting clients, in the order in which they are preferred.
std::span<const KnownApp> natives();
// Browsers that may host a web meeting, in the order in which they are tried.
std::span<const KnownApp> browsers();

// The meeting platform of a native client's bundle identifier ("Zoom", "Microsoft
// Teams", "Webex"); absent for any other identifier.
std::optional<QString> platformName(const QString &bundleIdentifier);

// The bundle identifier of a running program, when it is one of `apps`.
std::optional<QString> bundleIdentifier(const RunningApp &app, std::span<const KnownApp> apps);

} // namespace MeetingApps
