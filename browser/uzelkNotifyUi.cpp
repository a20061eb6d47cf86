/*
 * Puts the notification manager's devices on Qt: a tray icon whose balloons go either to Qt's own
 * window or to the desktop's notification server, a frameless balloon window, media-player sound,
 * text-to-speech and the main window. The tray icon asks the session D-Bus once, at its first
 * balloon, who will show balloons, and escapes the body only for a server that reads markup. The
 * sound players count generations, so an end reported for a file that was since replaced or
 * stopped never reaches OnFinished. CreateNotifyDevices builds the set and gives the balloon
 * window a sound player of its own.
 */
#include "browser/uzelkNotifyUi.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextToSpeech>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "browser/ShownText.h"
#include "platform/SystemSound.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// A desktop bus that does not answer holds the first balloon up no longer.
constexpr int kDBusTimeoutMs = 1000;

// Maps the manager's kind to Qt's tray icon; nkNone, or a value outside the switch, gives NoIcon.
QSystemTrayIcon::MessageIcon TrayIconOf(TzelkNotifyKind kind) {
    switch (kind) {
        case nkError:
            return QSystemTrayIcon::Critical;
        case nkInfo:
            return QSystemTrayIcon::Information;
        case nkWarning:
            return QSystemTrayIcon::Warning;
        case nkNone:
            break;
    }
    return QSystemTrayIcon::NoIcon;
}

// The same mapping onto the style's message-box icons; nkNone gives a null icon, which ShowAt
// takes as a sign to hide the icon label.
QIcon StyleIconOf(TzelkNotifyKind kind, const QStyle* style) {
    switch (kind) {
        case nkError:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case nkInfo:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case nkWarning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case nkNone:
            break;
    }
    return QIcon();
}
}  // namespace

// Each failed check returns the defaults, both false, so Qt's plain-text balloon is assumed. The
// checks are: no session bus, no watcher service, a property call that fails or outlasts
// kDBusTimeoutMs, or a host property that reads false. Only a registered host sets
// NotificationServer, and BodyMarkup then also needs a valid capability list that contains
// body-markup.
TzelkTrayBalloons TzelkTrayBalloons::Probe() {
    // Qt hands balloons to the notification server only where a status
    // notifier host is registered; else it draws its own.
    TzelkTrayBalloons r;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return r;
    const QString watcher = u"org.kde.StatusNotifierWatcher"_s;
    if (!bus.interface()->isServiceRegistered(watcher)) return r;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher, u"/StatusNotifierWatcher"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    // Properties.Get takes the interface name and then the property name; here the interface
    // shares the watcher's service name.
    get << watcher << u"IsStatusNotifierHostRegistered"_s;
    const QDBusReply<QDBusVariant> host = bus.call(get, QDBus::Block, kDBusTimeoutMs);
    if (!host.isValid() || !host.value().variant().toBool()) return r;
    r.NotificationServer = true;
    const QDBusReply<QStringList> caps = bus.call(
        QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
                                       u"/org/freedesktop/Notifications"_s,
                                       u"org.freedesktop.Notifications"_s, u"GetCapabilities"_s),
        QDBus::Block, kDBusTimeoutMs);
    r.BodyMarkup = caps.isValid() && caps.value().contains(u"body-markup"_s);
    return r;
}

// Tray activation and balloon clicks are forwarded to this object, and the connections use this as
// context, so they end with it.
TzelkQtTrayIcon::TzelkQtTrayIcon(QWidget* mainWindow, std::function<TzelkTrayBalloons()> probe)
    : mainWindow_(mainWindow), probe_(std::move(probe)) {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { activated(r); });
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (OnBalloonClick) OnBalloonClick();
    });
}

bool TzelkQtTrayIcon::IsAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TzelkQtTrayIcon::SetHint(const QString& hint) {
    icon_.setToolTip(hint);
}

void TzelkQtTrayIcon::SetActive(bool active) {
    // Gives the icon the application's window icon only when none is set yet, so an icon set
    // earlier through Icon() is kept.
    if (active && icon_.icon().isNull()) icon_.setIcon(QApplication::windowIcon());
    icon_.setVisible(active);
}

bool TzelkQtTrayIcon::Active() const {
    return icon_.isVisible();
}

void TzelkQtTrayIcon::HideApplication() {
    // With no window, because none was given or the QPointer has read null since it was destroyed,
    // nothing changes, hidden_ included.
    if (!mainWindow_) return;
    mainWindow_->hide();
    hidden_ = true;
}

void TzelkQtTrayIcon::ShowApplication() {
    // hidden_ is cleared even when there is no window, so the next tray click hides rather than
    // shows.
    hidden_ = false;
    if (!mainWindow_) return;
    // A minimized window needs showNormal, since show alone would leave it minimized.
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

// Only a single or double click toggles, and only after SetClickRestores(true). The direction
// follows hidden_, which only HideApplication sets, not whether the window is really visible.
void TzelkQtTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!clickRestores_) return;
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    if (hidden_)
        ShowApplication();
    else
        HideApplication();
}

const TzelkTrayBalloons& TzelkQtTrayIcon::balloons() {
    // The probe runs at most once and its answer is kept for the icon's lifetime; a null probe
    // gives the defaults, so bodies go out unescaped.
    if (!balloons_) balloons_ = probe_ ? probe_() : TzelkTrayBalloons{};
    return *balloons_;
}

// Protected and virtual, so every balloon and every take-down passes through one point that a
// subclass can replace.
void TzelkQtTrayIcon::showMessage(const QString& title, const QString& text,
                                  QSystemTrayIcon::MessageIcon icon, int timeoutMs) {
    icon_.showMessage(title, text, icon, timeoutMs);
}

void TzelkQtTrayIcon::ShowBalloon(const QString& title, const QString& text, TzelkNotifyKind kind,
                                  int timeoutMs) {
    // A directory's text stays text in either form. The summary is never markup.
    const TzelkTrayBalloons& b = balloons();
    const QString shown = CutLinesForShow(text);
    // Only a markup-reading server gets an escaped body. For example, "a<b" goes to such a server
    // as "a&lt;b" and to Qt's plain balloon unchanged, so both show the same characters.
    showMessage(CutForShow(title, kShownLineChars),
                b.NotificationServer && b.BodyMarkup ? shown.toHtmlEscaped() : shown,
                TrayIconOf(kind), timeoutMs);
}

void TzelkQtTrayIcon::HideBalloon() {
    // An empty message takes Qt's own balloon down; a server would show it.
    if (!balloons().NotificationServer) showMessage({}, {}, QSystemTrayIcon::NoIcon, 0);
}

TzelkBalloonWidget::TzelkBalloonWidget()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      icon_(new QLabel(this)),
      title_(new QLabel(this)),
      text_(new QLabel(this)) {
    // The tooltip-type window with these attributes appears without taking focus from whatever the
    // user is typing in. The translucent background lets the corners outside paintEvent's rounded
    // rectangle stay clear.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // Plain text keeps markup in a title from being rendered, and passing mouse events through
    // means every press on a label reaches mousePressEvent.
    for (QLabel* label : {icon_, title_, text_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_->setWordWrap(true);
    // Caps the text at 420 pixels, so a long message wraps instead of widening the window.
    text_->setMaximumWidth(420);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(text_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 14, 10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    // The single-shot timer ends the balloon through Cancel, the same path a caller uses.
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { Cancel(); });
}

void TzelkBalloonWidget::ShowAt(QPoint anchor, const QRect& workArea, const QString& title,
                                const QString& text, TzelkNotifyKind kind, int timeoutMs) {
    const QIcon icon = StyleIconOf(kind, style());
    icon_->setVisible(!icon.isNull());
    if (!icon.isNull()) icon_->setPixmap(icon.pixmap(32, 32));
    title_->setText(CutForShow(title, kShownLineChars));
    // Tests the uncut title, so an empty title hides its label entirely.
    title_->setVisible(!title.isEmpty());
    text_->setText(CutLinesForShow(text));
    // adjustSize must come before size() is read, because the position depends on the new size.
    adjustSize();
    // The window stands on the side of the anchor that faces the work area.
    const QSize s = size();
    // Example: with work area 0,0 1920x1040, anchor (1900,1030) and window 300x100, both
    // coordinates lie past the centre, so x = 1600 and y = 930. The clamps' upper bounds are then
    // 1620 and 940, so both values stay.
    int x = anchor.x() > workArea.center().x() ? anchor.x() - s.width() : anchor.x();
    int y = anchor.y() > workArea.center().y() ? anchor.y() - s.height() : anchor.y();
    // std::max keeps the upper bound at or above the lower one when the window is wider than the
    // area, and the window then sits at the area's left edge; the next line does the same for
    // height.
    x = std::clamp(x, workArea.left(), std::max(workArea.left(), workArea.right() + 1 - s.width()));
    y = std::clamp(y, workArea.top(), std::max(workArea.top(), workArea.bottom() + 1 - s.height()));
    move(x, y);
    show();
    raise();
    // A time-out of 0 or less leaves the balloon up until Cancel, and it also stops a timer left
    // over from an earlier show.
    if (timeoutMs > 0)
        hideTimer_.start(timeoutMs);
    else
        hideTimer_.stop();
}

void TzelkBalloonWidget::Cancel() {
    hideTimer_.stop();
    hide();
}

void TzelkBalloonWidget::mousePressEvent(QMouseEvent* event) {
    // Accepted so the press goes no further. The left button counts as a click, and any other
    // button goes to OnMouseDown with that button.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        if (OnClick) OnClick();
    } else if (OnMouseDown) {
        OnMouseDown(event->button());
    }
}

void TzelkBalloonWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.setBrush(pal.color(QPalette::ToolTipBase));
    // Insetting by half a pixel puts the one-pixel pen on pixel centres, so the border is not cut
    // off at the window's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

TzelkQtSoundPlayer::TzelkQtSoundPlayer() = default;

TzelkQtSoundPlayer::~TzelkQtSoundPlayer() {
    // Stops playback before the player and its output are destroyed.
    if (player_) player_->stop();
}

bool TzelkQtSoundPlayer::Play(const QString& fileName) {
    // Each call starts a new generation and clears waiting_, so an end still queued for the
    // previous file is ignored.
    ++generation_;
    waiting_ = false;
    // Without an output a player never ends: such a sound is skipped.
    if (fileName.isEmpty() || QMediaDevices::audioOutputs().isEmpty()) return false;
    QString file = fileName;
    // A path that is not a regular file is replaced by the desktop's notification sound, and when
    // that is empty too nothing plays.
    if (!QFileInfo(file).isFile()) file = SystemNotificationSound();
    if (file.isEmpty()) return false;
    // The player and output are created once, for the first playable sound, and their signals are
    // connected once; later calls reuse them.
    if (!player_) {
        output_ = std::make_unique<QAudioOutput>();
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus s) {
                    // An end, an invalid file and an error all count as finished, so OnFinished
                    // comes even when a file cannot play.
                    if (s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia) ended();
                });
        connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this] { ended(); });
    }
    // Ends are taken only from here until the first one, or until the next Play or Stop.
    waiting_ = true;
    player_->setSource(QUrl::fromLocalFile(file));
    player_->play();
    return true;
}

void TzelkQtSoundPlayer::Stop() {
    // Stop also advances the generation, so a finish already queued is dropped and OnFinished
    // never follows a Stop.
    ++generation_;
    waiting_ = false;
    if (player_) player_->stop();
}

void TzelkQtSoundPlayer::ended() {
    // waiting_ lets only the first end signal for a file through, for example an InvalidMedia
    // status followed by errorOccurred.
    if (!waiting_) return;
    waiting_ = false;
    // Told from the event loop, never from inside the player's own signal.
    const int generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_ && OnFinished) OnFinished();
        },
        Qt::QueuedConnection);
}

TzelkQtBalloonWindow::TzelkQtBalloonWindow(QWidget* mainWindow, TzelkSoundPlayer* sound)
    : mainWindow_(mainWindow), sound_(sound), widget_(std::make_unique<TzelkBalloonWidget>()) {
    // Forwards the widget's click and other-button presses to this window's handlers, which are
    // read at press time, so handlers set later still apply.
    widget_->OnClick = [this] {
        if (OnClick) OnClick();
    };
    widget_->OnMouseDown = [this](Qt::MouseButton b) {
        if (OnMouseDown) OnMouseDown(b);
    };
}

TzelkQtBalloonWindow::~TzelkQtBalloonWindow() = default;

QRect TzelkQtBalloonWindow::WorkArea() const {
    // Uses the main window's current screen, then the primary screen, then a fixed 1024x768 area
    // when there is no screen at all.
    QScreen* screen = mainWindow_ ? mainWindow_->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TzelkQtBalloonWindow::Show(QPoint anchor, const QString& title, const QString& text,
                                TzelkNotifyKind kind, int timeoutMs, bool ownSound) {
    // The sound starts before the widget shows. The balloon's own player plays it, and Play's
    // return value is not used.
    if (ownSound && sound_) sound_->Play(SystemNotificationSound());
    widget_->ShowAt(anchor, WorkArea(), title, text, kind, timeoutMs);
}

void TzelkQtBalloonWindow::Cancel() {
    widget_->Cancel();
}

TzelkQtSpeech::TzelkQtSpeech(std::unique_ptr<QTextToSpeech> engine) : engine_(std::move(engine)) {}

TzelkQtSpeech::~TzelkQtSpeech() = default;

// Maps speed onto Qt's rate range of -1 to 1 around 140. For example, 140 gives 0, 280 gives 1, 70
// gives -0.5 and 0 gives -1, and anything above 280 is clamped to 1.
void TzelkQtSpeech::SetSpeed(int speed) {
    engine_->setRate(std::clamp((speed - 140) / 140.0, -1.0, 1.0));
}

void TzelkQtSpeech::Speak(const QString& text) {
    engine_->say(text);
}

void TzelkQtSpeech::Stop() {
    engine_->stop();
}

std::unique_ptr<TzelkSpeech> TzelkQtSpeech::Create() {
    // Returns null when no engine plugin exists or the default engine starts in the error state.
    if (QTextToSpeech::availableEngines().isEmpty()) return nullptr;
    auto engine = std::make_unique<QTextToSpeech>();
    if (engine->state() == QTextToSpeech::Error) return nullptr;
    // The texts are mostly Japanese: a Japanese voice where the engine has one.
    for (const QLocale& locale : engine->availableLocales()) {
        if (locale.language() == QLocale::Japanese) {
            engine->setLocale(locale);
            break;
        }
    }
    return std::make_unique<TzelkQtSpeech>(std::move(engine));
}

void TzelkQtNotifyWindow::BringToFront() {
    // Each of these window methods does nothing, or reports not maximized, once the QPointer reads
    // null.
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool TzelkQtNotifyWindow::IsMaximized() const {
    return window_ && window_->isMaximized();
}

void TzelkQtNotifyWindow::ShowNormal() {
    if (window_) window_->showNormal();
}

void TzelkQtNotifyWindow::Minimize() {
    if (window_) window_->showMinimized();
}

void TzelkQtNotifyWindow::ShowAtStart() {
    if (window_) window_->show();
}

TzelkNotifyDevices CreateNotifyDevices(QWidget* mainWindow, TzelkQtNotifyWindow* window) {
    TzelkNotifyDevices d;
    // The tray icon gets the default D-Bus probe. Two separate players keep a balloon's sound from
    // replacing a file that the wave player is playing, and from silencing its end by advancing
    // the generation. The balloon window holds a raw pointer to its player, which d owns.
    d.TrayIcon = std::make_unique<TzelkQtTrayIcon>(mainWindow);
    d.WavePlayer = std::make_unique<TzelkQtSoundPlayer>();
    d.WavePlayerBalloon = std::make_unique<TzelkQtSoundPlayer>();
    d.BalloonHint = std::make_unique<TzelkQtBalloonWindow>(mainWindow, d.WavePlayerBalloon.get());
    // Speech is created later, when the manager calls this, not here.
    d.CreateTextToSpeech = [] { return TzelkQtSpeech::Create(); };
    d.MainWindow = window;
    return d;
}
