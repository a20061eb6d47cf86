// The band layout of the cool bar, free of widgets: the bands in their
// order, the rows their breaks make, each band's width, gripper and chevron,
// and what saving, restoring, maximising and dragging do to them.
#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

// Band styles, as the band-info updates carry them.
enum BandStyle : unsigned {
    bsBreak = 0x0001,          // the band starts a new row
    bsGripperAlways = 0x0080,  // a gripper, also for a lone band
    bsNoGripper = 0x0100,      // no gripper: the band cannot be moved
    bsUseChevron = 0x0200,     // a chevron when the child is cut off
};

struct Band {
    int ID = 0;
    unsigned Style = 0;
    int MinWidth = 0;  // of the child
    int MinHeight = 0;
    int Width = 0;       // of the band, gripper included
    int IdealWidth = 0;  // of the child; beyond it the chevron shows
    bool Visible = true;

    bool Break() const { return Style & bsBreak; }
    bool HasGripper() const { return !(Style & bsNoGripper); }
};

// One band as laid out on the bar.
struct BandPlace {
    int Row = 0;
    QRect Bounds;   // the whole band
    QRect Gripper;  // empty without one
    QRect Child;    // where the child shows
    QRect Chevron;  // empty when the child fits
};

// What the layout keeps of a band across runs.
struct BandRecord {
    int ID = -1;
    int Width = -1;
    bool Break = false;

    bool operator==(const BandRecord&) const = default;
};

// A tool button as the chevron sees it.
struct ButtonMetric {
    int Width = 0;
    bool Visible = true;
};

// The sum of the widths of the visible buttons.
int ToolBarWidth(const std::vector<ButtonMetric>& buttons);
// The buttons the chevron lists for a bar of that width: none when all fit;
// else each visible button whose right end is not inside the bar (one that
// ends exactly at the edge counts as cut off).
std::vector<int> ChevronButtons(const std::vector<ButtonMetric>& buttons, int barWidth);

class BandLayout {
public:
    static constexpr int kGripperWidth = 10;
    static constexpr int kChevronWidth = 14;
    static constexpr int kRowPadding = 2;  // above and below the child

    void Add(const Band& band) { bands_.push_back(band); }
    int Count() const { return static_cast<int>(bands_.size()); }
    const Band& At(int position) const { return bands_.at(position); }
    Band& At(int position) { return bands_.at(position); }
    // -1 when no band has that ID.
    int PositionOfID(int id) const;
    // The position of the visible band with that index among the visible
    // bands, -1 when there is none.
    int PositionOfVisible(int visibleIndex) const;

    // 0: unknown (before the first show); widths are then not bound by it.
    int BarWidth() const { return barWidth_; }
    // A resize: the bands keep the widths they were given.
    void SetBarWidth(int width) { barWidth_ = width; }

    void Move(int from, int to);
    // Clamped to the band's minimum and the bar's width.
    void SetWidth(int position, int width);
    int ClampWidth(int position, int width) const;

    std::vector<BandRecord> Save(int count) const;
    // Each record moves the band of its ID to the record's position and
    // gives it the record's width and break; a record whose ID is no band's
    // (as on a first start) changes nothing.
    void Restore(const std::vector<BandRecord>& records);

    // Where every band shows; hidden bands get empty places.
    std::vector<BandPlace> Places() const;
    int Height() const;
    // The position of the band whose gripper holds the point, -1 for none.
    int GripperAt(QPoint point) const;
    int BandAt(QPoint point) const;

    // A double click on a band: it takes its row, the others of the row
    // shrink to their minimum.
    void Maximize(int position);
    // Drags the band by its gripper so that its left edge follows the
    // point, offset by where the gripper was grabbed: within its row the
    // band before it gives or takes the width; above or below the bar a new
    // row is made; over another row the band joins it. Returns the band's
    // new position.
    int DragTo(int position, QPoint point, int grabX);

private:
    int minTotal(const Band& band) const;
    std::vector<std::vector<int>> rows() const;  // visible and hidden alike
    void setRows(const std::vector<std::vector<int>>& rows);

    std::vector<Band> bands_;
    int barWidth_ = 0;
};
