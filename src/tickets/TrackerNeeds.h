#pragma once

#include "Enums.h"

#include <QString>
#include <optional>

// What each tracker needs of the user before it takes a ticket: where its target (team,
// project, list, board…) comes from, what the settings window and the messages call that
// target and the credential, and whether a ticket can be made without a target. One table,
// read by the settings window, the coordinator's push and the tracker service.
struct TrackerNeeds {
    const char *pickedTarget = nullptr; // the kind of target picked on Home ("team"); none where it is typed in the settings
    const char *targetLabel = "Target ID"; // the settings field of the target
    bool targetOptional = false;         // a ticket can be made without a target
    const char *credentialLabel = "API token";
};

const TrackerNeeds &trackerNeeds(TicketSystem system);

// What messages and the settings window call a tracker's target field and its credential.
QString targetLabel(TicketSystem system);
QString credentialLabel(TicketSystem system);
