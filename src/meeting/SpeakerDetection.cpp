#include "SpeakerDetection.h"

#include "AppError.h"
#include "Graphemes.h"
#include "MeetingApps.h"
#include "PrivateFiles.h"
#include "WholeFile.h"

#include <QStringMatcher>
#include <array>
#include <chrono>
#include <qcorofuture.h>
#include <qcorotimer.h>

namespace {

// Attribute names, built once: every read of a walk uses them.
const QString axRole = QStringLiteral("AXRole");
const QString axSubrole = QStringLiteral("AXSubrole");
const QString axRoleDescription = QStringLiteral("AXRoleDescription");
const QString axTitle = QStringLiteral("AXTitle");
const QString axDescription = QStringLiteral("AXDescription");
const QString axValue = QStringLiteral("AXValue");
const QString axHelp = QStringLiteral("AXHelp");
const QString axIdentifier = QStringLiteral("AXIdentifier");
const QString axChildren = QStringLiteral("AXChildren");
const QString axWindows = QStringLiteral("AXWindows");
const QString axLive = QStringLiteral("AXARIALive");
const QString axManualAccessibility = QStringLiteral("AXManualAccessibility");
const QString axEnhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");

// Bounds of every walk: one element counter for the whole walk, and a depth limit
// (the application element is depth 0).
constexpr int elementLimit = 12000;
constexpr int depthLimit = 50;
// A walk of the speaker monitor or the leave watch stops after this long, so an application
// that answers slowly or hangs cannot hold them up.
constexpr auto walkTimeLimit = std::chrono::seconds(1);
// A live region contributes the text of at most this many levels below it.
constexpr int liveTextDepthLimit = 5;
constexpr qsizetype minLabelLength = 2;
constexpr qsizetype maxLabelLength = 60;

constexpr std::array<const char *, 5> leavePhrases{"leave call", "leave meeting", "hang up", "end call", "end meeting"};
constexpr std::array<const char *, 3> speakingCues{"speaking", "is talking", "active speaker"};
// Taken in this order: "is speaking" before "speaking", so no stray "is" is left.
constexpr std::array<const char *, 7> cleaningPhrases{"active speaker:", "active speaker", "is speaking", "speaking",
                                                      "is talking", "talking", ","};

// The dump's tables.
const std::array<const QString *, 7> primaryAttributes{&axRole, &axSubrole, &axRoleDescription, &axTitle,
                                                       &axDescription, &axValue, &axIdentifier};
constexpr std::array<const char *, 15> neverExtra{
    "AXRole", "AXSubrole", "AXRoleDescription", "AXTitle", "AXDescription", "AXValue", "AXIdentifier",
    "AXChildren", "AXParent", "AXPosition", "AXSize", "AXFrame", "AXTopLevelUIElement", "AXWindow", "AXEnabled"};
constexpr std::array<const char *, 10> interestingWords{"speak", "talk", "active", "select", "highlight",
                                                        "mute", "focus", "live", "state", "current"};
const QString dumpSeparator = QStringLiteral("  |  ");
constexpr int maxIndentLevels = 30;
constexpr auto settleTime = std::chrono::milliseconds(1200);
const QString dumpFileName = QStringLiteral("ax-dump.txt");

// The bounds of one walk: the element and depth limits, and the time limit.
class WalkBudget {
public:
    // Whether an element at `depth`, the next one of the walk, may be visited.
    bool admits(int depth)
    {
        if (++m_elements > elementLimit || depth > depthLimit || std::chrono::steady_clock::now() > m_deadline) {
            m_cutShort = true;
            return false;
        }
        return true;
    }
    // Some elements were left unvisited (a limit or the time ran out): what the walk did not
    // find may still be there.
    bool cutShort() const { return m_cutShort; }

private:
    int m_elements = 0;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + walkTimeLimit;
    bool m_cutShort = false;
};

// An attribute read as text: text as it is, a Boolean as "true"/"false", a number in
// its shortest decimal form; anything else (elements, points) is absent.
std::optional<QString> attrAny(const AccessibleElement &element, const QString &name)
{
    const std::optional<AttributeValue> value = element.attribute(name);
    if (!value)
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&*value))
        return *text;
    if (const auto *flag = std::get_if<bool>(&*value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *number = std::get_if<double>(&*value))
        return QString::number(*number, 'g', 15);
    return std::nullopt;
}

ElementList elementsOf(const AccessibleElement &element, const QString &name)
{
    std::optional<AttributeValue> value = element.attribute(name);
    if (!value)
        return {};
    if (auto *elements = std::get_if<ElementList>(&*value))
        return std::move(*elements);
    return {};
}

// Asks the application to build its whole tree; the answer does not matter.
void exposeTree(const AccessibleElement &application)
{
    application.setAttribute(axManualAccessibility, true);
    application.setAttribute(axEnhancedUserInterface, true);
}

bool browserHasMeet(Accessibility &accessibility, const RunningApp &app)
{
    const ElementPtr element = accessibility.application(app.pid);
    if (!element)
        return false;
    exposeTree(*element);
    for (const ElementPtr &window : elementsOf(*element, axWindows)) {
        if (!window)
            continue;
        const std::optional<QString> title = attrAny(*window, axTitle);
        if (title && title->toLower().contains(QLatin1String("meet")))
            return true;
    }
    return false;
}

bool isLeaveControl(const QString &text)
{
    if (text == QLatin1String("leave"))
        return true;
    for (const char *phrase : leavePhrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool hasLeaveControl(const AccessibleElement &element, int depth, WalkBudget &budget)
{
    if (!budget.admits(depth))
        return false;
    const std::optional<QString> role = attrAny(element, axRole);
    if (role && (*role == QLatin1String("AXButton") || *role == QLatin1String("AXPopUpButton"))) {
        // AT-SPI answers an unset name or description with an empty text, which must
        // not turn "Leave" into "leave ".
        QStringList parts;
        for (const QString *name : {&axTitle, &axDescription}) {
            std::optional<QString> text = attrAny(element, *name);
            if (text && !text->isEmpty())
                parts.append(std::move(*text));
        }
        if (isLeaveControl(parts.join(QLatin1Char(' ')).toLower()))
            return true;
    }
    for (const ElementPtr &child : elementsOf(element, axChildren))
        if (child && hasLeaveControl(*child, depth + 1, budget))
            return true;
    return false;
}

QString subtreeText(const AccessibleElement &element, int depth)
{
    if (depth > liveTextDepthLimit)
        return {};
    QStringList parts;
    for (const QString *name : {&axValue, &axTitle, &axDescription}) {
        std::optional<QString> text = attrAny(element, *name);
        if (text && !text->isEmpty())
            parts.append(*text);
    }
    for (const ElementPtr &child : elementsOf(element, axChildren)) {
        if (!child)
            continue;
        const QString text = subtreeText(*child, depth + 1);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char(' ')).trimmed();
}

bool hasSpeakingCue(const QString &text)
{
    // Prepared once: every speaker sample tests up to four texts of each element.
    static const std::array<QStringMatcher, speakingCues.size()> matchers = [] {
        std::array<QStringMatcher, speakingCues.size()> prepared;
        for (std::size_t i = 0; i < speakingCues.size(); ++i) {
            prepared[i].setPattern(QString::fromLatin1(speakingCues[i]));
            prepared[i].setCaseSensitivity(Qt::CaseInsensitive);
        }
        return prepared;
    }();
    for (const QStringMatcher &matcher : matchers)
        if (matcher.indexIn(text) >= 0)
            return true;
    return false;
}

void collectSpeaking(const AccessibleElement &element, int depth, WalkBudget &budget, QStringList &labels)
{
    if (!budget.admits(depth))
        return;
    for (const QString *name : {&axDescription, &axTitle, &axValue, &axHelp}) {
        std::optional<QString> text = attrAny(element, *name);
        if (text && hasSpeakingCue(*text))
            labels.append(std::move(*text));
    }
    const std::optional<QString> live = attrAny(element, axLive);
    if (live && live->compare(QLatin1String("assertive"), Qt::CaseInsensitive) == 0) {
        QString text = subtreeText(element, 0);
        if (!text.isEmpty())
            labels.append(std::move(text));
    }
    for (const ElementPtr &child : elementsOf(element, axChildren))
        if (child)
            collectSpeaking(*child, depth + 1, budget, labels);
}

QString cleanLabel(QString label)
{
    for (const char *phrase : cleaningPhrases)
        label.replace(QLatin1String(phrase), QStringLiteral(" "), Qt::CaseInsensitive);
    return label.trimmed();
}

std::optional<QString> speakerFromLabels(const QStringList &labels, const QStringList &roster)
{
    for (const QString &label : labels)
        for (const QString &name : roster)
            // An empty name is in every label; it names nobody.
            if (!name.isEmpty() && label.contains(name, Qt::CaseInsensitive))
                return name;
    for (const QString &label : labels) {
        const QString cleaned = cleanLabel(label);
        const qsizetype length = Graphemes::count(cleaned);
        if (length >= minLabelLength && length <= maxLabelLength)
            return cleaned;
    }
    return std::nullopt;
}

bool isInteresting(const QString &name)
{
    for (const char *never : neverExtra)
        if (name == QLatin1String(never))
            return false;
    const QString lower = name.toLower();
    for (const char *word : interestingWords)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

void dump(const AccessibleElement &element, int depth, QString &text, int &counter)
{
    if (++counter > elementLimit || depth > depthLimit)
        return;
    QStringList parts;
    for (const QString *name : primaryAttributes) {
        std::optional<QString> value = attrAny(element, *name);
        if (value && !value->isEmpty())
            parts.append(*value);
    }
    for (const QString &name : element.attributeNames()) {
        if (!isInteresting(name))
            continue;
        const std::optional<QString> value = attrAny(element, name);
        if (value && !value->isEmpty())
            parts.append(name + QLatin1Char('=') + *value);
    }
    if (!parts.isEmpty()) {
        text += QString(2 * std::min(depth, maxIndentLevels), QLatin1Char(' '));
        text += parts.join(dumpSeparator);
        text += QLatin1Char('\n');
    }
    for (const ElementPtr &child : elementsOf(element, axChildren))
        if (child)
            dump(*child, depth + 1, text, counter);
}

} // namespace

SpeakerDetection::SpeakerDetection(RunningApps &apps, Accessibility &accessibility)
    : m_apps(apps), m_accessibility(accessibility)
{
}

std::optional<MeetingApp> SpeakerDetection::runningMeetingApp() const
{
    const QList<RunningApp> apps = m_apps.applications();
    // A native client wins over a browser wherever they stand in the list.
    for (const RunningApp &app : apps)
        if (auto bundle = MeetingApps::bundleIdentifier(app, MeetingApps::natives()))
            return MeetingApp{app, *bundle};
    for (const RunningApp &app : apps)
        if (auto bundle = MeetingApps::bundleIdentifier(app, MeetingApps::browsers()))
            if (browserHasMeet(m_accessibility, app))
                return MeetingApp{app, *bundle};
    return std::nullopt;
}

std::optional<ElementPtr> SpeakerDetection::meetingAppTree() const
{
    if (!m_accessibility.isTrusted(false))
        return std::nullopt;
    const std::optional<MeetingApp> chosen = runningMeetingApp();
    if (!chosen)
        return std::nullopt;
    ElementPtr application = m_accessibility.application(chosen->app.pid);
    if (application)
        exposeTree(*application);
    return application;
}

std::optional<bool> SpeakerDetection::isInCall() const
{
    const std::optional<ElementPtr> application = meetingAppTree();
    if (!application)
        return std::nullopt;
    if (!*application)
        return false; // the application shows no tree, so no leave control either
    WalkBudget budget;
    if (hasLeaveControl(**application, 0, budget))
        return true;
    // An unfinished walk is no answer: a false would end the recording, and a call window
    // that grew past the element limit still shows its call.
    if (budget.cutShort())
        return std::nullopt;
    return false;
}

std::optional<QString> SpeakerDetection::currentActiveSpeaker(const QStringList &roster) const
{
    const std::optional<ElementPtr> application = meetingAppTree();
    if (!application || !*application)
        return std::nullopt;
    QStringList labels;
    WalkBudget budget;
    collectSpeaking(**application, 0, budget, labels);
    return speakerFromLabels(labels, roster);
}

QFuture<std::optional<bool>> SpeakerDetection::isInCallAsync() const
{
    return runOnTreeThread(m_accessibility, [this] { return isInCall(); });
}

QFuture<std::optional<QString>> SpeakerDetection::currentActiveSpeakerAsync(const QStringList &roster) const
{
    return runOnTreeThread(m_accessibility, [this, roster] { return currentActiveSpeaker(roster); });
}

QString SpeakerDetection::dumpText(const MeetingApp &app, const AccessibleElement *root)
{
    const auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("?") : text; };
    QString text = QStringLiteral("App: %1 (process %2, pid %3, AT-SPI)\n\n")
                       .arg(orUnknown(app.app.name), orUnknown(app.app.executable))
                       .arg(app.app.pid);
    int counter = 0;
    if (root)
        dump(*root, 0, text, counter);
    return text;
}

QCoro::Task<QUrl> SpeakerDetection::dumpMeetingTree(QString folder) const
{
    enum class Refusal { none, untrusted, noMeeting };
    struct Choice {
        Refusal refusal = Refusal::none;
        std::optional<MeetingApp> app;
    };
    // Futures are awaited from named locals: GCC 12 destroys temporaries of a co_await
    // expression twice.
    QFuture<Choice> choosing = runOnTreeThread(m_accessibility, [this] {
        if (!m_accessibility.isTrusted(true))
            return Choice{Refusal::untrusted, {}};
        std::optional<MeetingApp> app = runningMeetingApp();
        if (!app)
            return Choice{Refusal::noMeeting, {}};
        if (const ElementPtr application = m_accessibility.application(app->app.pid))
            exposeTree(*application);
        return Choice{Refusal::none, app};
    });
    const Choice choice = co_await choosing;
    if (choice.refusal == Refusal::untrusted)
        throw AppError(QStringLiteral(
            "Turn on accessibility (AT-SPI) for this desktop session, restart the meeting application, then try again."));
    if (choice.refusal == Refusal::noMeeting)
        throw AppError(QStringLiteral(
            "No meeting found (Zoom, Teams, Webex, or Google Meet in your browser). Join the call first, then scan."));

    // Give the application time to build the tree it was just asked to expose.
    co_await QCoro::sleepFor(settleTime);

    const MeetingApp app = *choice.app;
    QFuture<QString> walking = runOnTreeThread(m_accessibility, [this, app] {
        const ElementPtr application = m_accessibility.application(app.app.pid);
        return SpeakerDetection::dumpText(app, application.get());
    });
    const QString text = co_await walking;

    if (folder.isEmpty())
        throw AppError(QStringLiteral("There is no documents folder to write the scan into."));
    // The dump holds the participants' names: it is as private as the meetings beside it.
    if (!PrivateFiles::makeFolder(folder))
        throw AppError(QStringLiteral("The folder %1 cannot be created.").arg(folder));
    const QString path = folder + QLatin1Char('/') + dumpFileName;
    if (const auto failure = WholeFile::write(path, text.toUtf8(), WholeFile::Access::UserOnly))
        throw AppError(*failure);
    co_return QUrl::fromLocalFile(path);
}
