#pragma once

#include <QCoroTask>
#include <QString>

// Opens a new message in the user's mail program with a file attached.
class MailComposer {
public:
    virtual ~MailComposer() = default;
    // True when a mail program took the message; false when none is set up or it failed.
    virtual QCoro::Task<bool> composeWithAttachment(QString subject, QString filePath) = 0;
};
