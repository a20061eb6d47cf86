// Handing a URL to the desktop's default handler. Callers get the interface,
// so tests can record what would open.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class ProcessLauncher;

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // None when a handler took the URL; else what to tell the user: which
    // handler did not start, and why.
    [[nodiscard]] virtual std::optional<QString> OpenUrl(const QString& url) = 0;
};

// The desktop's opener (xdg-open), started like every other program: by a
// launcher, so that it and what it starts hold none of our descriptors. It
// gets one argument: a local file or folder by its path, anything else as
// the encoded URL.
class DesktopUrlOpener final : public UrlOpener {
public:
    // Null: the system's launcher.
    explicit DesktopUrlOpener(ProcessLauncher* launcher = nullptr);
    ~DesktopUrlOpener() override;
    [[nodiscard]] std::optional<QString> OpenUrl(const QString& url) override;

private:
    std::unique_ptr<ProcessLauncher> own_;
    ProcessLauncher* launcher_;
};
