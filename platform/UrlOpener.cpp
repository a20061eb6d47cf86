#include "platform/UrlOpener.h"

#include <QUrl>

#include "platform/ProcessLauncher.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kOpener = u"xdg-open"_s;
}

DesktopUrlOpener::DesktopUrlOpener(ProcessLauncher* launcher)
    : own_(launcher ? nullptr : std::make_unique<SystemProcessLauncher>()),
      launcher_(launcher ? launcher : own_.get()) {}

DesktopUrlOpener::~DesktopUrlOpener() = default;

std::optional<QString> DesktopUrlOpener::OpenUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid()) return u"開けません: "_s + url + u" ("_s + u.errorString() + u')';
    const QString argument = u.isLocalFile() ? u.toLocalFile() : QString::fromLatin1(u.toEncoded());
    if (const auto error = launcher_->StartDetached({kOpener, {argument}, {}, std::nullopt}))
        return StartFailureText(kOpener, *error);
    return std::nullopt;
}
