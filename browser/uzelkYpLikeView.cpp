#include "browser/uzelkYpLikeView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QNetworkInterface>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "browser/uzelkEngineGuard.h"
#include "platform/TextEncoding.h"
#include "platform/UrlPieces.h"
#include "platform/WholeFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kZelkScheme = "zelk";
const QByteArray kPeerCastScheme = "peercast";
// The largest file a page may pull from the program folder.
constexpr qint64 kMaxServedFile = 16 * 1024 * 1024;
// As much of what a page's dialog asked as one status line shows.
constexpr qsizetype kDialogTextTold = 200;

// Every request a page of the view makes, in any way (a frame, an image, a
// script, a style sheet, fetch or XHR, a WebSocket, a beacon, a navigation
// or a redirect), whatever the delivery: the engine lets a local page, and
// the program's scheme, read any file, and any page ask the relays, whose
// plain GETs are commands.
class PageRequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
    PageRequestGuard(std::function<bool(const QUrl&)> refused, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), refused_(std::move(refused)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (refused_(info.requestUrl())) info.block(true);
    }

private:
    std::function<bool(const QUrl&)> refused_;
};

// A host as the engine reads it, for comparing: no letter case, no final dot.
QString HostKey(const QString& host) {
    QString key = host.toLower();
    if (key.endsWith(u'.')) key.chop(1);
    return key;
}

// An address as text, an IPv4 address mapped into IPv6 as itself.
std::optional<QHostAddress> AddressOf(const QString& host) {
    QHostAddress address;
    if (!address.setAddress(host)) return std::nullopt;
    bool v4 = false;
    const quint32 mapped = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(mapped) : address;
}

// A host the engine reaches on this machine: what any URL of this machine
// names (loopback, unspecified, localhost), or one of the machine's own
// addresses or its name.
bool IsThisMachine(const QString& host) {
    const QString key = HostKey(host);
    if (key == HostKey(QHostInfo::localHostName())) return true;
    const QString asUrl =
        u"http://"_s + (key.contains(u':') ? u'[' + key + u']' : key) + u'/';
    const std::optional<WebUrl> url = ParseWebUrl(asUrl);
    if (url && url->HostIsThisMachine()) return true;
    const std::optional<QHostAddress> address = AddressOf(key);
    return address && QNetworkInterface::allAddresses().contains(*address);
}

bool SameHost(const QString& a, const QString& b) {
    const QString keyA = HostKey(a);
    const QString keyB = HostKey(b);
    if (keyA == keyB) return true;
    const std::optional<QHostAddress> addressA = AddressOf(keyA);
    const std::optional<QHostAddress> addressB = AddressOf(keyB);
    return addressA && addressB && *addressA == *addressB;
}

// A drag of an address or a file, in any of the forms the engine reads.
bool CarriesLink(const QMimeData* data) {
    return data && (data->hasUrls() || data->hasFormat(u"text/x-moz-url"_s));
}

bool IsHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Where the page's start that decides the document's mode ends: comments and
// whitespace up to and with the doctype, as the engine's tokenizer reads them.
// Without a doctype before the content, only a byte-order mark, which the
// engine drops from the start of the bytes alone.
qsizetype DoctypeEnd(QStringView html) {
    const qsizetype mark = html.startsWith(u'\uFEFF') ? 1 : 0;
    qsizetype i = mark;
    const auto after = [&html](qsizetype from, QStringView end) {
        const qsizetype at = html.indexOf(end, from);
        return at < 0 ? qsizetype(-1) : at + end.size();
    };
    while (i < html.size()) {
        if (IsHtmlSpace(html[i])) {
            ++i;
            continue;
        }
        const QStringView rest = html.sliced(i);
        qsizetype next = -1;
        if (rest.startsWith(u"<!--")) {
            if (rest.sliced(4).startsWith(u'>'))
                next = i + 5;
            else if (rest.sliced(4).startsWith(u"->"))
                next = i + 6;
            else {
                const qsizetype dashes = after(i + 4, u"-->");
                const qsizetype bang = after(i + 4, u"--!>");
                next = dashes < 0 ? bang : bang < 0 ? dashes : std::min(dashes, bang);
            }
        } else if (rest.startsWith(u"<!doctype", Qt::CaseInsensitive)) {
            next = after(i, u">");
            return next < 0 ? mark : next;
        } else if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            next = after(i, u">");
        }
        if (next < 0) return mark;
        i = next;
    }
    return mark;
}

// The text as a script's string literal that nothing in it can end early:
// no "<" at all, so no "</script" and no "<!--".
void AppendJsString(QString& out, QStringView text) {
    static const char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += u'\\';
            out += c;
        } else if (u == u'\n') {
            out += u"\\n"_s;
        } else if (u == u'\r') {
            out += u"\\r"_s;
        } else if (u < 0x20 || u == u'<') {
            // The shortest form: a page holds many.
            out += u"\\x"_s;
            out += QChar(kHex[u >> 4]);
            out += QChar(kHex[u & 0xF]);
        } else if (u == 0x2028 || u == 0x2029) {
            out += u"\\u"_s;
            for (int shift = 12; shift >= 0; shift -= 4) out += QChar(kHex[(u >> shift) & 0xF]);
        } else {
            out += c;
        }
    }
    out += u'"';
}

// The stream page as the engine takes it in one piece: a body that arrives in
// pieces is laid out and painted again after each, a long page so many times
// over. A script writes the whole text into the document at once; the page's
// own doctype goes before it, the mode being settled before any script runs.
QByteArray WrittenInOnePiece(const QString& html) {
    const qsizetype start = DoctypeEnd(html);
    QString stub;
    stub.reserve(html.size() + html.size() / 8 + 128);
    stub += QStringView(html).first(start);
    stub += u"<script>document.currentScript.remove();document.write("_s;
    AppendJsString(stub, QStringView(html).sliced(start));
    stub += u");</script>"_s;
    return stub.toUtf8();
}

}  // namespace

bool ReachesRelay(const QUrl& url, const QList<TzelkRelayAddress>& relays) {
    const QString scheme = url.scheme();
    const bool secure = scheme == u"https"_s || scheme == u"wss"_s;
    if (!secure && scheme != u"http"_s && scheme != u"ws"_s) return false;
    const int port = url.port(secure ? 443 : 80);
    const QString host = url.host();
    // Judged only for a relay's port: every other request passes at once.
    std::optional<bool> here;
    for (const TzelkRelayAddress& relay : relays) {
        if (relay.Port != port) continue;
        if (SameHost(host, relay.Host)) return true;
        if (!here) here = IsThisMachine(host);
        if (*here && IsThisMachine(relay.Host)) return true;
    }
    return false;
}

void RegisterYpLikeSchemes() {
    for (const QByteArray& name : {kZelkScheme, kPeerCastScheme}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // The own page may show a template file in a frame by its file://
        // address. Not a local scheme: the engine keeps local pages from
        // every web image.
        scheme.setFlags(name == kZelkScheme ? QWebEngineUrlScheme::SecureScheme |
                                                  QWebEngineUrlScheme::LocalAccessAllowed
                                            : QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

TzelkYpLikeSchemeHandler::TzelkYpLikeSchemeHandler(const QString& programDir, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), programDir_(QDir(programDir).canonicalPath()) {}

std::optional<QString> TzelkYpLikeSchemeHandler::ProgramFile(const QUrl& url) const {
    if (programDir_.isEmpty()) return std::nullopt;
    // Another machine's file is no file of the program's.
    if (url.isLocalFile() && !url.host().isEmpty() && url.host() != u"localhost"_s)
        return std::nullopt;
    const QString canonical = QFileInfo(url.path(QUrl::FullyDecoded)).canonicalFilePath();
    if (canonical.isEmpty() || QFileInfo(canonical).isDir()) return std::nullopt;
    const auto inside = [&canonical](const QString& dir) {
        return !dir.isEmpty() && canonical.startsWith(dir + u'/');
    };
    // Resolved anew each time: the user may make or link these folders at any
    // time. Only the folders the user chose are followed where they link to;
    // a link inside them (a theme archive may carry one) leads to what it
    // points to and is judged there.
    const QString templates = programDir_ + u"/templates"_s;
    QStringList chosen{QDir(templates).canonicalPath(),
                       QDir(programDir_ + u"/icons"_s).canonicalPath()};
    if (!theme_.isEmpty() && !theme_.contains(u'/'))
        chosen << QDir(templates + u'/' + theme_).canonicalPath();
    const bool served = std::any_of(chosen.cbegin(), chosen.cend(), [&](const QString& dir) {
        // The settings and history files beside the program, however a
        // folder links back to them: only a folder inside the program folder
        // opens the files there.
        return inside(dir) && (!inside(programDir_) || dir.startsWith(programDir_ + u'/'));
    });
    if (!served || isProgramsOwnFile(canonical)) return std::nullopt;
    return canonical;
}

bool TzelkYpLikeSchemeHandler::isProgramsOwnFile(const QString& file) const {
    // By what the file is, not by its name: a hard link in a theme folder is
    // the settings file by another name. The program keeps its files beside
    // itself, the player's in its folder.
    struct stat asked {};
    if (::stat(QFile::encodeName(file).constData(), &asked) != 0) return true;
    for (const QString& folder : {programDir_, QString(programDir_ + u"/tovan"_s)})
        for (const QFileInfo& own :
             QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            struct stat st {};
            if (::stat(QFile::encodeName(own.filePath()).constData(), &st) == 0 &&
                st.st_dev == asked.st_dev && st.st_ino == asked.st_ino)
                return true;
        }
    return false;
}

void TzelkYpLikeSchemeHandler::SetTheme(const QString& theme) {
    theme_ = theme;
}

void TzelkYpLikeSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.scheme() != QLatin1StringView(kZelkScheme) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The view's own loads carry no initiator, and the only documents of this
    // scheme are the own page and the frames it was let show: a page of any
    // other origin (a page the view was taken to, an opaque frame) gets nothing.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty() && initiator.scheme() != QLatin1StringView(kZelkScheme)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.host() == TzelkYpLikeView::kPageHost && !pagePath_.isEmpty() &&
        url.path(QUrl::FullyDecoded) == pagePath_) {
        auto* body = new QBuffer(job);
        body->setData(page_);
        job->reply("text/html; charset=utf-8", body);
        return;
    }
    // Read here on the main thread: a plain file only, never a pipe.
    const std::optional<QString> file = ProgramFile(url);
    if (!file || !QFileInfo(*file).isFile() || QFileInfo(*file).size() > kMaxServedFile) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* body = new QFile(*file, job);
    if (!body->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(*file).name().toLatin1(), body);
}

void TzelkYpLikeSchemeHandler::SetPage(const QString& path, const QByteArray& html) {
    pagePath_ = path;
    page_ = html;
}

TzelkYpLikePage::TzelkYpLikePage(QWebEngineProfile* profile, const TzelkYpLikeSchemeHandler& files,
                                 QObject* parent)
    : QWebEnginePage(profile, parent), files_(files) {
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Never opened: the link is a command to the program.
                if (OnNewWindow)
                    OnNewWindow(request.requestedUrl(), linkSource(request.isUserInitiated()));
            });
    connect(this, &QWebEnginePage::loadStarted, this, [this] { ownShown_ = false; });
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        ownShown_ = isOwnPage(url());
        ownNext_ = ownShown_;
        historyMove_ = false;
    });
}

TzelkYpLikeLinkSource TzelkYpLikePage::linkSource(bool userInitiated) const {
    // The document on show is the one last committed, whatever still loads
    // in it or is yet to come; only on a move through the history the engine
    // names the entry coming as the current one.
    if (historyMove_) return {userInitiated, false, true};
    QWebEngineHistory* entries = history();
    return {userInitiated, isOwnPage(entries->itemAt(entries->currentItemIndex()).url()), false};
}

bool TzelkYpLikePage::isOwnPage(const QUrl& url) const {
    return !OwnPage.isEmpty() && url.matches(OwnPage, QUrl::RemoveQuery | QUrl::RemoveFragment);
}

TzelkYpLikePage::~TzelkYpLikePage() {
    TzelkEngineGuard::Engine().Forget(this);
}

bool TzelkYpLikePage::AsksRelay(const QUrl& url) const {
    const QList<TzelkRelayAddress> relays = Relays ? Relays() : QList<TzelkRelayAddress>{};
    // Every connection of a request, a redirect's too, is judged by what the
    // request's own check read.
    TzelkEngineGuard::Engine().SetRelays(this, relays);
    return ReachesRelay(url, relays);
}

bool TzelkYpLikePage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                              bool isMainFrame) {
    // Refused here, the view stays where it is.
    if (AsksRelay(url)) return false;
    const bool web = url.scheme() == u"http"_s || url.scheme() == u"https"_s;
    if (!isMainFrame) {
        // Which frame asks for a new window is not told: a frame of the
        // own page shows only what the program serves or a page may use.
        if (ownShown_ || ownNext_)
            return url.scheme() == u"zelk"_s || url.scheme() == u"about"_s ||
                   (url.scheme() == u"file"_s && files_.ProgramFile(url));
        return web;
    }
    const bool own = isOwnPage(url) || url == QUrl(u"about:blank"_s);
    if (own || web) {
        ownNext_ = own;
        historyMove_ = historyMove_ || type == NavigationTypeBackForward;
    }
    return own || web;
}

void TzelkYpLikePage::LoadOwnPage(bool reload) {
    if (reload)
        triggerAction(ReloadAndBypassCache);
    else
        load(OwnPage);
}

void TzelkYpLikePage::tellDialog(const QString& what, const QString& message) {
    if (OnDialog) OnDialog(what + message.simplified().left(kDialogTextTold));
}

void TzelkYpLikePage::javaScriptAlert(const QUrl&, const QString& msg) {
    tellDialog(u"ページのメッセージ: "_s, msg);
}

bool TzelkYpLikePage::javaScriptConfirm(const QUrl&, const QString& msg) {
    // The engine asks this, in its own words, when a page would stay: no
    // page keeps the view, whoever takes it elsewhere.
    static const QString leave = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    if (msg == leave) return true;
    tellDialog(u"ページの確認 (いいえと答えました): "_s, msg);
    return false;
}

bool TzelkYpLikePage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) {
    tellDialog(u"ページの入力 (答えませんでした): "_s, msg);
    return false;
}

QWebEnginePage* TzelkYpLikePage::createWindow(WebWindowType) {
    return nullptr;
}

void TzelkYpLikePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                               const QString& message, int lineNumber,
                                               const QString& sourceID) {
    if (level != ErrorMessageLevel || !OnScriptError) return;
    OnScriptError(u"%1\n%2 (%3)"_s.arg(message, sourceID).arg(lineNumber));
}

TzelkYpLikeView::TzelkYpLikeView(const QString& programDir, QWidget* parent)
    : QWebEngineView(parent) {
    setObjectName(u"WebBrowserYPLike"_s);
    // Off the record: the page keeps no cookies, cache or history on disk.
    {
        const TzelkEngineGuard::EngineStart engineStart;
        profile_ = new QWebEngineProfile(this);
    }
    handler_ = new TzelkYpLikeSchemeHandler(programDir, profile_);
    profile_->installUrlSchemeHandler(kZelkScheme, handler_);
    profile_->installUrlSchemeHandler(kPeerCastScheme, handler_);
    page_ = new TzelkYpLikePage(profile_, *handler_, this);
    profile_->setUrlRequestInterceptor(new PageRequestGuard(
        [this](const QUrl& url) {
            if (url.isLocalFile())
                // The temp.html the view was sent to, wherever it was written.
                return !(page_ &&
                         url.matches(page_->OwnPage, QUrl::RemoveQuery | QUrl::RemoveFragment)) &&
                       !handler_->ProgramFile(url).has_value();
            return !page_ || page_->AsksRelay(url);
        },
        profile_));
    QWebEngineSettings* s = page_->settings();
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    setPage(page_);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    // A failed load makes it a tab stop again too.
    connect(page_, &QWebEnginePage::loadFinished, this, [this] { setFocusPolicy(Qt::StrongFocus); });
}

TzelkYpLikeView::~TzelkYpLikeView() {
    // The page goes before the profile it was made with.
    setPage(nullptr);
    delete std::exchange(page_, nullptr);
}

void TzelkYpLikeView::LoadFromStream(const QString& html, const QString& folder) {
    // Not a tab stop until the page has loaded; the rows it shows meanwhile
    // take clicks, which a long page draws seconds before it is complete.
    setFocusPolicy(Qt::ClickFocus);
    // In the folder given, so that the page's relative addresses name its files.
    const QString path =
        (folder.isEmpty() ? u"/"_s : QDir(folder).absolutePath() + u'/') + u"page.html"_s;
    handler_->SetPage(path, WrittenInOnePiece(html));
    QUrl url;
    url.setScheme(QString::fromLatin1(kZelkScheme));
    url.setHost(kPageHost);
    url.setPath(path);
    showPage(url);
}

void TzelkYpLikeView::showPage(const QUrl& page) {
    page_->OwnPage = page;
    // Again over the page it shows, as a reload, so the engine keeps its place.
    page_->LoadOwnPage(page_->url().matches(page, QUrl::RemoveQuery | QUrl::RemoveFragment));
}

std::optional<QString> TzelkYpLikeView::WriteTempFile(const QString& fileName,
                                                      const QString& html) {
    QString text = SplitTextLines(html).join(u"\r\n"_s);
    if (!text.isEmpty()) text += u"\r\n"_s;
    return SaveWholeFile(fileName, "\xEF\xBB\xBF" + text.toUtf8());
}

void TzelkYpLikeView::NavigateFile(const QString& fileName) {
    showPage(QUrl::fromLocalFile(fileName));
}

void TzelkYpLikeView::RestoreScrollPos(bool keep) {
    // A reload keeps the place by what the document being left and the new
    // one say; both say the same.
    static const QString kName = u"zelk-keep-scroll"_s;
    QWebEngineScriptCollection& scripts = page_->scripts();
    for (const QWebEngineScript& script : scripts.find(kName))
        scripts.remove(script);
    const QString source =
        u"history.scrollRestoration = '%1';"_s.arg(keep ? u"auto"_s : u"manual"_s);
    QWebEngineScript script;
    script.setName(kName);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
    page_->runJavaScript(source, QWebEngineScript::ApplicationWorld);
}

void TzelkYpLikeView::SetTheme(const QString& theme) {
    handler_->SetTheme(theme);
}

void TzelkYpLikeView::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesLink(event->mimeData())) {
        event->ignore();
        return;
    }
    QWebEngineView::dragEnterEvent(event);
}

void TzelkYpLikeView::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesLink(event->mimeData())) {
        event->ignore();
        return;
    }
    QWebEngineView::dragMoveEvent(event);
}

void TzelkYpLikeView::dropEvent(QDropEvent* event) {
    if (CarriesLink(event->mimeData())) {
        event->ignore();
        return;
    }
    QWebEngineView::dropEvent(event);
}
