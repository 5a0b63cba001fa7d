#pragma once

#include "Records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

// Ticket creation and the tracker pickers, as the coordinator drives them; the tests put a fake
// in its place.
class TicketClient {
public:
    virtual ~TicketClient() = default;
    // All three throw AppError with a message for the user.
    virtual QCoro::Task<TicketResult> create(TicketDraft draft) = 0;
    virtual QCoro::Task<QList<Option>> listProjects(TicketSystem system) = 0;
    virtual QCoro::Task<QList<Option>> listAssignees(TicketSystem system, std::optional<QString> projectId) = 0;
};
