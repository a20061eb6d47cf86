/*
 * Hands a URL to xdg-open through a ProcessLauncher, after refusing text that starts with "-",
 * text that is not a strict, valid URL, and relative references. A local file goes as its path,
 * anything else as the encoded URL. When the launched process ends, the watch callback reports a
 * nonzero status through OnFailed, except for a signal that arrives after kOpenerRanMs. The
 * callback reaches the opener only through a weak pointer, so an opener destroyed earlier is never
 * touched.
 */
#include "platform/UrlOpener.h"

#include <QElapsedTimer>
#include <QUrl>

#include "platform/ProcessLauncher.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kOpener = u"xdg-open"_s;

// The statuses xdg-open documents.
QString EndReason(int status) {
    // Indexed by exit status 1 to 4; slot 0 is never read because status 0 is success.
    static const char* const kMeaning[] = {
        nullptr,
        "its arguments were refused",
        "the file does not exist",
        "no program to open it was found",
        "the program that opens it failed",
    };
    // A shell-style status above 128 means a signal: for example, 143 reads as signal 15.
    if (status > 128) return kOpener + u" was ended by signal "_s + QString::number(status - 128);
    QString reason = kOpener + u" ended with status "_s + QString::number(status);
    // Status 2 gives "xdg-open ended with status 2: the file does not exist"; statuses 5 to 128
    // get no meaning.
    if (status > 0 && status < int(std::size(kMeaning)))
        reason += u": "_s + QLatin1StringView(kMeaning[status]);
    return reason;
}
}  // namespace

// own_ is declared before launcher_, so it exists when launcher_ takes its address. The default
// clock is one timer shared by every instance, started on first use.
DesktopUrlOpener::DesktopUrlOpener(ProcessLauncher* launcher, MonotonicClock clock)
    : own_(launcher ? nullptr : std::make_unique<SystemProcessLauncher>()),
      launcher_(launcher ? launcher : own_.get()),
      clock_(clock ? std::move(clock) : [] {
          static const QElapsedTimer since = [] {
              QElapsedTimer t;
              t.start();
              return t;
          }();
          return since.elapsed();
      }),
      self_(std::make_shared<DesktopUrlOpener*>(this)) {}

DesktopUrlOpener::~DesktopUrlOpener() = default;

std::optional<QString> DesktopUrlOpener::OpenUrl(const QString& url) {
    // Whatever the caller let through: xdg-open would read it as an option,
    // or as a file beside whatever its current folder is.
    if (url.startsWith(u'-')) return u"it starts with \"-\""_s;
    // StrictMode makes malformed percent escapes and similar text invalid instead of silently
    // repaired.
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid()) return u.errorString();
    if (u.isRelative()) return u"it is a relative reference, with no scheme"_s;
    // file: URLs become plain paths, so the opener reads them as files rather than URLs.
    const QString argument = u.isLocalFile() ? u.toLocalFile() : QString::fromLatin1(u.toEncoded());
    // Only a weak copy goes into the callback. self_ dies with this object, so a process that ends
    // later finds nothing to lock.
    const std::weak_ptr<DesktopUrlOpener*> self = self_;
    const qint64 started = clock_();
    const auto ended = [self, url, started](int status) {
        const auto alive = self.lock();
        if (status == 0 || !alive || !(*alive)->OnFailed) return;
        // With started at 1000 and a signal at 12000, 11000 >= 10000, so the end stays silent.
        if (status > 128 && (*alive)->clock_() - started >= kOpenerRanMs) return;
        (*alive)->OnFailed(url, EndReason(status));
    };
    // A launch that fails at once is returned to the caller, not sent to OnFailed.
    if (const auto error = launcher_->StartWatched({kOpener, {argument}, {}, std::nullopt}, ended))
        return kOpener + u": "_s + *error;
    return std::nullopt;
}
