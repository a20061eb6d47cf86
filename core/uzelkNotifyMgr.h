// The browser's notifications: a queue shown one at a time as a balloon
// (the tray icon's or a window of our own), with sounds and speech, and the
// tray icon itself. The widgets, the audio and the speech engine are reached
// through the small interfaces below, which the browser implements.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TzelkChItem;
class TzelkChList;
class TzelkCommon;
class TzelkSetting;

enum TzelkNotifyKind : std::uint8_t {
    nkNone = 0,
    nkError = 1,
    nkInfo = 2,
    nkWarning = 3,
};

// One channel's part of a channel notification, as the batching reads it.
struct TzelkChannelNotice {
    QString Text;
    int Bytes = 0;  // of Text in CP932
    QString SoundFile;
    QString Channel;  // which channel: ChannelNoticeKey
};

// A channel as its notices name it: by id and name, as the list tells
// channels apart.
QString ChannelNoticeKey(const TzelkChItem& chItem);

class TzelkNotifyItem {
public:
    virtual ~TzelkNotifyItem() = default;

    QString Text;  // lines separated by CR LF
    QString Title;
    TzelkNotifyKind Kind = nkNone;
    QStringList SoundFiles;  // may repeat a file
    // Of a channel notification: the channels it tells of, in order; Text
    // and SoundFiles are theirs. Empty for any other.
    std::vector<TzelkChannelNotice> Channels;

    virtual void Assign(const TzelkNotifyItem& source);
    // Channels, with Text and SoundFiles made of them.
    void SetChannels(std::vector<TzelkChannelNotice> channels);

    void SetText(const QString& value) { Text = value; }
    void SetTitle(const QString& value) { Title = value; }
    void SetKind(TzelkNotifyKind value) { Kind = value; }
};

// First in, first out; owns its items. Every operation takes the queue's
// lock, since errors are queued from the fetch worker.
class TzelkNotifyQueue {
public:
    void Push(std::unique_ptr<TzelkNotifyItem> item);
    // The oldest item, or null when the queue is empty.
    std::unique_ptr<TzelkNotifyItem> Pop();
    void Clear();
    int Count() const;
    // Takes the channels drop names out of the waiting channel
    // notifications; one left with none goes.
    void DropChannels(const std::function<bool(const QString& channel)>& drop);
    bool HoldsChannels() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<TzelkNotifyItem>> items_;
};

// The notification-area icon.
class TzelkTrayIcon {
public:
    virtual ~TzelkTrayIcon() = default;
    // False where the desktop has no notification area.
    virtual bool IsAvailable() const = 0;
    virtual void SetHint(const QString& hint) = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;
    // Restore and minimise the program on click and double click.
    virtual void SetClickRestores(bool on) = 0;
    // Hides the program's windows, leaving only the icon.
    virtual void HideApplication() = 0;
    virtual void ShowApplication() = 0;
    // False while the program is hidden into the tray.
    virtual bool ApplicationVisible() const = 0;
    // Texts are plain text.
    virtual void ShowBalloon(const QString& title, const QString& text, TzelkNotifyKind kind,
                             int timeoutMs) = 0;
    virtual void HideBalloon() = 0;

    // Set by the manager: a click on the icon's balloon.
    std::function<void()> OnBalloonClick;
};

// The balloon window of our own, at a corner of the work area.
class TzelkBalloonWindow {
public:
    virtual ~TzelkBalloonWindow() = default;
    virtual QRect WorkArea() const = 0;
    // Texts are plain text; ownSound: the window plays its own sound.
    virtual void Show(QPoint anchor, const QString& title, const QString& text,
                      TzelkNotifyKind kind, int timeoutMs, bool ownSound) = 0;
    virtual void Cancel() = 0;

    // Set by the manager.
    std::function<void()> OnClick;
    std::function<void(Qt::MouseButton)> OnMouseDown;
};

// Plays one sound file at a time.
class TzelkSoundPlayer {
public:
    virtual ~TzelkSoundPlayer() = default;
    // Starts the file; false when nothing plays (no audio output, an empty
    // name), and then no OnFinished follows.
    virtual bool Play(const QString& fileName) = 0;
    // Ends the playing file without OnFinished.
    virtual void Stop() = 0;

    // Set by the manager; called once the started file has ended or failed.
    std::function<void()> OnFinished;
};

class TzelkSpeech {
public:
    virtual ~TzelkSpeech() = default;
    virtual void SetSpeed(int speed) = 0;
    virtual void Speak(const QString& text) = 0;
    virtual void Stop() = 0;
};

// The main window, as far as a balloon click and the start-up rule reach it.
class TzelkNotifyMainWindow {
public:
    virtual ~TzelkNotifyMainWindow() = default;
    virtual void BringToFront() = 0;
    virtual bool IsMaximized() const = 0;
    virtual void ShowNormal() = 0;
    virtual void Minimize() = 0;
    virtual void ShowAtStart() = 0;
};

// What the manager is handed; each may be missing (then that part is silent).
struct TzelkNotifyDevices {
    std::unique_ptr<TzelkTrayIcon> TrayIcon;
    std::unique_ptr<TzelkBalloonWindow> BalloonHint;
    std::unique_ptr<TzelkSoundPlayer> WavePlayer;         // channel sounds, one after another
    std::unique_ptr<TzelkSoundPlayer> WavePlayerBalloon;  // the own balloon's sound
    // Called on first use of speech only; null when no engine can be made.
    std::function<std::unique_ptr<TzelkSpeech>()> CreateTextToSpeech;
    TzelkNotifyMainWindow* MainWindow = nullptr;  // not owned
    // The desktop's notification sound; empty when none is installed.
    // Default: the freedesktop theme's.
    std::function<QString()> SystemSound;
};

// The program state and texts the manager reads; a missing one reads false
// or empty.
struct TzelkNotifyHost {
    std::function<bool()> Refreshing;
    std::function<bool()> Closing;
    std::function<bool()> Initialized;
    // The notify template expanded for one channel.
    std::function<QString(const TzelkChItem&)> ExpandNotifyTemplate;
};

// What channel notifications read of the settings, copied so that another
// thread can make them.
struct TzelkNoticeRules {
    QString Title;
    bool FavoriteOnly = false;
    bool CutLongString = false;
    QString CutLongStringRange;

    static TzelkNoticeRules Of(const TzelkSetting& setting);
    bool operator==(const TzelkNoticeRules&) const = default;
    // Not left out by its own flags or the favourites-only setting.
    bool Notifies(const TzelkChItem& chItem) const;
    // The notice of a channel from its expanded notify template.
    TzelkChannelNotice Notice(const TzelkChItem& chItem, const QString& expanded) const;
    // The notices in order, batched into the items to queue.
    std::vector<std::unique_ptr<TzelkNotifyItem>> Batches(
        const std::vector<const TzelkChannelNotice*>& notices) const;
};

// The service object's flags and notify template; common must outlive the host.
TzelkNotifyHost NotifyHostOf(TzelkCommon& common);

class TzelkNotifyMgr : public QObject {
public:
    TzelkNotifyMgr(TzelkSetting& setting, TzelkCommon& common, TzelkNotifyDevices devices,
                   QObject* parent = nullptr);
    TzelkNotifyMgr(TzelkSetting& setting, TzelkNotifyHost host, TzelkNotifyDevices devices,
                   QObject* parent = nullptr);
    // Stops a playing sound; never waits for one.
    ~TzelkNotifyMgr() override;

    void ApplySettings();
    void SetupTrayIcon();
    // Takes a copy of item. Queued (from any thread) or shown at once.
    void Notify(const TzelkNotifyItem& item, bool immediate);
    void NotifyChannels(const TzelkChList& chList);
    // Batches made ahead by TzelkNoticeRules, queued in order. A channel's
    // notice still waiting from before is no longer told: the new one is.
    void QueueBatches(std::vector<std::unique_ptr<TzelkNotifyItem>> batches);
    // After a refresh: waiting notices of channels no longer listed (ended,
    // or their directory gone) are not told, so what waits follows the list.
    void DropEndedChannels(const TzelkChList& listed);
    void Abort();
    int GetQueueCount() const { return Queue.Count(); }
    QString GetChannelText(const TzelkChItem& chItem) const;
    int GetBalloonTimeout() const;
    void ShowBalloon(const QString& title, const QString& text, int timeout, TzelkNotifyKind kind);
    void HideBalloon();
    void Speak(const QString& text);

    bool GetNeedTaskTray() const;
    // The tray icon is shown and minimising hides the program into it.
    bool CanHideToTray() const;
    TzelkTrayIcon* JvTrayIcon() const { return devices_.TrayIcon.get(); }

    std::function<void(TzelkNotifyMgr*)> OnNotifyBegin;
    std::function<void(TzelkNotifyMgr*)> OnNotifyFinish;
    void SetOnNotifyBegin(std::function<void(TzelkNotifyMgr*)> value) { OnNotifyBegin = value; }
    void SetOnNotifyFinish(std::function<void(TzelkNotifyMgr*)> value) { OnNotifyFinish = value; }

    TzelkNotifyQueue Queue;
    QStringList PendingSounds;
    QStringList PlayedSounds;

    QTimer TimerNotifyTimeOut;
    QTimer TimerQueueCheck;
    QTimer TimerActiveWindow;

    // Handlers; public so tests drive them without waiting.
    void TimerQueueCheckTimer();
    void TimerNotifyTimeOutTimer();
    void TimerActiveWindowTimer();
    void JvBalloonHintBalloonClick();
    void JvBalloonHintMouseDown(Qt::MouseButton button);

    // The channel sounds: each pending file once per run, one after another.
    void JvThreadPlaySoundStart();
    bool SoundWorkerRunning() const { return soundRunning_; }

private:
    bool useOwnBalloon() const;
    QPoint balloonAnchor() const;
    void playSoundStep();
    void soundFinished();
    void endSoundRun();
    void fire(const std::function<void(TzelkNotifyMgr*)>& event);

    TzelkSetting& setting_;
    TzelkNotifyHost host_;
    TzelkNotifyDevices devices_;
    std::unique_ptr<TzelkSpeech> speech_;

    bool soundRunning_ = false;
    bool soundWaiting_ = false;  // a started file has not finished yet
    bool soundInPlay_ = false;   // inside WavePlayer->Play
    bool soundStop_ = false;
};

// The line cut to CutLongStringRange bytes (CP932) plus "..." when cutting
// is on, and always without trailing blanks and control characters.
QString CutLongText(const QString& line, const TzelkSetting& setting);
QString CutLongText(const QString& line, bool cutLongString, const QString& cutLongStringRange);
// Full-width forms of ASCII, the blank and half-width kana (voiced marks joined).
QString ToFullWidth(const QString& text);
// Shows the main window restored unless it is maximised.
void RestoreMainWindow(TzelkNotifyMainWindow& window);
