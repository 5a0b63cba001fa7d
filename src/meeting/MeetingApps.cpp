#include "MeetingApps.h"

#include <array>

namespace {

// Linux program names of each application. Where an application has no Linux build
// (Arc, Safari) its list is empty. Chrome Beta runs as "chrome" too and is found
// through Chrome's row.
constexpr std::array<const char *, 2> zoom{"zoom", "ZoomLauncher"};
constexpr std::array<const char *, 1> teamsNew{"teams-for-linux"};
constexpr std::array<const char *, 2> teamsClassic{"teams", "teams-insiders"};
constexpr std::array<const char *, 2> webex{"CiscoCollabHost", "webex"};
constexpr std::array<const char *, 1> chrome{"chrome"};
constexpr std::array<const char *, 0> chromeBeta{};
constexpr std::array<const char *, 2> chromium{"chromium", "chromium-browser"};
constexpr std::array<const char *, 1> brave{"brave"};
constexpr std::array<const char *, 1> edge{"msedge"};
constexpr std::array<const char *, 0> arc{};
constexpr std::array<const char *, 0> safari{};
constexpr std::array<const char *, 2> firefox{"firefox", "firefox-esr"};

const std::array<KnownApp, 4> nativeApps{{
    {"us.zoom.xos", zoom, "Zoom"},
    {"com.microsoft.teams2", teamsNew, "Microsoft Teams"},
    {"com.microsoft.teams", teamsClassic, "Microsoft Teams"},
    {"com.cisco.webexmeetingsapp", webex, "Webex"},
}};

// Firefox, the default browser of most Linux desktops, is tried last.
const std::array<KnownApp, 8> browserApps{{
    {"com.google.Chrome", chrome},
    {"com.google.Chrome.beta", chromeBeta},
    {"org.chromium.Chromium", chromium},
    {"com.brave.Browser", brave},
    {"com.microsoft.edgemac", edge},
    {"company.thebrowser.Browser", arc},
    {"com.apple.Safari", safari},
    {"org.mozilla.firefox", firefox},
}};

} // namespace

namespace MeetingApps {

std::span<const KnownApp> natives()
{
    return nativeApps;
}

std::span<const KnownApp> browsers()
{
    return browserApps;
}

std::optional<QString> platformName(const QString &bundleIdentifier)
{
    for (const KnownApp &known : nativeApps)
        if (bundleIdentifier == QLatin1String(known.bundleIdentifier))
            return QString::fromLatin1(known.platform);
    return std::nullopt;
}

std::optional<QString> bundleIdentifier(const RunningApp &app, std::span<const KnownApp> apps)
{
    for (const KnownApp &known : apps)
        for (const char *name : known.processNames)
            if (app.executable == QLatin1String(name))
                return QString::fromLatin1(known.bundleIdentifier);
    return std::nullopt;
}

} // namespace MeetingApps
