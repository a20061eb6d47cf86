// The cool bar: tool bars in bands, the bands in rows; a band shows a
// gripper to drag it by unless it is fixed, and a chevron once its tool bar
// is cut off. Band-info updates pass the owner's events first, so the owner
// may change what they set.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "browser/BandLayout.h"

class TGikoCoolBar : public QWidget {
    Q_OBJECT
public:
    // One band-info update: the fields its mask names.
    struct BandInfo {
        enum : unsigned {
            mStyle = 0x0001,
            mChild = 0x0010,
            mChildSize = 0x0020,  // MinWidth and MinHeight
            mSize = 0x0040,       // Width
            mID = 0x0100,
            mIdealSize = 0x0200,
        };
        unsigned Mask = 0;
        unsigned Style = 0;
        QWidget* Child = nullptr;
        int MinWidth = 0;
        int MinHeight = 0;
        int Width = 0;
        int ID = 0;
        int IdealWidth = 0;
    };
    struct ChevronInfo {
        int Band = 0;   // the band's index among the visible bands
        QRect Chevron;  // in the bar's coordinates
    };
    using TInsertBandEvent = std::function<void(TGikoCoolBar*, BandInfo&)>;
    using TBandInfoEvent = std::function<void(TGikoCoolBar*, BandInfo&)>;
    using TChevronClickEvent = std::function<void(TGikoCoolBar*, const ChevronInfo&)>;

    explicit TGikoCoolBar(QWidget* parent = nullptr);

    TInsertBandEvent OnInsertBand;
    TBandInfoEvent OnBandInfo;
    TChevronClickEvent OnChevronClick;
    // A double click on a band gives it its whole row.
    bool BandMaximize = true;
    // The menu of a right click on the bar or its tool bars.
    QPointer<QMenu> PopupMenu;

    // Adds a band at the end with the info's child, sizes, style and ID
    // (without an ID, the next free one). Returns its position.
    int InsertBand(BandInfo info);
    void SetBandInfo(int position, BandInfo info);
    BandInfo GetBandInfo(int position) const;
    int BandCount() const { return layout_.Count(); }
    // The position of the band holding the child, -1 for none.
    int PositionOfChild(const QWidget* child) const;
    QWidget* BandChild(int position) const;

    // Direct access to the layout; call Relayout after changing it.
    BandLayout& Layout() { return layout_; }
    const BandLayout& Layout() const { return layout_; }
    void Relayout();
    // Between the two, changes are laid out once, at the end.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Slot {
        QWidget* clip = nullptr;  // cuts the child at the band's edge
        QWidget* child = nullptr;
    };
    int chevronAt(QPoint point) const;

    BandLayout layout_;
    std::map<int, Slot> slots_;  // by band ID
    int updating_ = 0;
    int dragging_ = -1;  // the position of the band being dragged
    int grabX_ = 0;
    int hotChevron_ = -1;
};
