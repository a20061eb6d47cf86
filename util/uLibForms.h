// Window helpers: moving a window by dragging its client area, hiding its
// caption and sizing frame, bringing a kept window place onto today's
// screens, saving an image as BMP, JPEG or PNG, and the reader of raw HID
// input reports that the key-command manager serves.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <qnamespace.h>

class QImage;
class QWidget;

// What the drag functions need of a window; the QWidget overloads wrap a
// top-level widget in one of these.
class TDragMoveWindow {
public:
    virtual ~TDragMoveWindow() = default;
    virtual bool IsMaximized() const = 0;
    virtual void ReleaseMouse() = 0;
    // Hands the move to the window manager; false when it refuses.
    virtual bool StartSystemMove() = 0;
    // Moves the window with the mouse until the button is released.
    virtual void StartManualMove() = 0;
};

// The press point and the armed flag are one set for the whole program, so a
// press on one window and a move on another move the window given to the move.
void WindowDragStart(Qt::MouseButton Button, int X, int Y);
void WindowDragMove(TDragMoveWindow& Wnd, bool Suppress, int X, int Y);
void WindowDragMove(QWidget* Wnd, bool Suppress, int X, int Y);
void WindowDragEnd();
bool WindowDragArmed();

// X11 window managers offer no sizing frame without a caption, so a window
// whose caption is hidden becomes frameless and resizes by its own edges while
// its sizing frame is meant to be visible. A hidden sizing frame takes the
// caption with it, as the border belongs to both.
void SetWindowCaptionVisible(QWidget* Wnd, bool Visible);
void SetWindowSizeFrameVisible(QWidget* Wnd, bool Visible);
bool WindowCaptionVisible(const QWidget* Wnd);
bool WindowSizeFrameVisible(const QWidget* Wnd);
// Width of the band along a frameless window's edges that resizes it.
inline constexpr int WindowResizeBorder = 5;
// Which edges the point (in window coordinates) lies on for a window of
// the given size; none when it lies inside.
Qt::Edges WindowEdgesAt(int X, int Y, int Width, int Height);

// The frame's rectangle for a window kept with its frame's corner at Pos and
// a client area of ClientSize, on screens whose available areas are Areas;
// Frame is what the window manager's frame adds around the client area, its
// top the title bar. Screens that touch along an edge (or overlap) make one
// surface. While the title bar lies wholly on the screens the place is kept
// as it is, the window no larger than the bounding extent of the surface it
// lies on. Else the window moves the least distance that puts it within a
// surface's extent with its title bar on that surface's screens, or wholly on
// one screen. With no areas, the place as kept, each side at most 32767 and
// the frame within reach of int.
QRect FitFrameToScreens(QPoint Pos, QSize ClientSize, const QMargins& Frame,
                        const QList<QRect>& Areas);
// The frame of a top-level window as the window manager has it now; the
// widget's own copy may still hold the frame of before.
QRect WindowFrameRect(const QWidget* Wnd);
// Brings a top-level window that is about to be shown to a kept place, as
// FitFrameToScreens fits it to today's screens: its frame's corner at Pos
// (none: where the window manager puts it) and a client area of ClientSize.
// The frame is known only once the window manager has framed the window, so
// the place is fitted again then, once, with the window's size as it then is,
// unless the window is no longer in its normal state. Resize sets the client
// size; none: the widget's own.
void PlaceWindowOnScreens(QWidget* Wnd, std::optional<QPoint> Pos, QSize ClientSize,
                          std::function<void(QSize)> Resize = {});
// Where a window placed by PlaceWindowOnScreens is kept: its frame's corner
// and client area's size when it was last seen in its normal state, also
// while it is maximised or minimised now. None while that is not known.
std::optional<QRect> KeptWindowPlace(const QWidget* Wnd);

// Ext "bmp", "jpg" or "png" in any case; the file is created only once the
// image has been encoded, and written whole. Another Ext writes nothing and
// is no error. Returns the error text when the file cannot be written.
[[nodiscard]] std::optional<QString> SaveBitmapToFile(const QImage& Bitmap, const QString& Ext,
                                                      const QString& FileName);
// Whether SaveBitmapToFile writes a file for Ext.
bool CanSaveBitmapAs(const QString& Ext);

// Raw input. Linux delivers no raw-input messages to a window, so the system
// call is a function that the program may install; without one the entry
// counts as missing and the call raises, as on a system lacking it.
class ERawInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr std::uint32_t RID_INPUT = 0x10000003;
inline constexpr std::uint32_t RIM_TYPEHID = 2;
// Header of a record: type, size, device, wParam (4 bytes each).
inline constexpr std::uint32_t RawInputHeaderSize = 16;

// pData null: *pcbSize receives the record's size and the result is 0.
// Else at most *pcbSize bytes are copied and their count returned; -1 on failure.
using TGetRawInputData = std::function<int(quintptr hRawInput, std::uint32_t uiCommand, void* pData,
                                           std::uint32_t* pcbSize, std::uint32_t cbSizeHeader)>;
void SetRawInputDataSource(TGetRawInputData Source);
int GetRawInputData(quintptr hRawInput, std::uint32_t uiCommand, void* pData,
                    std::uint32_t* pcbSize, std::uint32_t cbSizeHeader);

// Reads the record behind hRawInput and folds each HID report into one value
// (first byte most significant, low 32 bits kept); at most the first 16
// reports, and no more than the bytes present. Empty when there is no record,
// the read fails or the record is no HID input; loader errors pass on.
std::vector<std::int32_t> ReadRawInputHidValues(quintptr hRawInput);
// The same folding over a record already in memory.
std::vector<std::int32_t> DecodeRawInputHid(const QByteArray& Record);
