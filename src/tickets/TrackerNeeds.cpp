#include "TrackerNeeds.h"

const TrackerNeeds &trackerNeeds(TicketSystem system)
{
    static const TrackerNeeds linear{.pickedTarget = "team"};
    static const TrackerNeeds jira{.pickedTarget = "project"};
    static const TrackerNeeds github{.pickedTarget = "repository"};
    static const TrackerNeeds notion{.targetLabel = "Database ID", .credentialLabel = "Internal integration token"};
    static const TrackerNeeds project{.targetLabel = "Project ID"};
    static const TrackerNeeds trello{.targetLabel = "List ID", .credentialLabel = "Token"};
    static const TrackerNeeds list{.targetLabel = "List ID"};
    static const TrackerNeeds board{.targetLabel = "Board ID"};
    static const TrackerNeeds shortcut{.targetLabel = "Group ID (optional)", .targetOptional = true};
    static const TrackerNeeds todoist{.targetLabel = "Project ID (optional)", .targetOptional = true};
    static const TrackerNeeds comingSoon{};
    switch (system) {
    case TicketSystem::linear: return linear;
    case TicketSystem::jira: return jira;
    case TicketSystem::github: return github;
    case TicketSystem::notion: return notion;
    case TicketSystem::gitlab:
    case TicketSystem::asana: return project;
    case TicketSystem::trello: return trello;
    case TicketSystem::clickup: return list;
    case TicketSystem::monday: return board;
    case TicketSystem::shortcut: return shortcut;
    case TicketSystem::todoist: return todoist;
    case TicketSystem::azureDevops:
    case TicketSystem::basecamp: return comingSoon;
    }
    return comingSoon;
}

QString targetLabel(TicketSystem system)
{
    return QString::fromLatin1(trackerNeeds(system).targetLabel);
}

QString credentialLabel(TicketSystem system)
{
    return QString::fromLatin1(trackerNeeds(system).credentialLabel);
}
