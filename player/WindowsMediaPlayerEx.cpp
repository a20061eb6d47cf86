/*
 * A media-player widget on libmpv. The constructor sets fixed engine options, observes a few
 * properties and adds an on_load hook. Engine wake-ups are posted to the GUI thread, where
 * drainEvents hands each event to handleEvent; that updates loaded_, restarted_, paused_ and
 * cachePaused_ and reports through the On* callbacks. An opened URL is judged first: media go
 * straight into the player's own playlist, while lists are fetched on the worker or read from a
 * file. generation_ rises with each new open or stop, so a fetch result of an older attempt is
 * dropped. While the state is Buffering a timer watches for progress and ends a stalled attempt.
 */
#include "player/WindowsMediaPlayerEx.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <cmath>

#include "platform/ExclusiveWorker.h"
#include "platform/HttpClient.h"
#include "platform/TcpReceived.h"
#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Connect and read time-outs of a playlist fetch, the stall check period, and the network time-out
// used when the engine's own value cannot be read or is not positive.
constexpr int kPlaylistConnectMs = 5000;
constexpr int kPlaylistReadMs = 10000;
constexpr int kStallCheckMs = 250;
constexpr double kDefaultNetworkTimeoutS = 30;
// More than the engine ever reads to open a stream (2 MB to know the format,
// 5 MB to know its tracks): bytes past it that opened nothing make no sense.
constexpr quint64 kMaxOpeningBytes = 8 * 1024 * 1024;

// Values given as reply_userdata to mpv_observe_property; handleEvent switches on them to know
// which observed property a change event is about.
enum PropertyId : uint64_t {
    kPause = 1,
    kPausedForCache,
    kBufferingState,
    kDuration,
    kWidth,
    kIcyTitle,
    kSubText,
    kCurrentAo,
};

// Posts fn to obj's thread once; later wake-ups before it runs are merged.
class WakeUp {
public:
    template <typename Fn>
    void Post(QObject* obj, Fn fn) {
        // exchange returns the old flag, so only the first call while one is queued posts. Three
        // calls before the queue runs give one fn call. The flag is cleared before fn runs, so a
        // wake-up during fn posts again rather than being lost.
        if (pending_.exchange(true)) return;
        QMetaObject::invokeMethod(
            obj,
            [this, fn] {
                pending_ = false;
                fn();
            },
            Qt::QueuedConnection);
    }

private:
    // Atomic because Post may be called from a thread other than obj's, and the queued call clears
    // it on obj's thread.
    std::atomic<bool> pending_{false};
};

// Negative and zero values become 0, and so does NaN, which fails s > 0. The hours field appears
// only from one hour on: 125.7 gives "02:05", and 3725 gives "1:02:05".
QString FormatSeconds(double s) {
    if (!(s > 0)) s = 0;
    const qint64 t = qint64(s);
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (t >= 3600) return QString::number(t / 3600) + u':' + two(t / 60 % 60) + u':' + two(t % 60);
    return two(t / 60) + u':' + two(t % 60);
}

// Mouse events of a video widget, handed to the control's events.
template <typename Base>
class MouseForwarder : public Base {
public:
    // Base(p) makes the player the widget's parent. Mouse tracking lets moves with no button
    // pressed reach OnMouseMove.
    explicit MouseForwarder(TWindowsMediaPlayerEx* p) : Base(p), p_(p) {
        this->setMouseTracking(true);
    }

protected:
    // Positions are handed on in the player's coordinates, not the video widget's.
    QPoint At(QMouseEvent* e) const { return this->mapTo(p_, e->position().toPoint()); }
    void mousePressEvent(QMouseEvent* e) override {
        if (p_->OnMouseDown) p_->OnMouseDown(e->button(), e->modifiers(), At(e));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (p_->OnMouseMove) p_->OnMouseMove(e->buttons(), e->modifiers(), At(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (p_->OnMouseUp) p_->OnMouseUp(e->button(), e->modifiers(), At(e));
        // OnClick fires only when the release lands inside the widget; the press may have been
        // anywhere.
        if (this->rect().contains(e->position().toPoint()) && p_->OnClick) p_->OnClick(e->button());
    }
    // The second press of a double click; the left one is the double click itself.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // A non-left second press is handed on as a plain press, so such clicks still show as
        // down/up pairs.
        if (e->button() != Qt::LeftButton)
            mousePressEvent(e);
        else if (p_->OnDoubleClick)
            p_->OnDoubleClick();
    }
    // The player that owns this widget and whose callbacks receive the events.
    TWindowsMediaPlayerEx* p_;
};

}  // namespace

// Turns an engine error code from an END_FILE event into status text. Codes not listed get the
// general text, and both unsupported codes share one text.
QString EngineErrorText(int engineError) {
    switch (engineError) {
        case MPV_ERROR_LOADING_FAILED:
            return u"開くことができませんでした"_s;
        case MPV_ERROR_UNKNOWN_FORMAT:
            return u"対応していない形式です"_s;
        case MPV_ERROR_NOTHING_TO_PLAY:
            return u"再生できる映像も音声もありません"_s;
        case MPV_ERROR_AO_INIT_FAILED:
            return u"音声を出力できません"_s;
        case MPV_ERROR_VO_INIT_FAILED:
            return u"映像を出力できません"_s;
        case MPV_ERROR_NOMEM:
            return u"メモリが足りません"_s;
        case MPV_ERROR_UNSUPPORTED:
        case MPV_ERROR_NOT_IMPLEMENTED:
            return u"対応していないメディアです"_s;
        default:
            return u"再生できませんでした"_s;
    }
}

// The HTTP status number appears only for HttpError::Status; kinds not listed get the general
// connection text.
QString FetchErrorText(HttpError kind, int status) {
    switch (kind) {
        case HttpError::Status:
            return u"サーバーがエラーを返しました (%1)"_s.arg(status);
        case HttpError::Timeout:
            return u"タイムアウトしました"_s;
        case HttpError::TooLarge:
            return u"プレイリストが大きすぎます"_s;
        case HttpError::Redirect:
            return u"転送先に従うことができません"_s;
        case HttpError::ClosedByPeer:
            return u"サーバーが接続を切りました"_s;
        case HttpError::Request:
            return u"URL が正しくありません"_s;
        case HttpError::Cancelled:
            return u"中止しました"_s;
        default:
            return u"接続できませんでした"_s;
    }
}

namespace {

// What an answer shows so far; its size by its length when it comes as it is.
TMediaFacts AnswerFacts(const QString& url, const HttpHeaders& headers, QByteArrayView body,
                        bool ended) {
    // Header names are matched only in lower case. Any content-encoding other than identity marks
    // the body as coded.
    TMediaFacts facts{url, true};
    bool coded = false, sized = false;
    qint64 length = -1;
    for (const auto& [name, value] : headers) {
        if (name == u"content-type") facts.contentType = value;
        if (name == u"content-encoding") coded = value.compare(u"identity"_s, Qt::CaseInsensitive);
        if (name == u"content-length") length = value.toLongLong(&sized);
    }
    facts.head = body;
    facts.ended = ended;
    // Once the answer has ended, its size is the body length. Before that, Content-Length counts
    // only when it parsed and the body is not coded: a gzip answer with length 500 gives -1,
    // because 500 counts coded bytes.
    facts.size = ended ? body.size() : sized && !coded ? length : -1;
    return facts;
}

}  // namespace

// Runs on the fetch worker. The stop flag lets the player's endFetch or a newer fetch end the
// request early.
TListAnswer FetchListAnswer(const QString& url, const std::atomic<bool>* stop) {
    HttpClient http;
    http.SetStopFlag(stop);
    http.Settings().connectTimeoutMs = kPlaylistConnectMs;
    http.Settings().readTimeoutMs = kPlaylistReadMs;
    http.Settings().accept = u"*/*"_s;
    // Lists are often served compressed, asked or not.
    http.Settings().compressed = true;
    // Judged as its head comes: media and what is refused are left there, a
    // list is read whole.
    TMediaVerdict told;
    QString type;
    QByteArray head;
    // Returning false stops the reading, which shows as r.declined. After a List verdict the later
    // chunks are not judged again, so told, type and head keep the values of the chunk that found
    // the list. A Look verdict keeps reading, and each new chunk is judged with more body.
    http.Settings().bodyCheck = [&](int status, const HttpHeaders& headers, QByteArrayView body) {
        if (status >= 300 || told.kind == TMediaVerdict::List) return true;
        const TMediaFacts facts = AnswerFacts(url, headers, body, false);
        told = JudgeMedia(facts);
        type = facts.contentType;
        // Only the first kTextHeadBytes are kept for the judging done after a TooLarge read.
        head = body.first(std::min(body.size(), kTextHeadBytes)).toByteArray();
        return told.kind == TMediaVerdict::List || told.kind == TMediaVerdict::Look;
    };
    const HttpResult r = http.Get(url);
    TListAnswer answer;
    // A declined read carries the verdict of the last judged chunk, either media to open or a
    // refusal.
    if (r.declined) {
        answer.verdict = told;
    } else if (r.errorKind == HttpError::TooLarge) {
        // Only a list is read this far.
        answer.verdict = JudgeMedia({url, true, type, head, false, kHttpMaxBodyBytes + 1});
    } else if (!r.Ok()) {
        answer.error = r.errorKind;
        answer.status = r.status;
        answer.reason = r.error;
    } else {
        // The whole body is judged with ended set, and a list is parsed using the URL and list
        // kind of that verdict.
        answer.verdict = JudgeMedia(AnswerFacts(url, r.headers, r.body, true));
        if (answer.verdict.kind == TMediaVerdict::List)
            answer.list = ReadPlaylist(r.body, answer.verdict.url, answer.verdict.list);
    }
    return answer;
}

// The engine's software renderer draws into one reused image of the widget's
// size, only when the engine has a new frame.
class TWindowsMediaPlayerEx::SoftwareVideo : public MouseForwarder<QWidget> {
public:
    // Both attributes are set because paintEvent covers the whole rect. When the render context
    // cannot be made, ctx_ stays null and the widget paints black.
    SoftwareVideo(TWindowsMediaPlayerEx* p, mpv_handle* mpv) : MouseForwarder(p) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        if (!mpv) return;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&ctx_, mpv, params) < 0) ctx_ = nullptr;
        if (ctx_) mpv_render_context_set_update_callback(ctx_, &SoftwareVideo::Update, this);
    }
    ~SoftwareVideo() override {
        if (ctx_) mpv_render_context_free(ctx_);
    }
    QImage Frame() const { return frame_; }

protected:
    // A frame is drawn only when it has the widget's current size in device pixels. After a resize
    // whose render has not happened yet, the area is black instead of a stretched old frame.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (frame_.isNull() || frame_.size() != size() * devicePixelRatio())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(QPoint(0, 0), frame_);
    }
    // Renders at the new size at once rather than waiting for the engine's next frame.
    void resizeEvent(QResizeEvent*) override { Render(); }

private:
    // Called by the engine. The work is posted to the widget's thread, and a render happens only
    // when the update flags report a new frame.
    static void Update(void* self) {
        auto* w = static_cast<SoftwareVideo*>(self);
        w->wake_.Post(w, [w] {
            if (w->ctx_ && (mpv_render_context_update(w->ctx_) & MPV_RENDER_UPDATE_FRAME))
                w->Render();
        });
    }
    void Render() {
        // Device pixels: 640x360 at a ratio of 1.5 gives 960x540.
        const QSize s = size() * devicePixelRatio();
        if (!ctx_ || s.isEmpty()) return;
        // The image is reallocated only on a size change, so the steady state renders into the
        // same buffer.
        if (frame_.size() != s) {
            frame_ = QImage(s, QImage::Format_RGB32);
            frame_.setDevicePixelRatio(devicePixelRatio());
        }
        // bgr0 is the byte order of Format_RGB32's 0xffRRGGBB words on a little-endian machine.
        // The stride comes from bytesPerLine because Qt may pad rows.
        int sz[2] = {s.width(), s.height()};
        size_t stride = size_t(frame_.bytesPerLine());
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, sz},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frame_.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(ctx_, params);
        // Schedules paintEvent, which draws the frame just written.
        update();
    }

    mpv_render_context* ctx_ = nullptr;
    QImage frame_;
    WakeUp wake_;
};

// OpenGL into the widget's framebuffer, flipped as Qt's framebuffers are.
class TWindowsMediaPlayerEx::GLVideo : public MouseForwarder<QOpenGLWidget> {
public:
    // No render context yet: it needs the widget's GL context, which exists only from initializeGL
    // on.
    GLVideo(TWindowsMediaPlayerEx* p, mpv_handle* mpv) : MouseForwarder(p), mpv_(mpv) {}
    ~GLVideo() override {
        if (!ctx_) return;
        // The context must be current while mpv_render_context_free releases the GL objects it
        // made.
        makeCurrent();
        mpv_render_context_free(ctx_);
        doneCurrent();
    }

protected:
    void initializeGL() override {
        // The ctx_ check keeps a single render context if initializeGL runs again.
        if (!mpv_ || ctx_) return;
        mpv_opengl_init_params gl{&GLVideo::ProcAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&ctx_, mpv_, params) < 0) ctx_ = nullptr;
        if (ctx_) mpv_render_context_set_update_callback(ctx_, &GLVideo::Update, this);
    }
    void paintGL() override {
        if (!ctx_) return;
        const qreal dpr = devicePixelRatio();
        // The engine draws into Qt's framebuffer object for this widget, sized in device pixels.
        mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * dpr), int(height() * dpr),
                           0};
        int flip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(ctx_, params);
    }

private:
    // Resolves GL functions through Qt's current context; it gives null when no context is
    // current.
    static void* ProcAddress(void*, const char* name) {
        QOpenGLContext* c = QOpenGLContext::currentContext();
        return c ? reinterpret_cast<void*>(c->getProcAddress(name)) : nullptr;
    }
    // Only schedules a repaint; the render itself happens in paintGL with the context current.
    static void Update(void* self) {
        auto* w = static_cast<GLVideo*>(self);
        w->wake_.Post(w, [w] {
            if (w->ctx_ && (mpv_render_context_update(w->ctx_) & MPV_RENDER_UPDATE_FRAME))
                w->update();
        });
    }

    mpv_handle* mpv_;
    mpv_render_context* ctx_ = nullptr;
    WakeUp wake_;
};

TWindowsMediaPlayerEx::TWindowsMediaPlayerEx(QWidget* owner, TVideoRenderPath path,
                                             const QString& audioOutput)
    : QWidget(owner), path_(path), owner_(owner), fetcher_(std::make_unique<ExclusiveWorker>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    mpv_ = mpv_create();
    if (mpv_) {
        // These options must be set before mpv_initialize. vo libmpv is what the render contexts
        // of the video widgets draw through, and idle keeps the engine alive between entries.
        const std::pair<const char*, QByteArray> options[] = {
            {"vo", "libmpv"},
            {"ytdl", "no"},
            {"load-scripts", "no"},
            {"config", "no"},
            {"input-default-bindings", "no"},
            {"input-vo-keyboard", "no"},
            {"osc", "no"},
            {"terminal", "no"},
            {"idle", "yes"},
            {"access-references", "no"},
            {"network-timeout", "30"},
            {"demuxer-max-bytes", "16MiB"},
            {"demuxer-max-back-bytes", "4MiB"},
            {"keep-open", "no"},
            {"audio-client-name", "tovan"},
            // Without a sound device, or its server, the video still plays.
            {"audio-fallback-to-null", "yes"},
        };
        for (const auto& [name, value] : options)
            mpv_set_option_string(mpv_, name, value.constData());
        if (!audioOutput.isEmpty())
            mpv_set_option_string(mpv_, "ao", audioOutput.toUtf8().constData());
        // An output list that names null, such as "pulse,null", means silence was asked for, so a
        // fall-back to null is then not reported.
        asksNoSound_ = audioOutput.split(u',').contains(u"null"_s);
        // On a failed initialize the handle is destroyed and mpv_ stays null; the helpers below
        // then return their fallbacks.
        if (mpv_initialize(mpv_) < 0) {
            mpv_terminate_destroy(mpv_);
            mpv_ = nullptr;
        }
    }
    if (mpv_) {
        mpv_observe_property(mpv_, kPause, "pause", MPV_FORMAT_FLAG);
        mpv_observe_property(mpv_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
        mpv_observe_property(mpv_, kBufferingState, "cache-buffering-state", MPV_FORMAT_INT64);
        mpv_observe_property(mpv_, kDuration, "duration", MPV_FORMAT_DOUBLE);
        mpv_observe_property(mpv_, kWidth, "width", MPV_FORMAT_INT64);
        mpv_observe_property(mpv_, kIcyTitle, "metadata/by-key/icy-title", MPV_FORMAT_STRING);
        // The engine has no script commands: a subtitle track's text stands in for them.
        mpv_observe_property(mpv_, kSubText, "sub-text", MPV_FORMAT_STRING);
        mpv_observe_property(mpv_, kCurrentAo, "current-ao", MPV_FORMAT_STRING);
        // With the on_load hook each load pauses in a HOOK event until handleEvent calls
        // mpv_hook_continue.
        mpv_hook_add(mpv_, 0, "on_load", 0);
        // Registered after the observations, so the first drained events already include their
        // initial values.
        mpv_set_wakeup_callback(mpv_, &TWindowsMediaPlayerEx::wakeUp, this);
    } else {
        status_ = u"エラー: 再生エンジンを開始できません"_s;
    }
    // Started and stopped only by setPlayState and watchProgress, which keep it running only while
    // Buffering.
    stallTimer_ = new QTimer(this);
    stallTimer_->setInterval(kStallCheckMs);
    connect(stallTimer_, &QTimer::timeout, this, &TWindowsMediaPlayerEx::watchProgress);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The choice of widget must match path_, because GrabVideoFrame casts video_ by it.
    if (path == TVideoRenderPath::OpenGL)
        video_ = new GLVideo(this, mpv_);
    else
        video_ = new SoftwareVideo(this, mpv_);
    layout->addWidget(video_);
    HookOwner();
}

TWindowsMediaPlayerEx::~TWindowsMediaPlayerEx() {
    // The filter and the fetch worker go first, before anything their callbacks touch. Clearing
    // the wake-up callback stops new posts from the engine. The video widget is deleted, which
    // frees its render context, before the handle that context was made from.
    UnhookOwner();
    fetcher_.reset();
    if (mpv_) mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    delete video_;
    video_ = nullptr;
    if (mpv_) mpv_terminate_destroy(mpv_);
}

bool TWindowsMediaPlayerEx::HardwareOpenGLAvailable() {
    // The offscreen platform has no GPU to draw with.
    if (QGuiApplication::platformName() == u"offscreen"_s) return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // Reads GL_RENDERER through a throw-away context and offscreen surface. An empty name, or the
    // name of a known software rasterizer, counts as no hardware.
    if (!context.makeCurrent(&surface)) return false;
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString name = QString::fromLatin1(renderer ? renderer : "").toLower();
    context.doneCurrent();
    return !name.isEmpty() && !name.contains(u"llvmpipe"_s) && !name.contains(u"softpipe"_s) &&
           !name.contains(u"swrast"_s);
}

void TWindowsMediaPlayerEx::wakeUp(void* self) {
    auto* p = static_cast<TWindowsMediaPlayerEx*>(self);
    // Same merging as WakeUp: the engine may call this often from its own thread, and one queued
    // drainEvents handles all events waiting by then.
    if (p->wakePending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        p,
        [p] {
            p->wakePending_ = false;
            p->drainEvents();
        },
        Qt::QueuedConnection);
}

void TWindowsMediaPlayerEx::drainEvents() {
    while (mpv_) {
        // A zero timeout never blocks the GUI thread; the loop ends at MPV_EVENT_NONE, once the
        // queue is empty.
        mpv_event* e = mpv_wait_event(mpv_, 0);
        if (!e || e->event_id == MPV_EVENT_NONE) break;
        handleEvent(*e);
    }
}

void TWindowsMediaPlayerEx::command(std::initializer_list<const char*> args) {
    if (!mpv_) return;
    std::vector<const char*> argv(args);
    // mpv_command expects a null-terminated argument array.
    argv.push_back(nullptr);
    mpv_command(mpv_, argv.data());
}

namespace {

QString PropertyString(mpv_handle* mpv, const char* name) {
    if (!mpv) return {};
    // The engine's string is copied and then freed; an absent property gives an empty QString.
    char* v = mpv_get_property_string(mpv, name);
    const QString s = v ? QString::fromUtf8(v) : QString();
    mpv_free(v);
    return s;
}

double PropertyDouble(mpv_handle* mpv, const char* name, double fallback = 0) {
    double v = 0;
    // A null handle or a failed read gives the fallback, which is 0 unless the caller names one.
    if (!mpv || mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &v) < 0) return fallback;
    return v;
}

bool PropertyFlag(mpv_handle* mpv, const char* name) {
    int v = 0;
    if (!mpv || mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &v) < 0) return false;
    return v != 0;
}

int64_t PropertyInt(mpv_handle* mpv, const char* name, int64_t fallback) {
    int64_t v = 0;
    if (!mpv || mpv_get_property(mpv, name, MPV_FORMAT_INT64, &v) < 0) return fallback;
    return v;
}

// The id of the engine's last playlist entry, the one a loadfile has just added.
int64_t LastEntryId(mpv_handle* mpv) {
    // Reads the id at index count-1: with a count of 3 the property is "playlist/2/id". An empty
    // or unreadable playlist gives -1.
    const int64_t count = PropertyInt(mpv, "playlist-count", 0);
    if (count < 1) return -1;
    const QByteArray id = "playlist/" + QByteArray::number(count - 1) + "/id";
    return PropertyInt(mpv, id.constData(), -1);
}

}  // namespace

void TWindowsMediaPlayerEx::handleEvent(const mpv_event& e) {
    switch (e.event_id) {
        case MPV_EVENT_START_FILE:
            // FILE_LOADED and PLAYBACK_RESTART carry no entry id, so the id from START_FILE is
            // remembered and checked for them. Events pass only when asked accepts that id.
            startedId_ = static_cast<const mpv_event_start_file*>(e.data)->playlist_entry_id;
            if (!asked(startedId_)) break;
            loaded_ = restarted_ = false;
            setPlayState(wmppsBuffering);
            break;
        case MPV_EVENT_HOOK: {
            const auto* hook = static_cast<const mpv_event_hook*>(e.data);
            // An entry the engine found by itself (it read a playlist) is refused.
            const QString name = PropertyString(mpv_, "stream-open-filename");
            // Compares the name the engine is about to open with the URL loadEntry gave it. On a
            // mismatch the generation is raised, the engine stopped and the entry refused.
            if (name != expected_ || !NormalizeMediaUrl(name)) {
                ++generation_;
                command({"stop"});
                refuse(u"開くことのできない URL です: "_s + name);
            }
            // Continued in every case, since the engine waits on the hook until then.
            mpv_hook_continue(mpv_, hook->id);
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            if (!asked(startedId_)) break;
            loaded_ = true;
            noteWhatEntryIs();
            noteProgress();
            // Both callbacks fire before the state update, so listeners see the new media before
            // Playing is reported.
            if (OnMediaChange) OnMediaChange();
            if (OnCurrentItemChange) OnCurrentItemChange();
            updatePlayingState();
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (!asked(startedId_)) break;
            // Playing is reported only after this event, when media actually plays after a load or
            // seek.
            restarted_ = true;
            noteWhatEntryIs();
            noteProgress();
            updatePlayingState();
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(e.data);
            // An end told before a stop or another open is not this one's.
            if (!asked(end->playlist_entry_id)) break;
            // Only errors and normal ends act here; other end reasons leave the state as it is.
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                qWarning("tovan: the engine ended the entry: %s", mpv_error_string(end->error));
                endOfEntry(true, EngineErrorText(end->error));
            } else if (end->reason == MPV_END_FILE_REASON_EOF)
                endOfEntry(false, {});
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* prop = static_cast<const mpv_event_property*>(e.data);
            // A property that is absent comes as MPV_FORMAT_NONE or with no data; each case then
            // takes the empty or false value.
            const bool has = prop->format != MPV_FORMAT_NONE && prop->data;
            switch (e.reply_userdata) {
                case kPause:
                    paused_ = has && *static_cast<int*>(prop->data);
                    updatePlayingState();
                    break;
                case kPausedForCache: {
                    const bool on = has && *static_cast<int*>(prop->data);
                    // Repeated reports of the same value fire no OnBuffering.
                    if (on == cachePaused_) break;
                    cachePaused_ = on;
                    if (OnBuffering) OnBuffering(on);
                    updatePlayingState();
                    break;
                }
                case kBufferingState:
                    // The buffering percentage shows in the status only while playback waits on
                    // the cache.
                    if (cachePaused_ && has)
                        setStatus(
                            u"バッファ処理中 (%1%)"_s.arg(*static_cast<int64_t*>(prop->data)));
                    break;
                case kDuration:
                    if (has) noteWhatEntryIs();
                    // A duration change reaches listeners only after the file is loaded.
                    if (loaded_ && OnMediaChange) OnMediaChange();
                    break;
                case kWidth:
                    hasVideo_ = has && *static_cast<int64_t*>(prop->data) > 0;
                    break;
                case kCurrentAo:
                    // The engine fell back to no output.
                    if (has && !asksNoSound_ && !toldNoSound_ &&
                        std::string_view(*static_cast<char**>(prop->data)) == "null") {
                        toldNoSound_ = true;
                        if (OnNoSoundOutput) OnNoSoundOutput();
                    }
                    break;
                // A stream title and a subtitle line both reach the caller as a "TEXT" command.
                case kIcyTitle:
                case kSubText:
                    if (has && OnScriptCommand)
                        OnScriptCommand(u"TEXT"_s,
                                        QString::fromUtf8(*static_cast<char**>(prop->data)));
                    break;
            }
            break;
        }
        default:
            break;
    }
}

void TWindowsMediaPlayerEx::updatePlayingState() {
    // Before the file is loaded the state set by loadEntry or the events stands. Loaded but not
    // yet restarted, or waiting on the cache, is Buffering; otherwise pause decides between Paused
    // and Playing.
    if (!loaded_) return;
    if (cachePaused_ || !restarted_) {
        setPlayState(wmppsBuffering);
        return;
    }
    setPlayState(paused_ ? wmppsPaused : wmppsPlaying);
    setStatus(paused_ ? u"一時停止"_s : u"再生中"_s);
}

void TWindowsMediaPlayerEx::setPlayState(int state) {
    // Entering Buffering from another state resets the progress marks and the opening clock and
    // starts the timer. A repeated Buffering while the timer runs keeps the clock.
    if (state != wmppsBuffering) {
        stallTimer_->stop();
    } else if (!stallTimer_->isActive()) {
        noteProgress();
        sinceOpening_.start();
        stallTimer_->start();
    }
    // Listeners hear only real changes of state.
    if (state == playState_) return;
    playState_ = state;
    if (OnPlayStateChange) OnPlayStateChange(state);
}

void TWindowsMediaPlayerEx::setStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    if (OnStatusChange) OnStatusChange();
}

void TWindowsMediaPlayerEx::noteProgress() {
    // The demuxer cache time and play position become the marks watchProgress compares against; -1
    // stands for unreadable.
    sinceProgress_.start();
    cacheTime_ = PropertyDouble(mpv_, "demuxer-cache-time", -1);
    timePos_ = PropertyDouble(mpv_, "time-pos", -1);
}

void TWindowsMediaPlayerEx::startOpening(bool countBytes) {
    // Without counting, openingBytes_ starts at the cap, so watchProgress never takes bytes as
    // progress. This is the case of a playlist fetch, whose bytes are the player's own.
    openingBytes_ = countBytes ? 0 : kMaxOpeningBytes;
    if (countBytes) opening_.Restart();
}

void TWindowsMediaPlayerEx::watchProgress() {
    // A tick that arrives after the state has left Buffering only stops the timer.
    if (playState_ != wmppsBuffering) {
        stallTimer_->stop();
        return;
    }
    // Media coming out of the demuxer is progress, whichever way its marks
    // move: a live stream's time stamps start again when its broadcaster
    // reconnects to the relay.
    bool progress = PropertyDouble(mpv_, "demuxer-cache-time", -1) != cacheTime_ ||
                    PropertyDouble(mpv_, "time-pos", -1) != timePos_;
    // Until the file is loaded the engine tells nothing; the bytes coming in
    // show a slow link still delivering. The engine's are the connections
    // opened since the attempt began, less the player's own requests (the
    // channel status, the relay commands).
    if (!loaded_ && openingBytes_ < kMaxOpeningBytes) {
        const quint64 received = opening_.Take();
        openingBytes_ += received;
        progress = progress || received > 0;
    }
    // Example: the default 30 s gives a stall limit of 30000 ms and an opening bound of 120000 ms.
    double timeout = PropertyDouble(mpv_, "network-timeout", kDefaultNetworkTimeoutS);
    if (!(timeout > 0)) timeout = kDefaultNetworkTimeoutS;
    // Bytes trickling in are progress, but an open has a bound of its own.
    const bool opening = !loaded_ || !restarted_;
    // Four times the network time-out, but never below openBoundFloorMs_.
    const qint64 bound = std::max<qint64>(qint64(timeout * 4000), openBoundFloorMs_);
    // This bound applies even while bytes keep coming, so a trickling open still ends.
    if (opening && sinceOpening_.elapsed() >= bound) {
        timedOut();
        return;
    }
    if (progress) {
        noteProgress();
        return;
    }
    // No progress for the whole time-out ends the attempt; the 250 ms ticks make the end land at
    // most one tick late.
    if (sinceProgress_.elapsed() >= qint64(timeout * 1000)) timedOut();
}

void TWindowsMediaPlayerEx::timedOut() {
    // Raising the generation drops any fetch result still on its way; the stop and the error
    // status follow.
    ++generation_;
    endFetch();
    command({"stop"});
    loaded_ = hasVideo_ = false;
    setPlayState(wmppsStopped);
    setStatus(u"エラー: "_s + FetchErrorText(HttpError::Timeout, 0));
    if (OnMediaError) OnMediaError();
}

void TWindowsMediaPlayerEx::refuse(const QString& status) {
    loaded_ = false;
    // refused_ tells callers that the media was not allowed, as opposed to having failed.
    refused_ = true;
    setPlayState(wmppsStopped);
    setStatus(status);
    if (OnRefused) OnRefused();
}

void TWindowsMediaPlayerEx::noteWhatEntryIs() {
    // A server that sends a file's length but takes no ranges serves a file
    // all the same; a live stream has neither.
    if (loaded_ && (PropertyDouble(mpv_, "file-size") > 0 ||
                    (PropertyFlag(mpv_, "seekable") && PropertyDouble(mpv_, "duration") > 0)))
        entryIsFile_ = true;
}

void TWindowsMediaPlayerEx::endOfEntry(bool failed, const QString& error) {
    const bool network =
        index_ >= 0 && index_ < playlist_.size() && IsNetworkMediaUrl(playlist_[index_].Url);
    // A network entry that never showed itself to be a file counts as live. A live entry that ends
    // after loading is reported as a stream end, and the playlist does not advance.
    const bool live = network && !entryIsFile_;
    const bool wasLoaded = loaded_;
    loaded_ = false;
    hasVideo_ = false;
    if (failed || (live && wasLoaded)) {
        setPlayState(wmppsStopped);
        setStatus(failed ? u"エラー: "_s + error : u"ストリームが終了しました"_s);
        if (OnMediaError) OnMediaError();
        return;
    }
    // Shuffle picks any index, and that may be the current one again.
    if (shuffle_ && playlist_.size() > 1) {
        loadEntry(int(QRandomGenerator::global()->bounded(qsizetype(playlist_.size()))));
    } else if (index_ + 1 < playlist_.size()) {
        loadEntry(index_ + 1);
    } else if (loop_ && !playlist_.isEmpty()) {
        loadEntry(0);
    } else {
        // Both states are reported in turn, so listeners see MediaEnded followed by Stopped.
        setPlayState(wmppsMediaEnded);
        setPlayState(wmppsStopped);
        setStatus(u"停止"_s);
    }
}

void TWindowsMediaPlayerEx::loadEntry(int index) {
    if (index < 0 || index >= playlist_.size()) return;
    // A new generation per attempt, so stale events and fetch results are ignored.
    ++generation_;
    refused_ = false;
    index_ = index;
    expected_ = playlist_[index].Url;
    loaded_ = restarted_ = hasVideo_ = entryIsFile_ = false;
    // Unpauses, so that a pause of the previous entry does not carry over to this one.
    mpv_set_property_string(mpv_, "pause", "no");
    noteProgress();  // each attempt gets the whole time-out
    startOpening(true);
    setPlayState(wmppsBuffering);
    setStatus(IsNetworkMediaUrl(expected_) ? u"接続しています..."_s
                                           : u"メディアを開いています..."_s);
    const QByteArray entry = expected_.toUtf8();
    command({"loadfile", entry.constData(), "replace"});
    // Read right after loadfile, when the new entry is the last one. Its id and generation
    // identify the events of this attempt.
    entryId_ = LastEntryId(mpv_);
    entryGeneration_ = generation_;
}

void TWindowsMediaPlayerEx::startPlaylist(const TPlaylist& list, bool fromNetwork) {
    playlist_.clear();
    QString refused;  // the first entry of a kind never played
    for (const TPlaylistItem& e : list.Items) {
        const auto n = NormalizeMediaUrl(e.Url);
        if (!n && refused.isEmpty()) refused = e.Url;
        // A server's answer never makes the player open a file of this machine.
        if (!n || (fromNetwork && !IsNetworkMediaUrl(*n))) continue;
        playlist_ << TPlaylistItem{*n, e.Title, e.Length};
    }
    index_ = -1;
    if (playlist_.isEmpty() && !refused.isEmpty()) {
        refuse(u"開くことのできない URL です: "_s + refused);
    } else if (playlist_.isEmpty()) {
        // The list itself was read: it names nothing to play.
        refuse(u"エラー: プレイリストに再生できる項目がありません"_s);
    }
    if (playlist_.isEmpty()) return;
    loadEntry(0);
    // After the opening's own status, so that the cut is what shows.
    if (list.Cut && OnPlaylistCut) OnPlaylistCut();
}

void TWindowsMediaPlayerEx::SetURL(const QString& url) {
    ++generation_;
    // The opening clock starts here, so the open bound counts from the caller's request.
    sinceOpening_.start();  // also when the open before it was still opening
    url_ = url;
    refused_ = false;
    endFetch();
    // An empty URL acts as a stop, after any fetch has been ended.
    if (url.isEmpty()) {
        controls_.stop();
        return;
    }
    open(JudgeMedia({url}));
}

void TWindowsMediaPlayerEx::open(const TMediaVerdict& verdict) {
    switch (verdict.kind) {
        case TMediaVerdict::Refused:
            // The engine is stopped and the list cleared, so nothing of the previous media keeps
            // playing under the refusal.
            command({"stop"});
            playlist_.clear();
            index_ = -1;
            refuse(verdict.status);
            break;
        case TMediaVerdict::Media:
            startPlaylist(TPlaylist{{TPlaylistItem{verdict.url}}});
            break;
        case TMediaVerdict::Look:
            // A local file still in doubt is judged by its content. Only a definite verdict opens
            // it; another Look leaves things as they are.
            if (verdict.network) {
                fetchPlaylist(verdict);
            } else if (const TMediaVerdict file = JudgeMediaFile(verdict.url);
                       file.kind != TMediaVerdict::Look) {
                open(file);
            }
            break;
        case TMediaVerdict::List:
            // Network lists, and local ones larger than kReadAtOnceBytes, are read on the worker;
            // smaller local lists are read here.
            if (verdict.network || verdict.size > kReadAtOnceBytes)
                fetchPlaylist(verdict);
            else
                startPlaylist(ReadPlaylistFile(verdict.url, verdict.list));
            break;
    }
}

void TWindowsMediaPlayerEx::fetchPlaylist(const TMediaVerdict& verdict) {
    command({"stop"});
    playlist_.clear();
    index_ = -1;
    loaded_ = false;
    noteProgress();
    // A playlist that trickles in is ended by the time-out all the same.
    startOpening(false);
    setPlayState(wmppsBuffering);
    setStatus(verdict.network ? u"接続しています..."_s : u"メディアを開いています..."_s);
    // Only the latest waiting request is kept: a third call while one runs replaces pendingFetch_.
    if (fetcher_->Running()) {
        // The running fetch ends soon; its finish step starts this one.
        pendingFetch_ = verdict;
        fetcher_->Stop();
        return;
    }
    // The answer is read on the worker; this thread takes over only its
    // bounded result.
    auto answer = std::make_shared<TListAnswer>();
    // The generation at the start is captured, so the finish step can tell whether it is still
    // wanted.
    const quint64 generation = generation_;
    ExclusiveWorker::Job job;
    job.body = [verdict, answer](const ExclusiveWorker::StopFlag& stop) {
        if (verdict.network)
            *answer = FetchListAnswer(verdict.url, &stop);
        else
            *answer = {verdict, ReadPlaylistFile(verdict.url, verdict.list)};
    };
    // Runs on the player's thread. A pending request wins over this result, which is then dropped.
    job.finish = [this, answer, generation, network = verdict.network] {
        if (pendingFetch_) {
            // The worker takes no job until this step has returned.
            QMetaObject::invokeMethod(this, &TWindowsMediaPlayerEx::fetchPending,
                                      Qt::QueuedConnection);
            return;
        }
        // A newer open or stop since the start makes this result stale.
        if (generation != generation_) return;
        // The answer is moved out and its shared copy emptied, so the list is not held twice.
        const TListAnswer a = std::move(*answer);
        *answer = {};
        if (a.error != HttpError::None) {
            qWarning("tovan: the playlist was not fetched: %s", qPrintable(a.reason));
            setPlayState(wmppsStopped);
            setStatus(u"エラー: "_s + FetchErrorText(a.error, a.status));
            if (OnMediaError) OnMediaError();
        } else if (a.verdict.kind == TMediaVerdict::List) {
            startPlaylist(a.list, network);
        } else {
            open(a.verdict);
        }
    };
    fetcher_->Start(std::move(job));
}

void TWindowsMediaPlayerEx::fetchPending() {
    // Rechecks both conditions, since a stop or another fetch may have come between posting and
    // running.
    if (!pendingFetch_ || fetcher_->Running()) return;
    fetchPlaylist(*std::exchange(pendingFetch_, std::nullopt));
}

void TWindowsMediaPlayerEx::endFetch() {
    // The waiting request is dropped before the running fetch is stopped, so its finish step does
    // not start it.
    pendingFetch_.reset();
    if (fetcher_->Running()) fetcher_->Stop();
}

void TWindowsMediaPlayerEx::clearPlaylist() {
    playlist_.clear();
    index_ = -1;
}

bool TWindowsMediaPlayerEx::appendToPlaylist(const QString& url) {
    // Returns false, leaving the list as it was, for a URL that does not normalize.
    const auto n = NormalizeMediaUrl(url);
    if (!n) return false;
    playlist_ << TPlaylistItem{*n};
    return true;
}

void TWindowsMediaPlayerEx::playPlaylist() {
    // An index outside the list starts from the first entry.
    if (!playlist_.isEmpty()) loadEntry(index_ >= 0 && index_ < playlist_.size() ? index_ : 0);
}

std::optional<TWmpMedia> TWindowsMediaPlayerEx::currentMedia() const {
    // Nothing is reported before the file is loaded or without an engine.
    if (!loaded_ || !mpv_) return std::nullopt;
    TWmpMedia m;
    m.imageSourceWidth = int(PropertyDouble(mpv_, "width"));
    m.imageSourceHeight = int(PropertyDouble(mpv_, "height"));
    // The engine guesses a length for a stream it cannot seek in; a live stream has none.
    const bool network =
        index_ >= 0 && index_ < playlist_.size() && IsNetworkMediaUrl(playlist_[index_].Url);
    // A local entry always reports its duration; a network entry does so only when it is seekable.
    if (!network || PropertyFlag(mpv_, "seekable")) m.duration = PropertyDouble(mpv_, "duration");
    m.title = PropertyString(mpv_, "metadata/by-key/title");
    m.author = PropertyString(mpv_, "metadata/by-key/artist");
    // The author falls back to the author tag when there is no artist tag.
    if (m.author.isEmpty()) m.author = PropertyString(mpv_, "metadata/by-key/author");
    m.copyright = PropertyString(mpv_, "metadata/by-key/copyright");
    return m;
}

QString TWmpMedia::getItemInfo(const QString& name) const {
    if (name.compare(u"duration"_s, Qt::CaseInsensitive) == 0)
        return QString::number(duration, 'f', 3);
    if (name.compare(u"Title"_s, Qt::CaseInsensitive) == 0) return title;
    if (name.compare(u"Author"_s, Qt::CaseInsensitive) == 0) return author;
    if (name.compare(u"Copyright"_s, Qt::CaseInsensitive) == 0) return copyright;
    return {};
}

QWidget* TWindowsMediaPlayerEx::FindVideoWindow() const {
    // Gives null while the application shuts down, and also unless a loaded entry has video.
    if (QCoreApplication::closingDown()) return nullptr;
    return loaded_ && hasVideo_ ? video_ : nullptr;
}

QSize TWindowsMediaPlayerEx::GetVideoSize() const {
    const QWidget* w = FindVideoWindow();
    return w ? w->size() : QSize(0, 0);
}

QString TWindowsMediaPlayerEx::GetPlayInfoText() const {
    QString text = u"再生中"_s;
    // The two bitrates are in bits per second: 1200000 and 128000 show as 1328 K. The fps part
    // appears only when the container reports a rate, and shows the estimated rate over the
    // encoded one.
    const qint64 bitRate = qint64(PropertyDouble(mpv_, "video-bitrate")) +
                           qint64(PropertyDouble(mpv_, "audio-bitrate"));
    if (bitRate > 0) {
        text += u": "_s + QString::number(bitRate / 1000) + u" K ビット/秒"_s;
        const int encoded = int(PropertyDouble(mpv_, "container-fps"));
        if (encoded > 0)
            text += u" ("_s + QString::number(int(PropertyDouble(mpv_, "estimated-vf-fps"))) +
                    u" / "_s + QString::number(encoded) + u")"_s;
    }
    return text;
}

QImage TWindowsMediaPlayerEx::GrabVideoFrame() {
    // The cast is sound only because the constructor built the widget type that path_ names.
    if (path_ == TVideoRenderPath::OpenGL) return static_cast<GLVideo*>(video_)->grabFramebuffer();
    return static_cast<SoftwareVideo*>(video_)->Frame();
}

void TWindowsMediaPlayerEx::HookOwner() {
    if (hooked_ || !owner_) return;
    // An application-wide filter: presses in any widget pass through eventFilter.
    qApp->installEventFilter(this);
    hooked_ = true;
}

void TWindowsMediaPlayerEx::UnhookOwner() {
    if (!hooked_) return;
    qApp->removeEventFilter(this);
    hooked_ = false;
}

bool TWindowsMediaPlayerEx::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && owner_ && watched->isWidgetType()) {
        QWidget* top = static_cast<QWidget*>(watched)->window();
        // A press in any widget of the owner's window raises and activates that window when it is
        // not already active.
        if (top == owner_->window() && !top->isActiveWindow()) {
            top->raise();
            top->activateWindow();
        }
    }
    // Always false, so every event still reaches its target.
    return false;
}

QString TWindowsMediaPlayerEx::EngineProperty(const QString& name) const {
    return PropertyString(mpv_, name.toUtf8().constData());
}

bool TWindowsMediaPlayerEx::SetEngineProperty(const QString& name, const QString& value) {
    // False without an engine or when the engine rejects the name or the value.
    return mpv_ && mpv_set_property_string(mpv_, name.toUtf8().constData(),
                                           value.toUtf8().constData()) >= 0;
}

bool TWindowsMediaPlayerEx::Controls::isAvailable(const QString& name) const {
    const int s = p_->playState_;
    // Play is offered when there is something to play and nothing is playing yet, and also while
    // Paused or Buffering.
    if (name == u"Play")
        return (!p_->playlist_.isEmpty() || !p_->url_.isEmpty()) && s != wmppsPlaying;
    if (name == u"Pause") return s == wmppsPlaying;
    if (name == u"Stop") return s == wmppsPlaying || s == wmppsPaused || s == wmppsBuffering;
    if (name == u"Next") return p_->index_ + 1 < p_->playlist_.size();
    if (name == u"Previous") return p_->index_ > 0;
    // Seeking is offered only for a loaded entry that the engine reports as seekable.
    if (name == u"CurrentPosition") return p_->loaded_ && PropertyFlag(p_->mpv_, "seekable");
    return false;
}

void TWindowsMediaPlayerEx::Controls::play() {
    // Resuming a paused, loaded entry only clears pause; the playlist is not reloaded.
    if (p_->loaded_ && p_->paused_) {
        mpv_set_property_string(p_->mpv_, "pause", "no");
        return;
    }
    // While Playing or Buffering, play does nothing, so a slow open is not restarted.
    if (p_->playState_ == wmppsPlaying || p_->playState_ == wmppsBuffering) return;
    // A playlist that could not be fetched is asked for again.
    if (p_->playlist_.isEmpty() && !p_->url_.isEmpty())
        p_->SetURL(p_->url_);
    else
        p_->playPlaylist();
}

void TWindowsMediaPlayerEx::Controls::pause() {
    if (p_->loaded_) mpv_set_property_string(p_->mpv_, "pause", "yes");
}

void TWindowsMediaPlayerEx::Controls::stop() {
    // The generation rises first, so the events and fetch results of the stopped attempt are
    // dropped.
    ++p_->generation_;
    p_->endFetch();
    p_->command({"stop"});
    p_->loaded_ = p_->hasVideo_ = false;
    p_->setPlayState(wmppsStopped);
    p_->setStatus(u"停止"_s);
}

void TWindowsMediaPlayerEx::Controls::next() {
    if (!isAvailable(u"Next"_s)) return;
    // Each step starts its own opening clock.
    p_->sinceOpening_.start();
    p_->loadEntry(p_->index_ + 1);
}

void TWindowsMediaPlayerEx::Controls::previous() {
    if (!isAvailable(u"Previous"_s)) return;
    p_->sinceOpening_.start();
    p_->loadEntry(p_->index_ - 1);
}

double TWindowsMediaPlayerEx::Controls::currentPosition() const {
    return p_->loaded_ ? PropertyDouble(p_->mpv_, "time-pos") : 0;
}

void TWindowsMediaPlayerEx::Controls::setCurrentPosition(double seconds) {
    if (!p_->loaded_) return;
    // Negative targets become 0; the seconds go to the engine as text with three decimals.
    const QByteArray to = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    p_->command({"seek", to.constData(), "absolute"});
}

QString TWindowsMediaPlayerEx::Controls::currentPositionString() const {
    return FormatSeconds(currentPosition());
}

int TWindowsMediaPlayerEx::Settings::volume() const {
    // Falls back to 100 when the volume cannot be read.
    return int(std::lround(PropertyDouble(p_->mpv_, "volume", 100)));
}

void TWindowsMediaPlayerEx::Settings::setVolume(int v) {
    // Values outside 0 to 100 are clamped.
    double d = std::clamp(v, 0, 100);
    if (p_->mpv_) mpv_set_property(p_->mpv_, "volume", MPV_FORMAT_DOUBLE, &d);
}

bool TWindowsMediaPlayerEx::Settings::mute() const {
    return PropertyFlag(p_->mpv_, "mute");
}

void TWindowsMediaPlayerEx::Settings::setMute(bool on) {
    int f = on;
    if (p_->mpv_) mpv_set_property(p_->mpv_, "mute", MPV_FORMAT_FLAG, &f);
}

int TWindowsMediaPlayerEx::Settings::balance() const {
    return p_->balance_;
}

void TWindowsMediaPlayerEx::Settings::setBalance(int b) {
    // The balance is clamped to -100..100. A value of -50 sets the filter to
    // "lavfi=[stereotools=balance_out=-0.50]". Zero sets an empty filter list; any other value
    // replaces the engine's audio filter list as a whole.
    p_->balance_ = std::clamp(b, -100, 100);
    const QByteArray filter =
        p_->balance_ == 0
            ? QByteArray()
            : "lavfi=[stereotools=balance_out=" + QByteArray::number(p_->balance_ / 100.0, 'f', 2) +
                  "]";
    if (p_->mpv_) mpv_set_property_string(p_->mpv_, "af", filter.constData());
}

bool TWindowsMediaPlayerEx::Settings::isAvailable(const QString& name) const {
    // Only the mode calls are offered; any other name gives false.
    return name == u"setMode" || name == u"getMode";
}

void TWindowsMediaPlayerEx::Settings::setMode(const QString& mode, bool on) {
    // Mode names other than loop and shuffle are ignored; each flag is read by endOfEntry.
    if (mode == u"loop") p_->loop_ = on;
    if (mode == u"shuffle") p_->shuffle_ = on;
}

bool TWindowsMediaPlayerEx::Settings::getMode(const QString& mode) const {
    if (mode == u"loop") return p_->loop_;
    if (mode == u"shuffle") return p_->shuffle_;
    return false;
}
