// The player window's video control: the media engine (libmpv) behind the
// surface the window uses (URL, playState, status, controls, settings,
// currentMedia, events), drawn by OpenGL or by the engine's software renderer.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/TcpReceived.h"
#include "player/uMediaUrl.h"

struct mpv_handle;
class ExclusiveWorker;
class QTimer;

enum class TVideoRenderPath { Software, OpenGL };
enum class HttpError;

// The status line's short text for an error of the engine (by its error
// code) and for a playlist that could not be fetched (by the failure's kind
// and the server's status).
QString EngineErrorText(int engineError);
QString FetchErrorText(HttpError kind, int status);

// What the fetch made of an http(s) URL's answer, handed from the fetch
// worker to the window: its verdict, and the entries of a list (at most
// kMaxPlaylistEntries), never its bytes.
struct TListAnswer {
    TMediaVerdict verdict;  // Media, List or Refused, once fetched
    TPlaylist list;         // of a List
    HttpError error{};      // not fetched: why (HttpError::None when fetched)
    int status = 0;
    QString reason{};  // of an error, for the log
};
// Fetches url on the calling thread (the fetch worker's) and judges its
// answer by its head: media and what is refused are left there, a list is
// read whole.
TListAnswer FetchListAnswer(const QString& url, const std::atomic<bool>* stop = nullptr);

// The play states the window reads.
enum TWmpPlayState {
    wmppsUndefined = 0,
    wmppsStopped = 1,
    wmppsPaused = 2,
    wmppsPlaying = 3,
    wmppsBuffering = 6,
    wmppsMediaEnded = 8,
    wmppsReady = 10,
};

struct TWmpMedia {
    int imageSourceWidth = 0;
    int imageSourceHeight = 0;
    double duration = 0;  // seconds; 0 for a live stream
    QString title, author, copyright;
    // "duration" (seconds as a decimal text), "Title", "Author", "Copyright".
    QString getItemInfo(const QString& name) const;
};

class TWindowsMediaPlayerEx : public QWidget {
    Q_OBJECT
public:
    // owner: the window whose inactive state a press on the video ends.
    // audioOutput: the engine's "ao" ("null" in tests); empty: its default.
    TWindowsMediaPlayerEx(QWidget* owner, TVideoRenderPath path, const QString& audioOutput = {});
    ~TWindowsMediaPlayerEx() override;

    // OpenGL on a hardware context only; a software rasteriser draws slower
    // than the engine's own software path.
    static bool HardwareOpenGLAvailable();

    TVideoRenderPath RenderPath() const { return path_; }

    QString URL() const { return url_; }
    // Opens and plays; empty stops. What the URL is is judged once
    // (JudgeMedia): media goes to the engine, a list is read here and its
    // entries are played one by one; an http(s) answer and a large list file
    // are looked at on the fetch worker.
    void SetURL(const QString& url);

    int playState() const { return playState_; }
    // The open as it stands was refused (OnRefused).
    bool refused() const { return refused_; }
    QString status() const { return status_; }

    class Controls {
    public:
        // "Play", "Pause", "Stop", "Next", "Previous", "CurrentPosition".
        bool isAvailable(const QString& name) const;
        void play();
        void pause();
        void stop();
        void next();
        void previous();
        double currentPosition() const;
        void setCurrentPosition(double seconds);
        QString currentPositionString() const;

    private:
        friend class TWindowsMediaPlayerEx;
        explicit Controls(TWindowsMediaPlayerEx* p) : p_(p) {}
        TWindowsMediaPlayerEx* p_;
    };
    class Settings {
    public:
        int volume() const;
        void setVolume(int v);  // kept within 0-100
        bool mute() const;
        void setMute(bool on);
        int balance() const;  // -100 left, 0 centre, 100 right
        void setBalance(int b);
        // "setMode", "getMode".
        bool isAvailable(const QString& name) const;
        // Modes "loop" and "shuffle".
        void setMode(const QString& mode, bool on);
        bool getMode(const QString& mode) const;

    private:
        friend class TWindowsMediaPlayerEx;
        explicit Settings(TWindowsMediaPlayerEx* p) : p_(p) {}
        TWindowsMediaPlayerEx* p_;
    };
    Controls& controls() { return controls_; }
    Settings& settings() { return settings_; }
    std::optional<TWmpMedia> currentMedia() const;

    // The entries being played, in order.
    QStringList currentPlaylist() const { return PlaylistUrlsOf(playlist_); }
    // With the titles and lengths their list gave them.
    QList<TPlaylistItem> currentPlaylistItems() const { return playlist_; }
    int currentPlaylistIndex() const { return index_; }
    void clearPlaylist();
    // false for an entry outside the allowed kinds.
    bool appendToPlaylist(const QString& url);
    void playPlaylist();

    // The video widget while video shows, else null.
    QWidget* FindVideoWindow() const;
    QWidget* GetVideoWindow() const { return FindVideoWindow(); }
    QSize GetVideoSize() const;
    // "再生中", the bit rate and the frame rates.
    QString GetPlayInfoText() const;
    // The frame as last drawn, at the widget's size.
    QImage GrabVideoFrame();

    // A press on any part of the owner raises it when it is inactive.
    void HookOwner();
    void UnhookOwner();

    // An open that has not played within four times the network time-out,
    // and at least ms (2 minutes unless set), is an error.
    void SetOpenBoundFloor(int ms) { openBoundFloorMs_ = ms; }

    // [WMP] ClassNameVideoWindow of tovan.ini; read, but the video is always our own widget.
    QString FClassNameVideoWindow;

    // An engine property as text ("options/ytdl"); empty when unknown.
    QString EngineProperty(const QString& name) const;
    // false when the engine refuses the value.
    bool SetEngineProperty(const QString& name, const QString& value);
    // The widget the video is drawn in, also while nothing shows.
    QWidget* VideoWidget() const { return video_; }

    std::function<void(int NewState)> OnPlayStateChange;
    std::function<void()> OnStatusChange;
    std::function<void(const QString& Type, const QString& Param)> OnScriptCommand;
    std::function<void(bool Start)> OnBuffering;
    std::function<void()> OnMediaChange;
    std::function<void()> OnCurrentItemChange;
    std::function<void()> OnMediaError;
    // The open was refused for what it is (a URL of a kind never played, a
    // list too large, HLS, a list with nothing to play): asking again gives
    // the same, so it is no error to play again.
    std::function<void()> OnRefused;
    // A playlist longer than kMaxPlaylistEntries was opened: its first ones play.
    std::function<void()> OnPlaylistCut;
    // No sound output could be opened: media play without sound. Told once.
    std::function<void()> OnNoSoundOutput;
    // Mouse on the video; positions in this control.
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseDown;
    std::function<void(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint)> OnMouseMove;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseUp;
    // A button released over the video.
    std::function<void(Qt::MouseButton)> OnClick;
    std::function<void()> OnDoubleClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Controls;
    friend class Settings;
    class SoftwareVideo;
    class GLVideo;

    static void wakeUp(void* self);
    void drainEvents();
    void handleEvent(const struct mpv_event& e);
    void loadEntry(int index);
    // fromNetwork: a list fetched over the network, which may name network media only.
    void startPlaylist(const TPlaylist& list, bool fromNetwork = false);
    void setPlayState(int state);
    void setStatus(const QString& text);
    // Stops with status as the status line and tells OnRefused.
    void refuse(const QString& status);
    void endOfEntry(bool failed, const QString& error);
    // Once the engine has dropped an entry it no longer tells what it was.
    void noteWhatEntryIs();
    // Acts on what an open is judged to be.
    void open(const TMediaVerdict& verdict);
    // A URL's answer, or a large list file, read on the fetch worker.
    void fetchPlaylist(const TMediaVerdict& verdict);
    // The open asked last while a fetch ran, once that fetch has ended.
    void fetchPending();
    // Another open, Stop and a time-out leave a running fetch's answer at once.
    void endFetch();
    void command(std::initializer_list<const char*> args);
    void updatePlayingState();
    // Connecting and buffering must move on within the network time-out.
    void noteProgress();
    // countBytes: bytes received count as progress until the file is loaded.
    void startOpening(bool countBytes);
    void watchProgress();
    void timedOut();

    mpv_handle* mpv_ = nullptr;
    TVideoRenderPath path_;
    QPointer<QWidget> owner_;
    QWidget* video_ = nullptr;
    bool hooked_ = false;
    bool asksNoSound_ = false;  // the "null" output was asked for
    bool toldNoSound_ = false;
    Controls controls_{this};
    Settings settings_{this};

    QString url_;
    QList<TPlaylistItem> playlist_;
    int index_ = -1;
    QString expected_;  // the entry the engine is asked to open
    bool loaded_ = false;
    bool paused_ = false;
    bool cachePaused_ = false;
    bool restarted_ = false;
    bool hasVideo_ = false;
    // The entry has a length (its size, or a duration it can be sought in):
    // its end is a file's end, not a stream's.
    bool entryIsFile_ = false;
    int balance_ = 0;
    bool loop_ = false;
    bool shuffle_ = false;
    int playState_ = wmppsUndefined;
    bool refused_ = false;
    QString status_;
    quint64 generation_ = 0;  // bumped by every open and stop
    // The engine's id of the entry asked last and the generation that asked
    // it: what the engine tells of any other entry comes from one since left
    // (the engine runs beside the window and its events wait in a queue).
    int64_t entryId_ = -1;
    quint64 entryGeneration_ = 0;
    int64_t startedId_ = -1;  // of the entry the engine started last
    bool asked(int64_t entryId) const {
        return entryId == entryId_ && entryGeneration_ == generation_;
    }
    std::unique_ptr<ExclusiveWorker> fetcher_;
    std::optional<TMediaVerdict> pendingFetch_;
    std::atomic<bool> wakePending_{false};
    QTimer* stallTimer_ = nullptr;
    int openBoundFloorMs_ = 120000;
    QElapsedTimer sinceProgress_;
    double cacheTime_ = -1, timePos_ = -1;  // where the engine was at the last progress
    TcpReceivedSince opening_;               // the connections the engine opened meanwhile
    quint64 openingBytes_ = 0;               // received since the attempt began
    // From the start of the open.
    QElapsedTimer sinceOpening_;
};
