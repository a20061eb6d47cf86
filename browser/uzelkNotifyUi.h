// The widgets, audio and speech behind the notification manager: the tray
// icon, the balloon window of our own, the sound players and the speech
// engine, all on the main thread.
#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/uzelkNotifyMgr.h"

class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QTextToSpeech;

// Who shows the tray's balloons: Qt's own balloon window, which shows plain
// text, or the desktop's notification server, which reads markup when it
// says so.
struct TzelkTrayBalloons {
    bool NotificationServer = false;
    bool BodyMarkup = false;
    // This desktop's, asked over D-Bus as Qt decides where its balloons go.
    static TzelkTrayBalloons Probe();
};

class TzelkQtTrayIcon : public QObject, public TzelkTrayIcon {
public:
    // probe is asked once, at the first balloon.
    explicit TzelkQtTrayIcon(QWidget* mainWindow,
                             std::function<TzelkTrayBalloons()> probe = &TzelkTrayBalloons::Probe);

    // For the main window's icon and menu.
    QSystemTrayIcon& Icon() { return icon_; }

    bool IsAvailable() const override;
    void SetHint(const QString& hint) override;
    void SetActive(bool active) override;
    bool Active() const override;
    void SetClickRestores(bool on) override { clickRestores_ = on; }
    void HideApplication() override;
    void ShowApplication() override;
    bool ApplicationVisible() const override { return !hidden_; }
    void ShowBalloon(const QString& title, const QString& text, TzelkNotifyKind kind,
                     int timeoutMs) override;
    // Qt's own balloon goes; a server's notification cannot be taken back
    // through Qt and goes at its time-out.
    void HideBalloon() override;

protected:
    virtual void showMessage(const QString& title, const QString& text,
                             QSystemTrayIcon::MessageIcon icon, int timeoutMs);

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    const TzelkTrayBalloons& balloons();

    QPointer<QWidget> mainWindow_;
    QSystemTrayIcon icon_;
    std::function<TzelkTrayBalloons()> probe_;
    std::optional<TzelkTrayBalloons> balloons_;
    bool clickRestores_ = false;
    bool hidden_ = false;
};

// A frameless window that shows a title, a text and an icon near a point of
// the work area for a while, then goes.
class TzelkBalloonWidget : public QWidget {
public:
    TzelkBalloonWidget();

    void ShowAt(QPoint anchor, const QRect& workArea, const QString& title, const QString& text,
                TzelkNotifyKind kind, int timeoutMs);
    void Cancel();

    QLabel* TitleLabel() const { return title_; }
    QLabel* TextLabel() const { return text_; }

    std::function<void()> OnClick;
    std::function<void(Qt::MouseButton)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* text_;
    QTimer hideTimer_;
};

class TzelkQtSoundPlayer : public QObject, public TzelkSoundPlayer {
public:
    TzelkQtSoundPlayer();
    ~TzelkQtSoundPlayer() override;

    // A file that does not exist plays the desktop's notification sound.
    bool Play(const QString& fileName) override;
    void Stop() override;

private:
    void ended();

    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    bool waiting_ = false;
    int generation_ = 0;  // an end reported for an earlier file is dropped
};

class TzelkQtBalloonWindow : public TzelkBalloonWindow {
public:
    // mainWindow: its screen gives the work area; sound plays the window's own sound.
    TzelkQtBalloonWindow(QWidget* mainWindow, TzelkSoundPlayer* sound);
    ~TzelkQtBalloonWindow() override;

    QRect WorkArea() const override;
    void Show(QPoint anchor, const QString& title, const QString& text, TzelkNotifyKind kind,
              int timeoutMs, bool ownSound) override;
    void Cancel() override;

    TzelkBalloonWidget& Widget() { return *widget_; }

private:
    QPointer<QWidget> mainWindow_;
    TzelkSoundPlayer* sound_;
    std::unique_ptr<TzelkBalloonWidget> widget_;
};

class TzelkQtSpeech : public TzelkSpeech {
public:
    explicit TzelkQtSpeech(std::unique_ptr<QTextToSpeech> engine);
    ~TzelkQtSpeech() override;
    // 140 is the engine's normal rate; twice that its fastest.
    void SetSpeed(int speed) override;
    void Speak(const QString& text) override;
    void Stop() override;

    // A working engine, or null.
    static std::unique_ptr<TzelkSpeech> Create();

private:
    std::unique_ptr<QTextToSpeech> engine_;
};

class TzelkQtNotifyWindow : public TzelkNotifyMainWindow {
public:
    explicit TzelkQtNotifyWindow(QWidget* window) : window_(window) {}
    void BringToFront() override;
    bool IsMaximized() const override;
    void ShowNormal() override;
    void Minimize() override;
    void ShowAtStart() override;

private:
    QPointer<QWidget> window_;
};

// Everything the manager needs, for the main window; window must outlive
// the manager.
TzelkNotifyDevices CreateNotifyDevices(QWidget* mainWindow, TzelkQtNotifyWindow* window);
