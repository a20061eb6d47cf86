/*
 * Implements the notification manager and its helpers. Items are copied into a locked queue.
 * TimerQueueCheck polls it every 500 ms and shows one item at a time as a tray or own balloon,
 * with its sounds and speech. TimerNotifyTimeOut then hides the balloon and resumes polling.
 * TzelkNoticeRules turns channels into byte-limited batches, and a new batch replaces any waiting
 * notices of the same channels. Channel sounds play one after another through playSoundStep and
 * soundFinished, which share the soundWaiting_ and soundInPlay_ flags.
 */
#include "core/uzelkNotifyMgr.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <optional>

#include "core/uLibHTTP.h"
#include "core/uzelkCommon.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "platform/SystemSound.h"
#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kCrLf = u"\r\n"_s;
// Budget in CP932 bytes for one batch's text; a batch is closed before a notice would take it to
// this size or beyond.
constexpr int kBatchBytes = 256;

void SwitchOn(QTimer& timer) {
    // Switching on a running timer leaves its time as it is.
    if (!timer.isActive()) timer.start();
}

// Drops every trailing character at or below U+0020 (blank, tab, CR, LF and other C0 controls):
// "abc \r\n" gives "abc"; an all-blank or empty text gives empty.
QString TrimRightControls(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].unicode() <= u' ')
        --n;
    return text.left(n);
}
}  // namespace

void TzelkNotifyItem::Assign(const TzelkNotifyItem& source) {
    Title = source.Title;
    Text = source.Text;
    Kind = source.Kind;
    SoundFiles = source.SoundFiles;
    Channels = source.Channels;
}

// A separator is added only once Text has content, so leading notices without text leave no blank
// line. SoundFiles keeps the notices' order and any repeats.
void TzelkNotifyItem::SetChannels(std::vector<TzelkChannelNotice> channels) {
    Channels = std::move(channels);
    Text.clear();
    SoundFiles.clear();
    for (const TzelkChannelNotice& n : Channels) {
        if (!Text.isEmpty()) Text += kCrLf;
        Text += n.Text;
        if (!n.SoundFile.isEmpty()) SoundFiles << n.SoundFile;
    }
}

// Two channels count as the same only when both Hash and Name match.
QString ChannelNoticeKey(const TzelkChItem& chItem) {
    return chItem.Hash + u'\n' + chItem.Name;
}

void TzelkNotifyQueue::Push(std::unique_ptr<TzelkNotifyItem> item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

std::unique_ptr<TzelkNotifyItem> TzelkNotifyQueue::Pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return nullptr;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
}

// gone is declared before the lock, so it is destroyed after the lock is released, and the items
// are freed outside the lock.
void TzelkNotifyQueue::Clear() {
    std::deque<std::unique_ptr<TzelkNotifyItem>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(items_);
}

int TzelkNotifyQueue::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

// Items without channels are kept untouched. A partly dropped item gets its Text and SoundFiles
// rebuilt from the kept notices. Fully emptied items go to gone, which frees them after the lock
// is released, as in Clear.
void TzelkNotifyQueue::DropChannels(const std::function<bool(const QString& channel)>& drop) {
    std::deque<std::unique_ptr<TzelkNotifyItem>> gone;
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](std::unique_ptr<TzelkNotifyItem>& item) {
        if (item->Channels.empty()) return false;
        std::vector<TzelkChannelNotice> kept;
        for (TzelkChannelNotice& n : item->Channels)
            if (!drop(n.Channel)) kept.push_back(std::move(n));
        if (kept.empty()) {
            gone.push_back(std::move(item));
            return true;
        }
        item->SetChannels(std::move(kept));
        return false;
    });
}

// Lets callers skip building key sets when no channel notification is waiting.
bool TzelkNotifyQueue::HoldsChannels() const {
    std::lock_guard lock(mutex_);
    return std::any_of(items_.begin(), items_.end(),
                       [](const auto& item) { return !item->Channels.empty(); });
}

// The lambdas capture common by reference and read its flags at each call, not when the host is
// made.
TzelkNotifyHost NotifyHostOf(TzelkCommon& common) {
    TzelkNotifyHost host;
    host.Refreshing = [&common] { return common.Refreshing; };
    host.Closing = [&common] { return common.Closing; };
    host.Initialized = [&common] { return common.Initialized; };
    host.ExpandNotifyTemplate = [&common](const TzelkChItem& ch) {
        return common.ExpandChannelTags(&ch, common.NotifyTemplate);
    };
    return host;
}

TzelkNotifyMgr::TzelkNotifyMgr(TzelkSetting& setting, TzelkCommon& common,
                               TzelkNotifyDevices devices, QObject* parent)
    : TzelkNotifyMgr(setting, NotifyHostOf(common), std::move(devices), parent) {}

// Polling starts at construction. The 50 ms single-shot delay separates a balloon click from
// raising the window.
TzelkNotifyMgr::TzelkNotifyMgr(TzelkSetting& setting, TzelkNotifyHost host,
                               TzelkNotifyDevices devices, QObject* parent)
    : QObject(parent), setting_(setting), host_(std::move(host)), devices_(std::move(devices)) {
    TimerNotifyTimeOut.setInterval(GetBalloonTimeout());
    TimerQueueCheck.setInterval(500);
    TimerActiveWindow.setInterval(50);
    TimerActiveWindow.setSingleShot(true);
    connect(&TimerNotifyTimeOut, &QTimer::timeout, this, [this] { TimerNotifyTimeOutTimer(); });
    connect(&TimerQueueCheck, &QTimer::timeout, this, [this] { TimerQueueCheckTimer(); });
    connect(&TimerActiveWindow, &QTimer::timeout, this, [this] { TimerActiveWindowTimer(); });
    TimerQueueCheck.start();

    if (devices_.TrayIcon)
        devices_.TrayIcon->OnBalloonClick = [this] { JvBalloonHintBalloonClick(); };
    if (devices_.BalloonHint) {
        devices_.BalloonHint->OnClick = [this] { JvBalloonHintBalloonClick(); };
        devices_.BalloonHint->OnMouseDown = [this](Qt::MouseButton b) {
            JvBalloonHintMouseDown(b);
        };
    }
    if (devices_.WavePlayer) devices_.WavePlayer->OnFinished = [this] { soundFinished(); };
}

// soundStop_ ends any later playSoundStep. OnFinished is cleared before Stop so no callback
// reaches the manager while it is being destroyed.
TzelkNotifyMgr::~TzelkNotifyMgr() {
    soundStop_ = true;
    for (TzelkSoundPlayer* player : {devices_.WavePlayer.get(), devices_.WavePlayerBalloon.get()}) {
        if (!player) continue;
        player->OnFinished = nullptr;
        player->Stop();
    }
    try {
        speech_.reset();
    } catch (...) {
        // A speech engine that fails while going away takes nothing with it.
    }
}

void TzelkNotifyMgr::fire(const std::function<void(TzelkNotifyMgr*)>& event) {
    if (event) event(this);
}

// Stops any running time-out and makes sure polling runs, so the queue goes on under the new
// interval.
void TzelkNotifyMgr::ApplySettings() {
    TimerNotifyTimeOut.setInterval(GetBalloonTimeout());
    TimerNotifyTimeOut.stop();
    TimerQueueCheck.setInterval(500);
    SwitchOn(TimerQueueCheck);
}

// Example: "5" gives 5000 ms; an unparsable text gives the default of 10 s; a huge count is capped
// at INT_MAX ms.
int TzelkNotifyMgr::GetBalloonTimeout() const {
    // A time of 0 or less would stop the time-out for good and with it the
    // queue, so it counts as the default.
    qint64 seconds = StrToIntDef(setting_.BallonTimer, 10);
    if (seconds <= 0) seconds = 10;
    return static_cast<int>(qMin<qint64>(seconds * 1000, INT_MAX));
}

bool TzelkNotifyMgr::GetNeedTaskTray() const {
    return !setting_.Position || setting_.TaskTray;
}

bool TzelkNotifyMgr::CanHideToTray() const {
    const TzelkTrayIcon* tray = devices_.TrayIcon.get();
    return tray && tray->IsAvailable() && tray->Active() && setting_.TaskTray;
}

// When this is false, TrayIcon is non-null, which HideBalloon relies on.
bool TzelkNotifyMgr::useOwnBalloon() const {
    return setting_.Position || !devices_.TrayIcon || !devices_.TrayIcon->IsAvailable();
}

// The immediate path shows the copy directly, with no pending sounds and no OnNotifyBegin.
// SwitchOn leaves an already counting time-out as it is.
void TzelkNotifyMgr::Notify(const TzelkNotifyItem& item, bool immediate) {
    auto copy = std::make_unique<TzelkNotifyItem>();
    copy->Assign(item);
    if (!immediate) {
        Queue.Push(std::move(copy));
        return;
    }
    ShowBalloon(copy->Title, copy->Text, GetBalloonTimeout(), copy->Kind);
    SwitchOn(TimerNotifyTimeOut);
    Speak(copy->Text);
}

TzelkNoticeRules TzelkNoticeRules::Of(const TzelkSetting& setting) {
    return {setting.NotifyTitle, setting.NotifyFavoriteOnly, setting.CutLongString,
            setting.CutLongStringRange};
}

bool TzelkNoticeRules::Notifies(const TzelkChItem& chItem) const {
    return !chItem.NotNotify && !chItem.ListDisable && (!FavoriteOnly || chItem.Favorite);
}

// Each line is HTML-decoded and cut, and CR LF is removed from it. Lines that end up empty are
// dropped. Bytes is measured on the joined text, separators included.
TzelkChannelNotice TzelkNoticeRules::Notice(const TzelkChItem& chItem,
                                            const QString& expanded) const {
    QStringList kept;
    for (const QString& raw : SplitTextLines(expanded)) {
        QString line = CutLongText(HtmlDecode(raw), CutLongString, CutLongStringRange);
        line.remove(kCrLf);
        if (!line.isEmpty()) kept << line;
    }
    TzelkChannelNotice notice;
    notice.Text = kept.join(kCrLf);
    notice.Bytes = Cp932Length(notice.Text);
    notice.SoundFile = chItem.SoundFile;
    notice.Channel = ChannelNoticeKey(chItem);
    return notice;
}

// Example with three text notices of 100 bytes each. The first is taken as is (100). For the
// second, 100+100 is below 256, so 2 is added for the line break, giving 202. For the third,
// 202+100 is 256 or more, so [1,2] is flushed and [3] starts. A single notice over 256 bytes still
// gets a batch of its own. Notices without text join the next notice that has text; those after
// the last such notice are not queued.
std::vector<std::unique_ptr<TzelkNotifyItem>> TzelkNoticeRules::Batches(
    const std::vector<const TzelkChannelNotice*>& notices) const {
    std::vector<std::unique_ptr<TzelkNotifyItem>> batches;
    std::vector<TzelkChannelNotice> batch;
    int textBytes = 0;
    // A notice with no text adds nothing to a batch but its sound.
    bool hasText = false;
    auto flushBatch = [&] {
        auto item = std::make_unique<TzelkNotifyItem>();
        item->Title = Title;
        item->Kind = nkInfo;
        item->SetChannels(std::move(batch));
        batches.push_back(std::move(item));
        batch.clear();
        textBytes = 0;
        hasText = false;
    };
    for (const TzelkChannelNotice* notice : notices) {
        // The line break that would join the new text is not counted.
        if (hasText && qint64(textBytes) + notice->Bytes >= kBatchBytes) flushBatch();
        if (hasText) textBytes += 2;
        hasText = hasText || !notice->Text.isEmpty();
        batch.push_back(*notice);
        // The running total is capped at INT_MAX so the int cannot overflow.
        textBytes = static_cast<int>(qMin<qint64>(qint64(textBytes) + notice->Bytes, INT_MAX));
    }
    if (hasText) flushBatch();
    return batches;
}

// Takes the same path as NotifyChannels for a single channel and re-reads the rules from the
// settings on each call.
QString TzelkNotifyMgr::GetChannelText(const TzelkChItem& chItem) const {
    const QString expanded =
        host_.ExpandNotifyTemplate ? host_.ExpandNotifyTemplate(chItem) : QString();
    return TzelkNoticeRules::Of(setting_).Notice(chItem, expanded).Text;
}

void TzelkNotifyMgr::NotifyChannels(const TzelkChList& chList) {
    const TzelkNoticeRules rules = TzelkNoticeRules::Of(setting_);
    std::vector<TzelkChannelNotice> notices;
    for (const TzelkChItem* ch : chList.Items()) {
        if (!rules.Notifies(*ch)) continue;
        const QString expanded =
            host_.ExpandNotifyTemplate ? host_.ExpandNotifyTemplate(*ch) : QString();
        notices.push_back(rules.Notice(*ch, expanded));
    }
    // Pointers are taken only after notices is complete, so no reallocation can move what they
    // point to.
    std::vector<const TzelkChannelNotice*> inOrder;
    for (const TzelkChannelNotice& n : notices)
        inOrder.push_back(&n);
    QueueBatches(rules.Batches(inOrder));
}

// All keys are collected first, and the waiting notices are dropped before the push, so the new
// batches themselves are never touched. A channel already waiting is then shown once, with its new
// text.
void TzelkNotifyMgr::QueueBatches(std::vector<std::unique_ptr<TzelkNotifyItem>> batches) {
    QSet<QString> told;
    for (const std::unique_ptr<TzelkNotifyItem>& item : batches)
        for (const TzelkChannelNotice& n : item->Channels)
            told.insert(n.Channel);
    if (!told.isEmpty() && Queue.HoldsChannels())
        Queue.DropChannels([&](const QString& channel) { return told.contains(channel); });
    for (std::unique_ptr<TzelkNotifyItem>& item : batches)
        Queue.Push(std::move(item));
}

// Keeps waiting notices only for channels whose key appears in listed.
void TzelkNotifyMgr::DropEndedChannels(const TzelkChList& listed) {
    if (!Queue.HoldsChannels()) return;
    QSet<QString> channels;
    channels.reserve(listed.GetCount());
    for (const TzelkChItem* c : listed.Items())
        channels.insert(ChannelNoticeKey(*c));
    Queue.DropChannels([&](const QString& channel) { return !channels.contains(channel); });
}

void TzelkNotifyMgr::TimerQueueCheckTimer() {
    // While refreshing or closing, the timer is left running, so the check repeats 500 ms later.
    if ((host_.Refreshing && host_.Refreshing()) || (host_.Closing && host_.Closing())) return;
    // Polling stays off while an item is shown; the time-out handler restarts it.
    TimerQueueCheck.stop();
    std::unique_ptr<TzelkNotifyItem> item = Queue.Pop();
    if (!item) {
        SwitchOn(TimerQueueCheck);
        return;
    }
    // The sounds are appended before ShowBalloon, so the own balloon sees pending channel sounds
    // and plays no sound of its own.
    PendingSounds += item->SoundFiles;
    ShowBalloon(item->Title, item->Text, GetBalloonTimeout(), item->Kind);
    JvThreadPlaySoundStart();
    Speak(item->Text);
    item.reset();
    SwitchOn(TimerNotifyTimeOut);
    fire(OnNotifyBegin);
}

// Paces the queue: one item per balloon time-out.
void TzelkNotifyMgr::TimerNotifyTimeOutTimer() {
    TimerNotifyTimeOut.stop();
    HideBalloon();
    fire(OnNotifyFinish);
    SwitchOn(TimerQueueCheck);
}

// The default is the bottom-right corner. Each later flag overrides earlier ones. With area
// (0,0,1920,1040), PositionLeftTop gives (16,0); if PositionRightBottom is also set, it wins with
// (1904,1040).
QPoint TzelkNotifyMgr::balloonAnchor() const {
    const QRect area = devices_.BalloonHint->WorkArea();
    const int l = area.left(), t = area.top(), w = area.width(), h = area.height();
    QPoint anchor(l + w, t + h);
    if (setting_.PositionLeftTop) anchor = QPoint(l + 16, t);
    if (setting_.PositionRightTop) anchor = QPoint(l + w - 16, t);
    if (setting_.PositionLeftBottom) anchor = QPoint(l + 16, t + h);
    if (setting_.PositionRightBottom) anchor = QPoint(l + w - 16, t + h);
    return anchor;
}

void TzelkNotifyMgr::ShowBalloon(const QString& title, const QString& text, int timeout,
                                 TzelkNotifyKind kind) {
    HideBalloon();
    QString shownTitle = title;
    // The count is taken after the shown item was popped, so "News (3)" means three more are
    // waiting.
    if (const int waiting = Queue.Count(); waiting > 0)
        shownTitle += " ("_L1 + QString::number(waiting) + u')';
    if (!useOwnBalloon()) {
        devices_.TrayIcon->ShowBalloon(shownTitle, text, kind, timeout);
        return;
    }
    if (!devices_.BalloonHint) return;
    bool ownSound = false;
    // A custom sound file that is missing falls back to the desktop sound. Without SoundCustom,
    // the window plays its own sound.
    if (setting_.Sound && PendingSounds.isEmpty()) {
        if (setting_.SoundCustom) {
            QString file = setting_.SoundFile;
            if (file.isEmpty() || !QFileInfo(file).isFile())
                file = devices_.SystemSound ? devices_.SystemSound() : SystemNotificationSound();
            if (!file.isEmpty() && devices_.WavePlayerBalloon)
                devices_.WavePlayerBalloon->Play(file);
        } else {
            ownSound = true;
        }
    }
    devices_.BalloonHint->Show(balloonAnchor(), shownTitle, text, kind, timeout, ownSound);
}

// Follows the same choice as ShowBalloon, so the balloon that was shown is the one hidden.
void TzelkNotifyMgr::HideBalloon() {
    if (useOwnBalloon()) {
        if (devices_.BalloonHint) devices_.BalloonHint->Cancel();
    } else {
        devices_.TrayIcon->HideBalloon();
    }
}

void TzelkNotifyMgr::JvBalloonHintBalloonClick() {
    HideBalloon();
    if (setting_.ClickActive) TimerActiveWindow.start();
}

// Left clicks go through OnClick; right and middle buttons only dismiss.
void TzelkNotifyMgr::JvBalloonHintMouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton || button == Qt::MiddleButton) HideBalloon();
}

void TzelkNotifyMgr::TimerActiveWindowTimer() {
    TimerActiveWindow.stop();
    // ClickActive is checked again because the setting can change during the 50 ms delay.
    if (!setting_.ClickActive) return;
    TzelkTrayIcon* tray = devices_.TrayIcon.get();
    // With no active tray icon, or with the program already visible, the main window is raised;
    // otherwise the program comes back out of the tray.
    if (!tray || !tray->Active() || tray->ApplicationVisible()) {
        if (!devices_.MainWindow) return;
        devices_.MainWindow->BringToFront();
        RestoreMainWindow(*devices_.MainWindow);
    } else {
        tray->ShowApplication();
    }
}

// The engine is created on first use only. The speed (default 140) is applied before each
// utterance, and the text is converted to full width first.
void TzelkNotifyMgr::Speak(const QString& text) {
    if (!setting_.TTS) return;
    try {
        if (!speech_ && devices_.CreateTextToSpeech) speech_ = devices_.CreateTextToSpeech();
        if (!speech_) return;
        speech_->SetSpeed(StrToIntDef(setting_.TTSSpeed, 140));
        speech_->Speak(ToFullWidth(text));
    } catch (...) {
        // Speech is a courtesy: the notification shows without it.
    }
}

void TzelkNotifyMgr::Abort() {
    Queue.Clear();
    HideBalloon();
    fire(OnNotifyFinish);
    // Stopping never creates the engine: that can take seconds, and closing calls here.
    if (setting_.TTS && speech_) {
        try {
            speech_->Stop();
        } catch (...) {
        }
    }
}

// The tray settings are applied on every call; the window's start-up state is set only until the
// program is initialised.
void TzelkNotifyMgr::SetupTrayIcon() {
    TzelkTrayIcon* tray = devices_.TrayIcon.get();
    if (tray) {
        tray->SetHint(setting_.ApplicationTitle);
        tray->SetClickRestores(setting_.TaskTray);
        tray->SetActive(GetNeedTaskTray() && tray->IsAvailable());
    }
    if (host_.Initialized && host_.Initialized()) return;
    TzelkNotifyMainWindow* window = devices_.MainWindow;
    if (setting_.Minimized) {
        if (CanHideToTray())
            tray->HideApplication();
        else if (window)
            window->Minimize();
    } else if (window) {
        window->ShowAtStart();
    }
}

void TzelkNotifyMgr::JvThreadPlaySoundStart() {
    // One run at a time: a running one plays the newly pending files too.
    if (soundRunning_ || !devices_.WavePlayer) return;
    soundRunning_ = true;
    playSoundStep();
}

// Each file plays at most once per run: pending [a,b,a] plays a and b, then skips the second a. On
// return, the playing file stays at the front of PendingSounds until soundFinished removes it.
void TzelkNotifyMgr::playSoundStep() {
    while (true) {
        if (PendingSounds.isEmpty() || soundStop_ || (host_.Closing && host_.Closing())) {
            endSoundRun();
            return;
        }
        const QString file = PendingSounds.first();
        if (!PlayedSounds.contains(file)) {
            PlayedSounds << file;
            soundWaiting_ = true;
            soundInPlay_ = true;
            bool started = false;
            try {
                started = devices_.WavePlayer->Play(file);
            } catch (...) {
            }
            soundInPlay_ = false;
            // Wait for the end, unless it has come already.
            if (started && soundWaiting_) return;
            soundWaiting_ = false;
        }
        PendingSounds.removeFirst();
    }
}

// Finishes that come while nothing waits are ignored. One raised inside Play is left to
// playSoundStep's loop.
void TzelkNotifyMgr::soundFinished() {
    if (!soundWaiting_) return;
    soundWaiting_ = false;
    if (soundInPlay_) return;  // playSoundStep goes on by itself
    if (!PendingSounds.isEmpty()) PendingSounds.removeFirst();
    playSoundStep();
}

void TzelkNotifyMgr::endSoundRun() {
    soundRunning_ = false;
    // Clearing PlayedSounds lets a later run play the same files again.
    PlayedSounds.clear();
}

QString CutLongText(const QString& line, const TzelkSetting& setting) {
    return CutLongText(line, setting.CutLongString, setting.CutLongStringRange);
}

// The range text defaults to 60. A line longer than that in CP932 is cut by Cp932Cut and gets
// "..." appended; the trailing trim applies whether or not cutting is on.
QString CutLongText(const QString& line, bool cutLongString, const QString& cutLongStringRange) {
    QString result = line;
    if (cutLongString) {
        const int n = StrToIntDef(cutLongStringRange, 60);
        if (Cp932Length(result) > n) result = Cp932Cut(result, n) + "..."_L1;
    }
    return TrimRightControls(result);
}

namespace {
// A katakana with the sound mark of a half-width voiced or semi-voiced sign
// joined, when such a letter exists.
std::optional<QChar> JoinSoundMark(QChar kana, char16_t halfMark) {
    // Composes with NFC. A kana with a composed voiced form, such as カ with the voiced mark, gives
    // one character; one without such a form gives nullopt.
    const char16_t combining = halfMark == 0xFF9E ? 0x3099 : 0x309A;
    const QString pair = QString(kana) + QChar(combining);
    const QString joined = pair.normalized(QString::NormalizationForm_C);
    if (joined.size() == 1) return joined[0];
    return std::nullopt;
}

// Printable ASCII moves by 0xFEE0 into the full-width block, so 'A' U+0041 becomes U+FF21. A
// character with no mapping is returned unchanged.
QChar FullWidthOf(QChar c) {
    const char16_t u = c.unicode();
    if (u == u' ') return QChar(0x3000);
    if (u >= 0x21 && u <= 0x7E) return QChar(char16_t(u + 0xFEE0));
    switch (u) {
        case 0x00A2:
            return QChar(0xFFE0);
        case 0x00A3:
            return QChar(0xFFE1);
        case 0x00AC:
            return QChar(0xFFE2);
        case 0x00AF:
            return QChar(0xFFE3);
        case 0x00A6:
            return QChar(0xFFE4);
        case 0x00A5:
            return QChar(0xFFE5);
        case 0x20A9:
            return QChar(0xFFE6);
        // The half-width sound marks stand alone, not as combining marks.
        case 0xFF9E:
            return QChar(0x309B);
        case 0xFF9F:
            return QChar(0x309C);
        default:
            break;
    }
    // Half-width kana and forms carry their full-width letter as a narrow decomposition.
    if (u >= 0xFF61 && u <= 0xFFEE && c.decompositionTag() == QChar::Narrow) {
        const QString d = c.decomposition();
        if (d.size() == 1) return d[0];
    }
    return c;
}
}  // namespace

QString ToFullWidth(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar full = FullWidthOf(c);
        // Only half-width katakana letters are joined with a following sound mark. Otherwise the
        // mark is converted alone into its standalone full-width form.
        const bool kana = c.unicode() >= 0xFF66 && c.unicode() <= 0xFF9D;
        if (kana && i + 1 < text.size()) {
            const char16_t next = text[i + 1].unicode();
            if (next == 0xFF9E || next == 0xFF9F) {
                if (const auto joined = JoinSoundMark(full, next)) {
                    out += *joined;
                    ++i;
                    continue;
                }
            }
        }
        out += full;
    }
    return out;
}

void RestoreMainWindow(TzelkNotifyMainWindow& window) {
    // A maximised window is left as it is.
    if (!window.IsMaximized()) window.ShowNormal();
}
