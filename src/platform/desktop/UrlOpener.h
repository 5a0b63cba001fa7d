#pragma once

#include <QUrl>

// Hands an address to the desktop's default handler (browser, mail program, file manager).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no handler took it.
    virtual bool open(const QUrl &url) = 0;
};
