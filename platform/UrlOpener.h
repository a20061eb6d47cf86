// Handing a URL to the desktop's default handler. Callers get the interface,
// so tests can record what would open.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ProcessLauncher;

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // None when a handler took the URL; else why not, in the system's words
    // (the caller tells the user).
    [[nodiscard]] virtual std::optional<QString> OpenUrl(const QString& url) = 0;
    // A handler that took a URL and then failed: called by the event loop
    // with the URL and why.
    std::function<void(const QString& url, const QString& reason)> OnFailed;
};

// Milliseconds on a clock that only goes forward.
using MonotonicClock = std::function<qint64()>;

// The desktop's opener (xdg-open), started like every other program: by a
// launcher, so that it and what it starts hold none of our descriptors. It
// gets one argument: a local file or folder by its path, anything else as
// the encoded URL; a text that starts with "-" and a relative reference are
// refused. Its failure status is told through OnFailed; a signal that ends
// it once it has run for kOpenerRanMs is not: by then it runs the program
// that opened the URL in the foreground (a browser it started), and that
// program was closed (at the session's end, say).
class DesktopUrlOpener final : public UrlOpener {
public:
    static constexpr qint64 kOpenerRanMs = 10000;
    // Null: the system's launcher, the system's clock.
    explicit DesktopUrlOpener(ProcessLauncher* launcher = nullptr, MonotonicClock clock = {});
    ~DesktopUrlOpener() override;
    [[nodiscard]] std::optional<QString> OpenUrl(const QString& url) override;

private:
    std::unique_ptr<ProcessLauncher> own_;
    ProcessLauncher* launcher_;
    MonotonicClock clock_;
    // An opener that ends after this object is gone tells no one.
    std::shared_ptr<DesktopUrlOpener*> self_;
};
