// Handing a URL to the desktop's default handler. The browser implements it
// with QDesktopServices; core gets the interface, so tests can record what
// would open.
#pragma once

#include <QString>

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no handler took the URL.
    virtual bool OpenUrl(const QString& url) = 0;
};
