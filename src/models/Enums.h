#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The enumerations of the records. Each has a raw text (the stored form), the list of
// its cases in display order, and a constructor from raw text that accepts only an
// exact, case-sensitive match.

enum class Priority { low, medium, high };
enum class TaskType { bug, feature, task, chore };
enum class Speaker { you, others };
enum class SummarizerProvider { none, anthropic, openai };
enum class AccuracyLevel { fastest, balanced, accurate };
enum class TicketSystem {
    linear, jira, github, notion, gitlab, asana, trello,
    clickup, monday, shortcut, todoist, azureDevops, basecamp
};

namespace enums {

template <typename E>
struct Case {
    E value;
    const char *raw;
};

inline constexpr std::array<Case<Priority>, 3> priorityCases{{
    {Priority::low, "low"}, {Priority::medium, "medium"}, {Priority::high, "high"}}};
inline constexpr std::array<Case<TaskType>, 4> taskTypeCases{{
    {TaskType::bug, "bug"}, {TaskType::feature, "feature"}, {TaskType::task, "task"}, {TaskType::chore, "chore"}}};
inline constexpr std::array<Case<Speaker>, 2> speakerCases{{
    {Speaker::you, "you"}, {Speaker::others, "others"}}};
inline constexpr std::array<Case<SummarizerProvider>, 3> summarizerProviderCases{{
    {SummarizerProvider::none, "none"}, {SummarizerProvider::anthropic, "anthropic"},
    {SummarizerProvider::openai, "openai"}}};
inline constexpr std::array<Case<AccuracyLevel>, 3> accuracyLevelCases{{
    {AccuracyLevel::fastest, "fastest"}, {AccuracyLevel::balanced, "balanced"},
    {AccuracyLevel::accurate, "accurate"}}};
inline constexpr std::array<Case<TicketSystem>, 13> ticketSystemCases{{
    {TicketSystem::linear, "linear"}, {TicketSystem::jira, "jira"}, {TicketSystem::github, "github"},
    {TicketSystem::notion, "notion"}, {TicketSystem::gitlab, "gitlab"}, {TicketSystem::asana, "asana"},
    {TicketSystem::trello, "trello"}, {TicketSystem::clickup, "clickup"}, {TicketSystem::monday, "monday"},
    {TicketSystem::shortcut, "shortcut"}, {TicketSystem::todoist, "todoist"},
    {TicketSystem::azureDevops, "azureDevops"}, {TicketSystem::basecamp, "basecamp"}}};

template <typename E, std::size_t N>
QString rawValue(const std::array<Case<E>, N> &cases, E value)
{
    for (const auto &c : cases)
        if (c.value == value)
            return QString::fromLatin1(c.raw);
    return {};
}

template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<Case<E>, N> &cases, QStringView raw)
{
    for (const auto &c : cases)
        if (raw == QLatin1String(c.raw))
            return c.value;
    return std::nullopt;
}

template <typename E, std::size_t N>
QList<E> allCases(const std::array<Case<E>, N> &cases)
{
    QList<E> list;
    for (const auto &c : cases)
        list.append(c.value);
    return list;
}

} // namespace enums

inline QString rawValue(Priority v) { return enums::rawValue(enums::priorityCases, v); }
inline QString rawValue(TaskType v) { return enums::rawValue(enums::taskTypeCases, v); }
inline QString rawValue(Speaker v) { return enums::rawValue(enums::speakerCases, v); }
inline QString rawValue(SummarizerProvider v) { return enums::rawValue(enums::summarizerProviderCases, v); }
inline QString rawValue(AccuracyLevel v) { return enums::rawValue(enums::accuracyLevelCases, v); }
inline QString rawValue(TicketSystem v) { return enums::rawValue(enums::ticketSystemCases, v); }

template <typename E> std::optional<E> fromRaw(QStringView raw);
template <> inline std::optional<Priority> fromRaw<Priority>(QStringView raw) { return enums::fromRaw(enums::priorityCases, raw); }
template <> inline std::optional<TaskType> fromRaw<TaskType>(QStringView raw) { return enums::fromRaw(enums::taskTypeCases, raw); }
template <> inline std::optional<Speaker> fromRaw<Speaker>(QStringView raw) { return enums::fromRaw(enums::speakerCases, raw); }
template <> inline std::optional<SummarizerProvider> fromRaw<SummarizerProvider>(QStringView raw) { return enums::fromRaw(enums::summarizerProviderCases, raw); }
template <> inline std::optional<AccuracyLevel> fromRaw<AccuracyLevel>(QStringView raw) { return enums::fromRaw(enums::accuracyLevelCases, raw); }
template <> inline std::optional<TicketSystem> fromRaw<TicketSystem>(QStringView raw) { return enums::fromRaw(enums::ticketSystemCases, raw); }

template <typename E> QList<E> allCases();
template <> inline QList<Priority> allCases<Priority>() { return enums::allCases(enums::priorityCases); }
template <> inline QList<TaskType> allCases<TaskType>() { return enums::allCases(enums::taskTypeCases); }
template <> inline QList<SummarizerProvider> allCases<SummarizerProvider>() { return enums::allCases(enums::summarizerProviderCases); }
template <> inline QList<AccuracyLevel> allCases<AccuracyLevel>() { return enums::allCases(enums::accuracyLevelCases); }
template <> inline QList<TicketSystem> allCases<TicketSystem>() { return enums::allCases(enums::ticketSystemCases); }

// What the interface prints for a tracker.
QString label(TicketSystem system);
