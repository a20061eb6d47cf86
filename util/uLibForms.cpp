#include "util/uLibForms.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QWidget>
#include <QWindow>

#include <algorithm>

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

std::optional<QString> SaveBitmapToFile(const QImage& Bitmap, const QString& Ext,
                                        const QString& FileName) {
    const QString ext = Ext.toLower();
    QByteArray format;
    if (ext == QLatin1String("bmp")) format = "bmp";
    if (ext == QLatin1String("jpg")) format = "jpeg";
    if (ext == QLatin1String("png")) format = "png";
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
