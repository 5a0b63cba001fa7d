#pragma once

// Whether a desktop notification server is running to show our notifications.
class NotificationServer {
public:
    virtual ~NotificationServer() = default;
    virtual bool isAvailable() = 0;
};
