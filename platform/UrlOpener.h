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

// The desktop's opener (xdg-open), started like every other program: by a
// launcher, so that it and what it starts hold none of our descriptors. It
// gets one argument: a local file or folder by its path, anything else as
// the encoded URL; a text that starts with "-" and a relative reference are
// refused. Its failure status is told through OnFailed.
class DesktopUrlOpener final : public UrlOpener {
public:
    // Null: the system's launcher.
    explicit DesktopUrlOpener(ProcessLauncher* launcher = nullptr);
    ~DesktopUrlOpener() override;
    [[nodiscard]] std::optional<QString> OpenUrl(const QString& url) override;

private:
    std::unique_ptr<ProcessLauncher> own_;
    ProcessLauncher* launcher_;
    // An opener that ends after this object is gone tells no one.
    std::shared_ptr<DesktopUrlOpener*> self_;
};
