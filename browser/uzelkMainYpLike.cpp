// The main window's side of the web view (its page, light mode, delivery,
// links, scroll position, focus and F5), of the find dialog and of the
// About box.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QQuickWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "browser/ComCtrlsXP.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkVersion.h"
#include "browser/uzelkYpLike.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkColumns.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkRelay.h"
#include "platform/DebugLog.h"
#include "util/uLibDialogs.h"

using namespace Qt::Literals::StringLiterals;

// What the page's links ask of the window.
class TzelkMainLinks final : public TzelkYpLikeLinkHost {
public:
    explicit TzelkMainLinks(TzelkMain& main) : main_(main) {}
    void PlayLink(TzelkChItem& channel, const QString& streamURL) override {
        main_.FPlayingItem = main_.ListViewNow->Model().RowOf(&channel) >= 0 ? &channel : nullptr;
        main_.PlayChannel(streamURL, channel.Name, channel.ChType);
    }
    void ChannelMenu(TzelkChItem& channel) override {
        const int row = main_.ListViewNow->Model().RowOf(&channel);
        if (row < 0) return;
        main_.ListViewNow->SelectRow(row);
        if (auto* menu = main_.findChild<QMenu*>(u"PopupMenuListItem"_s))
            menu->popup(QCursor::pos());
    }
    void RunAction(const QString& name) override {
        // trigger() leaves a disabled action inert.
        if (QAction* action = main_.Action(name)) action->trigger();
    }
    void SortBy(const QString& key) override { main_.WebBrowserNewWindow2SortBy(key); }
    void OpenURL(const QString& url) override { main_.Common().OpenURL(url); }

private:
    TzelkMain& main_;
};

// Keys and wheel turns anywhere in the program while the window is active.
class TzelkMainAppEvents final : public QObject {
public:
    explicit TzelkMainAppEvents(TzelkMain& main) : QObject(&main), main_(main) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel) &&
            QApplication::activeWindow() == &main_ && main_.ApplicationEventsMessage(*event))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    TzelkMain& main_;
};

void TzelkMain::createYpLike() {
    // The web view draws into a texture, and a window that comes to hold such
    // a widget gets a surface of another kind: Qt makes the window anew, and
    // the window manager forgets its state (maximised, on top). A hidden
    // widget of the view's own kind gives the window that surface from the
    // start.
    (new QQuickWidget(TabSheetYpLike))->hide();
    links_ = std::make_shared<TzelkMainLinks>(*this);
    playLinks_ = std::make_shared<TzelkYpLikePlayLinks>();
    qApp->installEventFilter(new TzelkMainAppEvents(*this));
    for (int i = 0; i <= 10; ++i) {
        if (i == 5 || i == 10) continue;
        QAction* lite = Action(u"ActionMainVisualYpLikeLite%1"_s.arg(i));
        onTriggered(lite->objectName(), [this, lite] { ActionMainVisualYpLikeLiteExecute(lite); });
    }
    onTriggered(u"ActionMainVisualYpLikeLite5"_s, [this] { ActionMainVisualYpLikeLite5Execute(); });
    onTriggered(u"ActionMainVisualYpLikeLite10"_s,
                [this] { ActionMainVisualYpLikeLite10Execute(); });
    onTriggered(u"ActionLVFindChannel"_s, [this] { ActionLVFindChannelExecute(); });
    onTriggered(u"ActionLVFindChannel2"_s, [this] { ActionLVFindChannel2Execute(); });
    onTriggered(u"ActionLVFindClear"_s, [this] { ActionLVFindClearExecute(); });
    onTriggered(u"ActionMainHelpVersion"_s, [this] { ActionMainHelpVersionExecute(); });
}

void TzelkMain::CreateWebBrowser() {
    if (WebBrowserYPLike) return;
    WebBrowserYPLike = new TzelkYpLikeView(common_->GetProgramDir(), TabSheetYpLike);
    TabSheetYpLike->layout()->addWidget(WebBrowserYPLike);
    TzelkYpLikePage& page = WebBrowserYPLike->Page();
    page.OnNewWindow = [this](const QUrl& url, TzelkYpLikeLinkSource source) {
        WebBrowserNewWindow2(url, source);
    };
    page.OnScriptError = [this](const QString& text) { WebBrowserYPLikeScriptError(text); };
    // Where it holds nothing and waits for nobody, while the view is on show
    // (the list's tabs show a contact address there, opened by a double click).
    page.OnDialog = [this](const QString& text) {
        if (Checked(u"ActionTabYpLike"_s)) StatusPanels[2]->setText(text);
    };
    // Read at each request: the settings dialog may change them.
    page.Relays = [this] { return RelayEndpoints(*setting_); };
    connect(&page, &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { WebBrowserTextChange(url); });
    // A new view has no page yet.
    FYpLikeStale = true;
}

TzelkLiteMode TzelkMain::liteMode() const {
    TzelkLiteMode mode;
    mode.On = Checked(u"ActionMainVisualYpLikeLite0"_s);
    for (int i = 1; i <= 10; ++i)
        mode.Filter[i] = Checked(u"ActionMainVisualYpLikeLite%1"_s.arg(i));
    mode.CustomMin = FLiteCustomMin;
    mode.CustomMax = FLiteCustomMax;
    mode.CustomCount = FLiteCustomCount;
    mode.Rank2 = setting_->Rank2;
    return mode;
}

QString TzelkMain::BuildYpLikePageText(QList<const TzelkChItem*>* shown) {
    QList<TzelkChItem*> rows;
    const TzelkChListModel& model = ListViewNow->Model();
    rows.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.Channel(row);
    TzelkLiteFilter filter(liteMode());
    return BuildYpLikePage(*common_, net_->ChList, rows, filter, shown);
}

void TzelkMain::RenderYpLike() {
    if (!WebBrowserYPLike) {
        FYpLikeStale = true;
        return;
    }
    // The engine carries the place over when the view builds its own page
    // again, as a reload: it reads the place from the page being left,
    // however recently scrolled, and lets the user's scroll during a long
    // load win.
    WebBrowserYPLike->RestoreScrollPos(Checked(u"ActionMainVisualYpLikeRestorePos"_s));
    WebBrowserYPLike->SetTheme(common_->Theme);
    QList<const TzelkChItem*> shown;
    const QString page = BuildYpLikePageText(&shown);
    if (Checked(u"ActionMainVisualYpLikeModeFromStream"_s)) {
        WebBrowserYPLike->LoadFromStream(page, common_->GetTemplatesDir());
        playLinks_->Delivered(shown);
    } else if (Checked(u"ActionMainVisualYpLikeModeFromTempFile"_s)) {
        const QString fileName = common_->GetTemplatesDir() + u"temp.html"_s;
        // Told once: the view keeps the page last written until a write
        // succeeds again.
        const std::optional<QString> error = TzelkYpLikeView::WriteTempFile(fileName, page);
        if (error && !FTempHtmlUnwritableTold)
            tell(WriteFailureText(fileName) + u" ("_s + *error + u')');
        FTempHtmlUnwritableTold = error.has_value();
        // The view shows the file: a page not written is no page of its.
        if (!error) playLinks_->Delivered(shown);
        WebBrowserYPLike->NavigateFile(fileName);
    }
}

void TzelkMain::WebBrowserTextChange(const QString& text) {
    StatusPanels[2]->setText(text == u"ページが表示されました"_s ? QString() : text);
}

void TzelkMain::WebBrowserYPLikeScriptError(const QString& text) {
    if (!Checked(u"ActionMainHelpDebugMode"_s)) return;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void TzelkMain::WebBrowserNewWindow2(const QUrl& url, TzelkYpLikeLinkSource source) {
    DebugLog::Guarded(u"WebBrowserNewWindow2"_s, [&] {
        RouteYpLikeLink(url, source, net_->ChList, *playLinks_, common_->RegExp, *links_);
    });
}

void TzelkMain::WebBrowserNewWindow2SortBy(const QString& key) {
    QString caption;
    for (const TzelkColumn& c : ColumnTable())
        if (c.Key == key) caption = c.Caption;
    if (caption.isEmpty()) return;
    const int column = FindColumn(*ListViewNow, caption);
    if (column < 0) return;
    FSortAscendingNow = column == ListViewNow->SortColumn ? !FSortAscendingNow : true;
    SortListView(*ListViewNow, column, FSortAscendingNow);
}

bool TzelkMain::ApplicationEventsMessage(QEvent& event) {
    FocusYpLikePage();
    if (event.type() != QEvent::KeyPress || static_cast<QKeyEvent&>(event).key() != Qt::Key_F5)
        return false;
    // Neither the page nor the lists see F5.
    if (setting_ && setting_->KeyF5Refresh) Action(u"ActionMainRefresh"_s)->trigger();
    return true;
}

void TzelkMain::FocusYpLikePage() {
    // The menu bar keeps the keys it has taken.
    if (ToolBarMain && ToolBarMain->MenuActive()) return;
    if (WebBrowserYPLike && Checked(u"ActionTabYpLike"_s) && isActiveWindow() &&
        !WebBrowserYPLike->isAncestorOf(QApplication::focusWidget()) &&
        !WebBrowserYPLike->hasFocus())
        WebBrowserYPLike->setFocus(Qt::OtherFocusReason);
}

void TzelkMain::UpdateLiteCaptions() {
    Action(u"ActionMainVisualYpLikeLite5"_s)
        ->setText(u"カスタム(リスナ)[%1<=%2](&C)"_s.arg(FLiteCustomMin).arg(FLiteCustomMax));
    Action(u"ActionMainVisualYpLikeLite10"_s)
        ->setText(u"カスタム(上位)[%1](&C)"_s.arg(FLiteCustomCount));
}

void TzelkMain::ActionMainVisualYpLikeLiteExecute(QAction* sender) {
    if (sender == Action(u"ActionMainVisualYpLikeLite0"_s) ||
        Checked(u"ActionMainVisualYpLikeLite0"_s))
        FYpLikeStale = true;
    if (Checked(u"ActionTabYpLike"_s)) ActionTabExecute(Action(u"ActionTabYpLike"_s));
}

void TzelkMain::ActionMainVisualYpLikeLite5Execute() {
    const QString value = u"%1,%2"_s.arg(FLiteCustomMin).arg(FLiteCustomMax);
    const QString answer = inputBox(u"YP風表示->軽量モード->カスタム(リスナ)"_s,
                                    u"最小値,最大値を入力してください"_s, value)
                               .value_or(value);
    const TzelkLiteRangeAnswer range = ParseLiteRange(answer, common_->RegExp);
    if (const auto* error = std::get_if<QString>(&range)) {
        showError(*error);
        return;
    }
    if (const auto* values = std::get_if<std::pair<int, int>>(&range)) {
        const bool changed = values->first != FLiteCustomMin || values->second != FLiteCustomMax;
        FLiteCustomMin = values->first;
        FLiteCustomMax = values->second;
        if (changed) UpdateLiteCaptions();
    }
    ActionMainVisualYpLikeLiteExecute(Action(u"ActionMainVisualYpLikeLite5"_s));
}

void TzelkMain::ActionMainVisualYpLikeLite10Execute() {
    const QString value = QString::number(FLiteCustomCount);
    const int count = ParseLiteCount(
        inputBox(u"YP風表示->軽量モード->カスタム(上位)"_s, u"最大値を入力してください"_s, value)
            .value_or(value));
    if (count != FLiteCustomCount) {
        FLiteCustomCount = count;
        UpdateLiteCaptions();
    }
    ActionMainVisualYpLikeLiteExecute(Action(u"ActionMainVisualYpLikeLite10"_s));
}

void TzelkMain::resortList(TzelkListView& view) {
    SortListView(view, view.SortColumn,
                 &view == ListViewNow ? FSortAscendingNow : FSortAscendingLog);
}

void TzelkMain::ActionLVFindChannelExecute() {
    if (Checked(u"ActionTabYpLike"_s)) {
        ActionLVFindChannel2Execute();
        return;
    }
    if (!FActiveListView || !execFind()) return;
    TzelkListView& view = *FActiveListView;
    const std::optional<QString> error = SearchList(zelkFind->FindValue, view);
    if (!zelkFind->FindValue.trimmed().isEmpty())
        view.viewport()->update();
    else
        resortList(view);
    if (error) showError(*error);
}

void TzelkMain::ActionLVFindChannel2Execute() {
    if (!Checked(u"ActionTabYpLike"_s)) {
        ActionLVFindChannelExecute();
        return;
    }
    if (!execFind()) return;
    const std::optional<QString> error = SearchList(zelkFind->FindValue, *ListViewNow);
    if (!zelkFind->FindValue.isEmpty()) {
        RenderYpLike();
    } else {
        FYpLikeStale = true;
        resortList(*ListViewNow);
    }
    if (error) showError(*error);
}

void TzelkMain::ActionLVFindClearExecute() {
    if (Checked(u"ActionTabYpLike"_s)) {
        net_->ChList.ClearFound();
        resortList(*ListViewNow);
        return;
    }
    const bool log = Checked(u"ActionTabLog"_s);
    TzelkListView& view = log ? *ListViewLog : *ListViewNow;
    (log ? net_->ChListLog : net_->ChList).ClearFound();
    if (FindResultMoveUp()) resortList(view);
    view.viewport()->update();
}

bool TzelkMain::execFind() {
    if (!zelkFind) return false;
    const DialogScope scope(*this, DialogScope::Refresh::Allowed);
    return zelkFind->exec() == QDialog::Accepted;
}

void TzelkMain::ActionMainHelpVersionExecute() {
    const DialogScope scope(*this, DialogScope::Refresh::Allowed);
    ExecuteVersionBox(this, setting_.get(), pcraw_.get(),
                      [this](const QString& e) { showError(e); });
}
