// The web view of the third tab: a Qt WebEngine view whose page is served
// from memory under the program's own scheme (or written to temp.html),
// and which hands the links the page opens to its owner.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <functional>
#include <optional>

#include "browser/uzelkYpLike.h"
#include "core/uzelkRelay.h"

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

// The schemes the page and its links use; before the application object.
void RegisterYpLikeSchemes();

// Whether a request to the URL, in the engine's form, reaches one of the
// relays: at its host and port or, for a relay on this machine, at that port
// under any name or address of the machine.
bool ReachesRelay(const QUrl& url, const QList<TzelkRelayAddress>& relays);

// Answers the page under zelk://yplike/ from memory and the files a page may
// use (the program's templates and icons folders, named by absolute path),
// only to the view's own loads, its own page and that page's frames;
// everything else fails.
class TzelkYpLikeSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    TzelkYpLikeSchemeHandler(const QString& programDir, QObject* parent = nullptr);
    // The stream page, served at that path of the page host.
    void SetPage(const QString& path, const QByteArray& html);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The file a request names, when it lies inside the templates or icons
    // folder of the program or the folder of the theme in use, wherever
    // these link to, and is none of the program's own files.
    std::optional<QString> ProgramFile(const QUrl& url) const;
    // The theme in use: its folder in templates/ (one name) may be a link.
    void SetTheme(const QString& theme);

private:
    bool isProgramsOwnFile(const QString& file) const;

    QString programDir_;
    QString theme_;
    QString pagePath_;
    QByteArray page_;
};

class TzelkYpLikePage : public QWebEnginePage {
    Q_OBJECT
public:
    // Frames of the own page may show the files a page may use.
    TzelkYpLikePage(QWebEngineProfile* profile, const TzelkYpLikeSchemeHandler& files,
                    QObject* parent);
    ~TzelkYpLikePage() override;

    // A link asked for a new window (never opened): its URL, whether the
    // user's click asked for it and whether the view's own page holds it
    // (unknown while the view goes from its own page to another or back).
    std::function<void(const QUrl&, TzelkYpLikeLinkSource)> OnNewWindow;
    // A console error of the page's scripts, which keep running.
    std::function<void(const QString&)> OnScriptError;
    // What a page's alert, confirm or prompt asked, in a line: they open no
    // box and wait for nobody; confirm is answered no, prompt with nothing.
    std::function<void(const QString&)> OnDialog;
    // The page of the current delivery; the view may be taken elsewhere only
    // to http and https.
    QUrl OwnPage;
    // The relays the program works with, as they are now: no page of the view
    // asks them anything. Read at each request the page makes, on this thread;
    // what was read last judges the engine's connections.
    std::function<QList<TzelkRelayAddress>()> Relays;
    bool AsksRelay(const QUrl& url) const;

    // The program loads its page, again over it when asked.
    void LoadOwnPage(bool reload);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;

private:
    const TzelkYpLikeSchemeHandler& files_;
    bool isOwnPage(const QUrl& url) const;
    TzelkYpLikeLinkSource linkSource(bool userInitiated) const;
    void tellDialog(const QString& what, const QString& message);

    bool ownShown_ = false;
    // The main frame's last navigation went to the own page.
    bool ownNext_ = false;
    // The running load moves through the history.
    bool historyMove_ = false;
};

class TzelkYpLikeView : public QWebEngineView {
    Q_OBJECT
public:
    static inline const QString kPageHost = QStringLiteral("yplike");

    TzelkYpLikeView(const QString& programDir, QWidget* parent = nullptr);
    ~TzelkYpLikeView() override;

    TzelkYpLikePage& Page() const { return *page_; }

    // Stream delivery: the view is no tab stop until the page has loaded. The
    // page's relative addresses name the files of the folder given.
    void LoadFromStream(const QString& html, const QString& folder = {});
    // Temp-file delivery: the page as UTF-8 with a byte-order mark, CR LF.
    [[nodiscard]] static std::optional<QString> WriteTempFile(const QString& fileName,
                                                              const QString& html);
    // Either delivery reloads the page when the view shows it already.
    void NavigateFile(const QString& fileName);

    // Whether the page built again stays at its place: the engine saves the
    // place as the reload starts and takes the new page there as soon as it
    // is long enough, unless the user has scrolled it meanwhile.
    void RestoreScrollPos(bool keep);
    // The theme in use, whose folder in templates/ the page may use.
    void SetTheme(const QString& theme);

protected:
    // The engine opens a link dropped onto the page as a new window, which
    // nothing tells from a click of the page: a drag that carries a link or
    // a file is refused, one of text goes to the page.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showPage(const QUrl& page);

    QWebEngineProfile* profile_ = nullptr;
    TzelkYpLikeSchemeHandler* handler_ = nullptr;
    TzelkYpLikePage* page_ = nullptr;
};
