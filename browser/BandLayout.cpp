/*
 * Lays out the bands of a cool bar as plain data and works out where each band, gripper, child and
 * chevron shows. The order of bands_ is the only stored order; rows are not kept but derived each
 * time from the break flags, and rows() and setRows() convert between the flat order and row
 * groups. Places() does the real layout, and Height(), GripperAt(), BandAt(), Maximize() and
 * DragTo() all recompute it from scratch, so each call sees the current widths and barWidth_.
 * Widths pass through ClampWidth whenever they are stored or laid out.
 */
#include "browser/BandLayout.h"

#include <algorithm>
#include <climits>

int ToolBarWidth(const std::vector<ButtonMetric>& buttons) {
    int sum = 0;
    for (const ButtonMetric& b : buttons)
        if (b.Visible) sum += b.Width;
    return sum;
}

std::vector<int> ChevronButtons(const std::vector<ButtonMetric>& buttons, int barWidth) {
    std::vector<int> out;
    // When the visible buttons fit, nothing goes to the chevron: widths 30 and 40 on a bar of 70
    // give an empty list.
    if (barWidth >= ToolBarWidth(buttons)) return out;
    int running = 0;
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        if (!buttons[i].Visible) continue;
        running += buttons[i].Width;
        // Example: widths 30, 40, 20 on a bar of 60; running 30 is inside, then 70 and 90 reach
        // past 60, so buttons 1 and 2 are listed. Once running reaches the width, every later
        // visible button is listed too.
        if (running >= barWidth) out.push_back(i);
    }
    return out;
}

int BandLayout::PositionOfID(int id) const {
    for (int i = 0; i < Count(); ++i)
        if (bands_[i].ID == id) return i;
    return -1;
}

int BandLayout::PositionOfVisible(int visibleIndex) const {
    int seen = 0;
    for (int i = 0; i < Count(); ++i) {
        if (!bands_[i].Visible) continue;
        // Only visible bands are counted, and the post-increment compares before counting, so
        // visibleIndex 0 is the first visible band.
        if (seen++ == visibleIndex) return i;
    }
    return -1;
}

void BandLayout::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
    // The band is copied before the erase, and the insert puts it at final index to: Move(0, 2) on
    // A, B, C gives B, C, A.
    Band b = bands_[from];
    bands_.erase(bands_.begin() + from);
    bands_.insert(bands_.begin() + to, b);
}

int BandLayout::minTotal(const Band& band) const {
    // A negative minimum counts as 0, so a band with a gripper never goes below 10.
    return (band.HasGripper() ? kGripperWidth : 0) + std::max(0, band.MinWidth);
}

int BandLayout::ClampWidth(int position, int width) const {
    const int lo = minTotal(bands_.at(position));
    // hi never drops below lo, which std::clamp requires; a band whose minimum exceeds the bar
    // keeps its minimum. With the bar width unknown there is no upper bound.
    const int hi = barWidth_ > 0 ? std::max(lo, barWidth_) : INT_MAX;
    return std::clamp(width, lo, hi);
}

void BandLayout::SetWidth(int position, int width) {
    bands_.at(position).Width = ClampWidth(position, width);
}

std::vector<BandRecord> BandLayout::Save(int count) const {
    // The result always has count records; those past the last band keep the defaults ID -1 and
    // Width -1.
    std::vector<BandRecord> out(count);
    for (int i = 0; i < count && i < Count(); ++i)
        out[i] = {bands_[i].ID, bands_[i].Width, bands_[i].Break()};
    return out;
}

void BandLayout::Restore(const std::vector<BandRecord>& records) {
    // Records are applied in order, so a band found further on is pulled forward to position i;
    // its width is clamped against the bar width as it is now.
    for (int i = 0; i < static_cast<int>(records.size()) && i < Count(); ++i) {
        const BandRecord& r = records[i];
        const int from = PositionOfID(r.ID);
        if (from < 0) continue;
        Move(from, i);
        Band& b = bands_[i];
        b.Style = r.Break ? b.Style | bsBreak : b.Style & ~bsBreak;
        b.Width = ClampWidth(i, r.Width);
    }
}

std::vector<std::vector<int>> BandLayout::rows() const {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < Count(); ++i) {
        // A row starts at the first band and at each band with the break flag; breaks on position
        // 2 of four bands give [0, 1] and [2, 3].
        if (out.empty() || bands_[i].Break()) out.emplace_back();
        out.back().push_back(i);
    }
    return out;
}

void BandLayout::setRows(const std::vector<std::vector<int>>& rows) {
    std::vector<Band> order;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            Band b = bands_[rows[r][k]];
            // The break is set only on the first band of each row after the first and cleared
            // elsewhere, so rows() rebuilds the same grouping. Positions not listed in rows are
            // dropped from bands_.
            const bool brk = k == 0 && r > 0;
            b.Style = brk ? b.Style | bsBreak : b.Style & ~bsBreak;
            order.push_back(b);
        }
    bands_ = std::move(order);
}

std::vector<BandPlace> BandLayout::Places() const {
    // Hidden bands keep a default place: empty rects and Row 0.
    std::vector<BandPlace> out(Count());
    int y = 0;
    int rowIndex = 0;
    for (const std::vector<int>& row : rows()) {
        std::vector<int> shown;
        int height = 0;
        for (int p : row)
            if (bands_[p].Visible) {
                shown.push_back(p);
                height = std::max(height, bands_[p].MinHeight);
            }
        // A row with only hidden bands takes no height and no row index.
        if (shown.empty()) continue;
        height += 2 * kRowPadding;

        std::vector<int> widths;
        int total = 0;
        for (int p : shown) {
            widths.push_back(ClampWidth(p, bands_[p].Width));
            total += widths.back();
        }
        if (barWidth_ > 0) {
            // The last band takes what is left; too wide a row shrinks from
            // its right end down to the minimums.
            if (total < barWidth_) widths.back() += barWidth_ - total;
            for (int k = static_cast<int>(shown.size()) - 1; k >= 0 && total > barWidth_; --k) {
                // The cut is limited to how far this band lies above its minimum. Example: bar
                // 200, widths 120 and 130, minimums 60: the last band loses 50 and becomes 80.
                // When every band is at its minimum, the row stays wider than the bar.
                const int cut = std::min(total - barWidth_, widths[k] - minTotal(bands_[shown[k]]));
                widths[k] -= cut;
                total -= cut;
            }
        }

        int x = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Band& b = bands_[shown[k]];
            BandPlace& place = out[shown[k]];
            const int w = widths[k];
            const int header = b.HasGripper() ? kGripperWidth : 0;
            place.Row = rowIndex;
            place.Bounds = QRect(x, y, w, height);
            if (header) place.Gripper = QRect(x + 2, y + 2, header - 4, height - 4);
            int childWidth = w - header;
            // The chevron takes the band's right end when the child area is narrower than the
            // ideal width; the child loses that width, floored at 0 below.
            if ((b.Style & bsUseChevron) && childWidth < b.IdealWidth) {
                place.Chevron = QRect(x + w - kChevronWidth, y, kChevronWidth, height);
                childWidth -= kChevronWidth;
            }
            place.Child = QRect(x + header, y + kRowPadding, std::max(0, childWidth),
                                height - 2 * kRowPadding);
            x += w;
        }
        y += height;
        ++rowIndex;
    }
    return out;
}

int BandLayout::Height() const {
    int bottom = 0;
    for (const BandPlace& p : Places())
        bottom = std::max(bottom, p.Bounds.bottom() + 1);
    return bottom;
}

int BandLayout::GripperAt(QPoint point) const {
    const auto places = Places();
    // A hit needs a gripper and a point left of the child, that is, inside the header strip.
    for (int i = 0; i < Count(); ++i)
        if (bands_[i].Visible && !places[i].Gripper.isEmpty() && places[i].Bounds.contains(point) &&
            point.x() < places[i].Child.left())
            return i;
    return -1;
}

int BandLayout::BandAt(QPoint point) const {
    const auto places = Places();
    for (int i = 0; i < Count(); ++i)
        if (bands_[i].Visible && places[i].Bounds.contains(point)) return i;
    return -1;
}

void BandLayout::Maximize(int position) {
    if (barWidth_ <= 0 || position < 0 || position >= Count()) return;
    const auto places = Places();
    int others = 0;
    for (int i = 0; i < Count(); ++i)
        if (i != position && bands_[i].Visible && places[i].Row == places[position].Row) {
            // The others in the row fall to their minimum; the band gets the rest, clamped so it
            // never goes below its own minimum. A row that is then too wide shrinks from the right
            // in Places().
            bands_[i].Width = minTotal(bands_[i]);
            others += bands_[i].Width;
        }
    SetWidth(position, barWidth_ - others);
}

int BandLayout::DragTo(int position, QPoint point, int grabX) {
    if (position < 0 || position >= Count()) return position;
    const auto places = Places();
    auto rs = rows();
    std::size_t from = 0;
    for (; from < rs.size(); ++from)
        if (std::find(rs[from].begin(), rs[from].end(), position) != rs[from].end()) break;
    // left is where the band's left edge is to land.
    const int left = point.x() - grabX;

    // The row under the point; above or below the bar a new one.
    std::ptrdiff_t target = -1;
    bool newRow = false;
    if (point.y() < 0) {
        target = 0;
        newRow = true;
    } else if (point.y() >= Height()) {
        target = static_cast<std::ptrdiff_t>(rs.size());
        newRow = true;
    } else {
        for (std::size_t r = 0; r < rs.size() && target < 0; ++r)
            for (int p : rs[r])
                if (bands_[p].Visible && point.y() >= places[p].Bounds.top() &&
                    point.y() <= places[p].Bounds.bottom()) {
                    target = static_cast<std::ptrdiff_t>(r);
                    break;
                }
        if (target < 0) return position;
    }
    // A lone band dragged off its row stays where it is.
    if (newRow && rs[from].size() == 1) return position;

    std::vector<int>& own = rs[from];
    // Leaving its row first can empty that row; empty rows are erased before setRows.
    own.erase(std::find(own.begin(), own.end(), position));
    if (newRow) {
        rs.insert(rs.begin() + target, std::vector<int>{position});
    } else {
        std::vector<int>& row = rs[target];
        // Before the first band whose middle lies right of the new left edge.
        auto at = std::find_if(row.begin(), row.end(), [&](int p) {
            // Hidden bands are skipped. Example: centres at 50 and 150 with left 120 insert the
            // band before the second, at index 1.
            return bands_[p].Visible && places[p].Bounds.center().x() > left;
        });
        const auto index = at - row.begin();
        row.insert(at, position);
        // Within the row the band before it gives or takes the width.
        if (index > 0) {
            const int before = row[index - 1];
            // The band before stretches or shrinks so that its right edge meets the dragged band's
            // left edge: starting at 0 with left 120, it becomes 120 wide, clamped.
            bands_[before].Width = ClampWidth(before, left - places[before].Bounds.left());
        }
    }
    std::erase_if(rs, [](const std::vector<int>& r) { return r.empty(); });
    setRows(rs);
    // The band is found again by its place in the new order.
    int n = 0;
    // rs holds old positions in the new order, so counting through it gives the band's new
    // position.
    for (const auto& r : rs)
        for (int p : r) {
            if (p == position) return n;
            ++n;
        }
    return position;
}
