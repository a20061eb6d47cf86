#include "util/uLibForms.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

struct TDragState {
    int X = 0;
    int Y = 0;
    bool Armed = false;
};

TDragState& DragState() {
    static TDragState state;
    return state;
}

// Follows the mouse with the window (a move, or a resize by the given edges)
// until a button is released; for window managers that refuse to do it.
class TMouseFollower : public QObject {
public:
    TMouseFollower(QWidget* window, Qt::Edges edges)
        : window_(window),
          edges_(edges),
          startCursor_(QCursor::pos()),
          startPos_(window->pos()),
          startGeometry_(window->geometry()) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (!window_) {
            deleteLater();
            return false;
        }
        if (event->type() == QEvent::MouseMove) {
            const auto* me = static_cast<QMouseEvent*>(event);
            Follow(me->globalPosition().toPoint() - startCursor_);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(obj, event);
    }

private:
    void Follow(QPoint delta) {
        if (!edges_) {
            window_->move(startPos_ + delta);
            return;
        }
        QRect r = startGeometry_;
        const QSize min = window_->minimumSizeHint().expandedTo(window_->minimumSize());
        if (edges_ & Qt::LeftEdge)
            r.setLeft(std::min(r.left() + delta.x(), r.right() - min.width()));
        if (edges_ & Qt::RightEdge)
            r.setRight(std::max(r.right() + delta.x(), r.left() + min.width()));
        if (edges_ & Qt::TopEdge)
            r.setTop(std::min(r.top() + delta.y(), r.bottom() - min.height()));
        if (edges_ & Qt::BottomEdge)
            r.setBottom(std::max(r.bottom() + delta.y(), r.top() + min.height()));
        window_->setGeometry(r);
    }

    QPointer<QWidget> window_;
    Qt::Edges edges_;
    QPoint startCursor_;
    QPoint startPos_;
    QRect startGeometry_;
};

class TWidgetDragWindow : public TDragMoveWindow {
public:
    explicit TWidgetDragWindow(QWidget* window) : window_(window) {}
    bool IsMaximized() const override { return window_->isMaximized(); }
    void ReleaseMouse() override {
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    }
    bool StartSystemMove() override {
        QWindow* handle = window_->windowHandle();
        return handle && handle->startSystemMove();
    }
    void StartManualMove() override { new TMouseFollower(window_, {}); }

private:
    QWidget* window_;
};

// The frame wanted for one top-level window, kept as its child; while the
// caption is hidden and the sizing frame wanted, it resizes by the edges.
class TFrameState : public QObject {
public:
    static constexpr const char* Name = "zelkFrameState";

    explicit TFrameState(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QString::fromLatin1(Name));
    }
    ~TFrameState() override { SetEdgeCursor(false); }

    static TFrameState* Of(QWidget* window) {
        auto* s =
            window->findChild<TFrameState*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly);
        return s ? s : new TFrameState(window);
    }

    bool CaptionVisible = true;
    bool SizeFrameVisible = true;

    void Apply() {
        const bool frameless = !CaptionVisible || !SizeFrameVisible;
        if (window_->windowFlags().testFlag(Qt::FramelessWindowHint) != frameless) {
            const bool visible = window_->isVisible();
            const QRect geometry = window_->geometry();
            const Qt::WindowStates state = window_->windowState();
            window_->setWindowFlag(Qt::FramelessWindowHint, frameless);
            window_->setGeometry(geometry);
            if (visible) {
                window_->setWindowState(state);
                window_->show();
            }
        }
        const bool edges = frameless && SizeFrameVisible;
        if (edges != edgeResizing_) {
            edgeResizing_ = edges;
            if (edges) {
                qApp->installEventFilter(this);
            } else {
                qApp->removeEventFilter(this);
                SetEdgeCursor(false);
            }
        }
    }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::MouseMove) ||
            !obj->isWidgetType() || static_cast<QWidget*>(obj)->window() != window_ ||
            window_->isMaximized() || window_->isFullScreen())
            return false;
        const auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = window_->mapFromGlobal(me->globalPosition().toPoint());
        const Qt::Edges edges = WindowEdgesAt(p.x(), p.y(), window_->width(), window_->height());
        if (type == QEvent::MouseMove) {
            if (me->buttons() == Qt::NoButton) SetEdgeCursor(edges != Qt::Edges(), edges);
            return false;
        }
        if (!edges || me->button() != Qt::LeftButton) return false;
        QWindow* handle = window_->windowHandle();
        if (!handle || !handle->startSystemResize(edges)) new TMouseFollower(window_, edges);
        return true;
    }

private:
    void SetEdgeCursor(bool on, Qt::Edges edges = {}) {
        if (cursorSet_) QGuiApplication::restoreOverrideCursor();
        cursorSet_ = on;
        if (!on) return;
        Qt::CursorShape shape = Qt::SizeAllCursor;
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            const bool fall = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
            shape = fall ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
        } else {
            shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
        }
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }

    QWidget* window_;
    bool edgeResizing_ = false;
    bool cursorSet_ = false;
};

// No larger side than X11 gives a window.
constexpr qint64 kMaxWindowSide = 32767;

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

// A rectangle as half-open ranges, in a width that holds every sum.
struct TSpan {
    qint64 Left, Top, Right, Bottom;
    qint64 Width() const { return Right - Left; }
    qint64 Height() const { return Bottom - Top; }
};

TSpan SpanOf(const QRect& r) {
    return {r.left(), r.top(), qint64(r.left()) + r.width(), qint64(r.top()) + r.height()};
}

TSpan BoundsOf(const std::vector<TSpan>& spans) {
    TSpan b = spans.front();
    for (const TSpan& s : spans)
        b = {std::min(b.Left, s.Left), std::min(b.Top, s.Top), std::max(b.Right, s.Right),
             std::max(b.Bottom, s.Bottom)};
    return b;
}

// Screens touch where they share a piece of an edge, or overlap; a shared
// corner alone makes no surface a window could lie across.
bool Touch(const TSpan& a, const TSpan& b) {
    const qint64 gapX = std::max(a.Left, b.Left) - std::min(a.Right, b.Right);
    const qint64 gapY = std::max(a.Top, b.Top) - std::min(a.Bottom, b.Bottom);
    return (gapX <= 0 && gapY < 0) || (gapX < 0 && gapY <= 0);
}

// The screens grouped into surfaces of screens that touch, each in the order
// of its first screen.
std::vector<std::vector<TSpan>> Surfaces(const std::vector<TSpan>& areas) {
    std::vector<int> group(areas.size(), -1);
    int groups = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
        if (group[i] >= 0) continue;
        group[i] = groups;
        std::vector<size_t> todo{i};
        while (!todo.empty()) {
            const size_t at = todo.back();
            todo.pop_back();
            for (size_t j = 0; j < areas.size(); ++j)
                if (group[j] < 0 && Touch(areas[at], areas[j])) {
                    group[j] = groups;
                    todo.push_back(j);
                }
        }
        ++groups;
    }
    std::vector<std::vector<TSpan>> surfaces(static_cast<size_t>(groups));
    for (size_t i = 0; i < areas.size(); ++i)
        surfaces[size_t(group[i])].push_back(areas[i]);
    return surfaces;
}

// Whether the spans together cover all of r.
bool Covers(const std::vector<TSpan>& spans, const TSpan& r) {
    std::vector<qint64> xs{r.Left, r.Right};
    for (const TSpan& s : spans)
        for (const qint64 x : {s.Left, s.Right})
            if (x > r.Left && x < r.Right) xs.push_back(x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        std::vector<std::pair<qint64, qint64>> rows;
        for (const TSpan& s : spans)
            if (s.Left <= xs[i] && s.Right >= xs[i + 1]) rows.emplace_back(s.Top, s.Bottom);
        std::sort(rows.begin(), rows.end());
        qint64 reached = r.Top;
        for (const auto& [top, bottom] : rows) {
            if (top > reached) break;
            reached = std::max(reached, bottom);
        }
        if (reached < r.Bottom) return false;
    }
    return true;
}

// QRect works its last column and row out in int, from the corner plus the
// side: the corner is kept where that stays in range, and the sides end
// before the int's end.
QRect RectIn(qint64 x, qint64 y, qint64 w, qint64 h) {
    constexpr qint64 most = std::numeric_limits<int>::max();
    constexpr qint64 least = std::numeric_limits<int>::min() + 1;
    x = std::clamp(x, least, most);
    y = std::clamp(y, least, most);
    return QRect(int(x), int(y), int(std::clamp<qint64>(w, 0, most - x)),
                 int(std::clamp<qint64>(h, 0, most - y)));
}

QList<QRect> AvailableAreas() {
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas << s->availableGeometry();
    return areas;
}

QMargins FrameMarginsOf(const QWidget* wnd) {
    const QRect f = WindowFrameRect(wnd);
    const QRect g = wnd->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Gives the window the client area inside frame and, unless only sized,
// puts the frame's corner where frame has it.
void ApplyFrame(QWidget* wnd, const QRect& frame, const QMargins& m,
                const std::function<void(QSize)>& resize, bool move) {
    const QSize client(int(std::max<qint64>(qint64(frame.width()) - m.left() - m.right(), 1)),
                       int(std::max<qint64>(qint64(frame.height()) - m.top() - m.bottom(), 1)));
    if (wnd->size() != client) {
        if (resize)
            resize(client);
        else
            wnd->resize(client);
    }
    if (!move) return;
    // Until the window is framed its frame is not known, so the frame's
    // corner is asked for as such; the widget takes the place too, as the
    // show gives the window the widget's own. Framed, the client area's corner
    // is asked for: a window made while its position stood for the client
    // area's takes no frame's corner from then on.
    QWindow* handle = wnd->windowHandle();
    if (!handle || !handle->isExposed()) {
        wnd->move(frame.topLeft());
        if (handle) handle->setFramePosition(frame.topLeft());
    } else if (WindowFrameRect(wnd).topLeft() != frame.topLeft()) {
        wnd->setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), wnd->size()));
    }
}

bool Framed(const QWidget* wnd) {
    const QWindow* handle = wnd->windowHandle();
    return handle && handle->isExposed();
}

// The second fit of a kept place, once the window manager has framed the
// window and its frame is known. A place given is fitted again as given: the
// first fit may have put the client area's corner where the frame's belongs,
// and the frame's size was not known. Else the window is fitted where the
// window manager put it. A window framed maximised or minimised is fitted
// once the window manager has given it back its normal state and a size of
// that state: the widget's own state says normal as soon as it is asked for,
// while the window may still have the maximised size; the place and the size
// come one after the other, in either order; and the frame may still be the
// maximised one, so the fit is made again should the frame then change.
class TPlaceRefit : public QObject {
public:
    static constexpr const char* Name = "zelkPlaceRefit";

    TPlaceRefit(QWidget* window, std::optional<QPoint> pos, std::function<void(QSize)> resize)
        : QObject(window),
          window_(window),
          pos_(pos),
          size_(window->size()),
          resize_(std::move(resize)) {
        setObjectName(QString::fromLatin1(Name));
        window->installEventFilter(this);
        Attach();
    }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool geometry =
            (obj == window_ && (type == QEvent::Move || type == QEvent::Resize)) ||
            (obj == handle_ && type == QEvent::Expose);
        // What the window manager reports; the widget's own state is what
        // was asked for.
        const bool reported =
            obj == handle_ && type == QEvent::WindowStateChange && event->spontaneous();
        if (obj == window_ && type == QEvent::Show) {
            Attach();
        } else if (step_ == Step::Unframed && obj == handle_ && type == QEvent::Expose &&
                   handle_->isExposed()) {
            if (handle_->windowStates() & kNotNormal) {
                step_ = Step::Other;
            } else {
                Fit(window_->size());
                Finish();
            }
        } else if (step_ != Step::Unframed && step_ != Step::Done && reported) {
            step_ = (handle_->windowStates() & kNotNormal) ? Step::Other : Step::Restored;
            if (step_ == Step::Restored) Post();
        } else if (step_ == Step::Other && geometry && Spans(true)) {
            otherSize_ = window_->size();
            otherMargins_ = FrameMarginsOf(window_);
        } else if ((step_ == Step::Restored || step_ == Step::Fitted) && geometry) {
            Post();
        }
        return false;
    }

private:
    enum class Step { Unframed, Other, Restored, Fitted, Done };

    void Attach() {
        QWindow* handle = window_->windowHandle();
        if (!handle || handle == handle_) return;
        if (handle_) handle_->removeEventFilter(this);
        handle_ = handle;
        handle->installEventFilter(this);
    }

    // Whether the frame reaches across its screen's available area: both
    // ways, where the window manager puts a maximised or full-screen window.
    bool Spans(bool both) const {
        const QScreen* s = window_->screen();
        if (!s) return false;
        const QSize frame = WindowFrameRect(window_).size();
        const QSize area = s->availableGeometry().size();
        const bool wide = frame.width() >= area.width(), high = frame.height() >= area.height();
        return both ? wide && high : wide || high;
    }

    // Once the events of this turn are in.
    void Post() {
        if (posted_) return;
        posted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                posted_ = false;
                if (window_->windowState() & kNotNormal) return;
                if (step_ == Step::Restored && window_->size() != otherSize_) {
                    // A size the window manager gives back that reaches across
                    // the screen is one it made up from the maximised
                    // window's: the size the window was placed with is kept.
                    fitted_ = Spans(false) ? size_ : window_->size();
                    Fit(fitted_);
                    // The frame is that of the other state still, or of both.
                    step_ = margins_ == otherMargins_ ? Step::Fitted : Step::Done;
                    if (step_ == Step::Done) Finish();
                } else if (step_ == Step::Fitted) {
                    if (FrameMarginsOf(window_) != margins_) Fit(fitted_);
                    Finish();
                }
            },
            Qt::QueuedConnection);
    }

    void Fit(QSize size) {
        margins_ = FrameMarginsOf(window_);
        ApplyFrame(window_,
                   FitFrameToScreens(pos_.value_or(WindowFrameRect(window_).topLeft()), size,
                                     margins_, AvailableAreas()),
                   margins_, resize_, true);
    }

    void Finish() {
        window_->removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
        step_ = Step::Done;
        deleteLater();
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    std::optional<QPoint> pos_;
    QSize size_;
    std::function<void(QSize)> resize_;
    Step step_ = Step::Unframed;
    // The size and the frame the window last had filling its screen in the
    // other state.
    QSize otherSize_;
    QMargins otherMargins_;
    // What the last fit was made with.
    QSize fitted_;
    QMargins margins_;
    bool posted_ = false;
};

// The window's place in its normal state as last seen: the frame's corner and
// the client area's size. While the window is maximised or minimised the
// window manager keeps that place for it, and the widget's own normal
// geometry is the client area's, or lost once a maximised window is minimised.
class TNormalPlace : public QObject {
public:
    static constexpr const char* Name = "zelkNormalPlace";

    explicit TNormalPlace(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QString::fromLatin1(Name));
        window->installEventFilter(this);
    }

    static TNormalPlace* Of(const QWidget* window) {
        return window->findChild<TNormalPlace*>(QString::fromLatin1(Name),
                                                Qt::FindDirectChildrenOnly);
    }

    std::optional<QRect> Place;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The window manager gives the state before the geometry, both ways.
        if (obj == window_ && (type == QEvent::Move || type == QEvent::Resize) &&
            window_->isVisible() && Framed(window_) && !(window_->windowState() & kNotNormal))
            Place = QRect(WindowFrameRect(window_).topLeft(), window_->size());
        return false;
    }

private:
    QWidget* window_;
};

quint32 ReadLe32(const char* p) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

TGetRawInputData& RawInputSource() {
    static TGetRawInputData source;
    return source;
}

}  // namespace

void WindowDragStart(Qt::MouseButton, int X, int Y) {
    DragState() = {X, Y, true};
}

void WindowDragMove(TDragMoveWindow& Wnd, bool Suppress, int X, int Y) {
    TDragState& s = DragState();
    if (Wnd.IsMaximized()) {
        s.Armed = false;
        return;
    }
    if (Suppress || (X == s.X && Y == s.Y) || !s.Armed) return;
    s.Armed = false;
    Wnd.ReleaseMouse();
    if (!Wnd.StartSystemMove()) Wnd.StartManualMove();
}

void WindowDragMove(QWidget* Wnd, bool Suppress, int X, int Y) {
    if (!Wnd) return;
    TWidgetDragWindow window(Wnd->window());
    WindowDragMove(window, Suppress, X, Y);
}

void WindowDragEnd() {
    DragState().Armed = false;
}

bool WindowDragArmed() {
    return DragState().Armed;
}

void SetWindowCaptionVisible(QWidget* Wnd, bool Visible) {
    if (!Wnd) return;
    TFrameState* s = TFrameState::Of(Wnd->window());
    s->CaptionVisible = Visible;
    s->Apply();
}

void SetWindowSizeFrameVisible(QWidget* Wnd, bool Visible) {
    if (!Wnd) return;
    TFrameState* s = TFrameState::Of(Wnd->window());
    s->SizeFrameVisible = Visible;
    s->Apply();
}

bool WindowCaptionVisible(const QWidget* Wnd) {
    return !Wnd->window()->windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool WindowSizeFrameVisible(const QWidget* Wnd) {
    const auto* s = Wnd->window()->findChild<TFrameState*>(QString::fromLatin1(TFrameState::Name),
                                                           Qt::FindDirectChildrenOnly);
    return s ? s->SizeFrameVisible : true;
}

Qt::Edges WindowEdgesAt(int X, int Y, int Width, int Height) {
    Qt::Edges edges;
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return edges;
    if (X < WindowResizeBorder) edges |= Qt::LeftEdge;
    if (X >= Width - WindowResizeBorder) edges |= Qt::RightEdge;
    if (Y < WindowResizeBorder) edges |= Qt::TopEdge;
    if (Y >= Height - WindowResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

QRect FitFrameToScreens(QPoint Pos, QSize ClientSize, const QMargins& Frame,
                        const QList<QRect>& Areas) {
    const qint64 w =
        std::max<qint64>(qint64(std::max(ClientSize.width(), 0)) + Frame.left() + Frame.right(), 0);
    const qint64 h = std::max<qint64>(
        qint64(std::max(ClientSize.height(), 0)) + Frame.top() + Frame.bottom(), 0);
    // Without a frame the top row stands for the title bar.
    const qint64 title = std::max(Frame.top(), 1);
    std::vector<TSpan> areas;
    for (const QRect& a : Areas)
        if (!a.isEmpty()) areas.push_back(SpanOf(a));
    const std::vector<std::vector<TSpan>> surfaces = Surfaces(areas);
    const qint64 px = Pos.x();
    const qint64 py = Pos.y();
    const auto titleBarOn = [&](qint64 x, qint64 y, qint64 fw, qint64 fh,
                                const std::vector<TSpan>& on) {
        return Covers(on, {x, y, x + std::max<qint64>(fw, 1),
                           y + std::clamp<qint64>(title, 1, std::max<qint64>(fh, 1))});
    };
    // Kept as it is while its title bar lies wholly on the screens; no larger
    // than the surface it lies on.
    for (const std::vector<TSpan>& surface : surfaces) {
        const TSpan box = BoundsOf(surface);
        const qint64 fw = std::min(w, box.Width());
        const qint64 fh = std::min(h, box.Height());
        if (titleBarOn(px, py, fw, fh, surface)) return RectIn(px, py, fw, fh);
    }
    // Else the least move that puts the frame on a surface with its title bar
    // on the screens, or wholly on one screen.
    std::optional<QRect> best;
    double bestDistance = 0;
    const auto consider = [&](qint64 x, qint64 y, qint64 fw, qint64 fh) {
        const double dx = double(x - px);
        const double dy = double(y - py);
        if (!best || dx * dx + dy * dy < bestDistance) {
            best = RectIn(x, y, fw, fh);
            bestDistance = dx * dx + dy * dy;
        }
    };
    for (const std::vector<TSpan>& surface : surfaces) {
        const TSpan box = BoundsOf(surface);
        const qint64 fw = std::min(w, box.Width());
        const qint64 fh = std::min(h, box.Height());
        const qint64 x = std::clamp(px, box.Left, box.Right - fw);
        const qint64 y = std::clamp(py, box.Top, box.Bottom - fh);
        if (titleBarOn(x, y, fw, fh, surface)) consider(x, y, fw, fh);
    }
    for (const TSpan& a : areas) {
        const qint64 fw = std::min(w, a.Width());
        const qint64 fh = std::min(h, a.Height());
        consider(std::clamp(px, a.Left, a.Right - fw), std::clamp(py, a.Top, a.Bottom - fh), fw,
                 fh);
    }
    if (best) return *best;
    // No screens: the place as kept, moved back only as far as its sides
    // need to end within reach.
    constexpr qint64 most = std::numeric_limits<int>::max();
    const qint64 fw = std::min(w, kMaxWindowSide);
    const qint64 fh = std::min(h, kMaxWindowSide);
    return RectIn(std::min(px, most - fw), std::min(py, most - fh), fw, fh);
}

QRect WindowFrameRect(const QWidget* Wnd) {
    if (Wnd->windowFlags().testFlag(Qt::FramelessWindowHint)) return Wnd->geometry();
    const QWindow* handle = Wnd->windowHandle();
    return handle ? Wnd->geometry().marginsAdded(handle->frameMargins()) : Wnd->frameGeometry();
}

void PlaceWindowOnScreens(QWidget* Wnd, std::optional<QPoint> Pos, QSize ClientSize,
                          std::function<void(QSize)> Resize) {
    if (!Wnd) return;
    const QMargins m = FrameMarginsOf(Wnd);
    TNormalPlace* normal = TNormalPlace::Of(Wnd);
    if (!normal) normal = new TNormalPlace(Wnd);
    if (Pos) {
        const QRect frame = FitFrameToScreens(*Pos, ClientSize, m, AvailableAreas());
        ApplyFrame(Wnd, frame, m, Resize, true);
        normal->Place = QRect(frame.topLeft(), Wnd->size());
    } else if (const QScreen* s = Wnd->screen()) {
        // Where the window manager will put it is not known: only the size
        // is fitted, to the screen it comes up on.
        const QRect a = s->availableGeometry();
        ApplyFrame(Wnd, FitFrameToScreens(a.topLeft(), ClientSize, m, {a}), m, Resize, false);
    }
    delete Wnd->findChild<TPlaceRefit*>(QString::fromLatin1(TPlaceRefit::Name),
                                        Qt::FindDirectChildrenOnly);
    new TPlaceRefit(Wnd, Pos, std::move(Resize));
}

std::optional<QRect> KeptWindowPlace(const QWidget* Wnd) {
    const TNormalPlace* normal = Wnd ? TNormalPlace::Of(Wnd) : nullptr;
    return normal ? normal->Place : std::nullopt;
}

namespace {

// The image writer's format for a snapshot type; empty for none.
QByteArray BitmapFormat(const QString& Ext) {
    const QString ext = Ext.toLower();
    if (ext == QLatin1String("bmp")) return "bmp";
    if (ext == QLatin1String("jpg")) return "jpeg";
    if (ext == QLatin1String("png")) return "png";
    return {};
}

}  // namespace

bool CanSaveBitmapAs(const QString& Ext) {
    return !BitmapFormat(Ext).isEmpty();
}

std::optional<QString> SaveBitmapToFile(const QImage& Bitmap, const QString& Ext,
                                        const QString& FileName) {
    const QByteArray format = BitmapFormat(Ext);
    if (format.isEmpty()) return std::nullopt;

    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (format == "jpeg") {
            writer.setQuality(100);
            writer.setProgressiveScanWrite(false);
        }
        if (!writer.write(Bitmap)) return writer.errorString();
    }
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(encoded) != encoded.size() || !file.commit()) return file.errorString();
    return std::nullopt;
}

void SetRawInputDataSource(TGetRawInputData Source) {
    RawInputSource() = std::move(Source);
}

int GetRawInputData(quintptr hRawInput, std::uint32_t uiCommand, void* pData,
                    std::uint32_t* pcbSize, std::uint32_t cbSizeHeader) {
    const TGetRawInputData& source = RawInputSource();
    if (!source) throw ERawInputError("GetRawInputDataがロードできませんでした");
    return source(hRawInput, uiCommand, pData, pcbSize, cbSizeHeader);
}

std::vector<std::int32_t> ReadRawInputHidValues(quintptr hRawInput) {
    std::uint32_t size = 0;
    if (GetRawInputData(hRawInput, RID_INPUT, nullptr, &size, RawInputHeaderSize) != 0 || size == 0)
        return {};
    QByteArray record(static_cast<qsizetype>(size), '\0');
    const int got = GetRawInputData(hRawInput, RID_INPUT, record.data(), &size, RawInputHeaderSize);
    if (got < 0) return {};
    record.truncate(std::min<qsizetype>(got, record.size()));
    return DecodeRawInputHid(record);
}

std::vector<std::int32_t> DecodeRawInputHid(const QByteArray& Record) {
    constexpr qsizetype hidHeader = RawInputHeaderSize + 8;
    if (Record.size() < hidHeader || ReadLe32(Record.constData()) != RIM_TYPEHID) return {};
    const quint32 sizeHid = ReadLe32(Record.constData() + RawInputHeaderSize);
    const quint32 count = ReadLe32(Record.constData() + RawInputHeaderSize + 4);
    const auto present = static_cast<quint64>(Record.size() - hidHeader);
    // A count beyond the bytes present is clamped to them.
    quint64 reports = std::min<quint64>(count, 16);
    if (sizeHid > 0) reports = std::min<quint64>(reports, present / sizeHid);
    std::vector<std::int32_t> values;
    values.reserve(reports);
    const char* p = Record.constData() + hidHeader;
    for (quint64 r = 0; r < reports; ++r) {
        quint32 v = 0;
        for (quint32 i = 0; i < sizeHid; ++i, ++p)
            v = (v << 8) | static_cast<unsigned char>(*p);
        values.push_back(static_cast<std::int32_t>(v));
    }
    return values;
}
