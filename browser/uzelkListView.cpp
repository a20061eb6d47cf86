/*
 * Turns channel lists into table rows. Cell texts and sort keys come from a rule chosen by
 * caption, and the model keeps one entry per shown channel: order_ maps rows to entries, position_
 * is its inverse and listed_ points back into the filled list. Sorting turns a column into one
 * qint64 key per channel, made on demand or ahead by TzelkListSortKeys::Make and taken over by
 * Fill. It then stable-sorts order_ in one layout change that keeps persistent indexes on their
 * channels. The delegate shortens long texts and recolours links, and the view adds Enter,
 * double-click and tooltip handling.
 */
#include "browser/uzelkListView.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "browser/ShownText.h"
#include "browser/uzelkListStyle.h"
#include "core/uLibHTTP.h"
#include "core/uzelkConfig.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

int CompareInt(int a, int b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}

int CompareFloat(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    // Example: a NaN against 1.0 gives -1 and two NaNs give 0, so every NaN sorts first when
    // ascending.
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The cell rule of each caption.
enum class TzelkChListModel::Kind {
    None,
    Rank,
    No,
    ChannelName,
    Description,
    Listener,
    Bitrate,
    Type,
    TimeStamp,
    ContactURL,
    StreamURL,
    DirectStreamURL,
    ChatURL,
    StatisticsURL,
    Hash,
    Description2,
    Playing,
    YpAddr,
    BroadcastTime,
};

namespace {

using Kind = TzelkChListModel::Kind;

struct CellRule {
    const char16_t* caption;
    Kind kind;
};

// Captions must match exactly; any other gets None, whose cells are empty, so sorting by it gives
// every channel key 0 and keeps the rows as they were.
constexpr CellRule kCellRules[] = {
    {u"!", Kind::Rank},
    {u"No", Kind::No},
    {u"チャンネル名", Kind::ChannelName},
    {u"詳細", Kind::Description},
    {u"リスナー/リレー", Kind::Listener},
    {u"ビットレート", Kind::Bitrate},
    {u"種別", Kind::Type},
    {u"取得時刻", Kind::TimeStamp},
    {u"コンタクトURL", Kind::ContactURL},
    {u"ストリームURL", Kind::StreamURL},
    {u"ダイレクトストリームURL", Kind::DirectStreamURL},
    {u"チャットURL", Kind::ChatURL},
    {u"統計URL", Kind::StatisticsURL},
    {u"ハッシュ", Kind::Hash},
    {u"詳細(Playingなし)", Kind::Description2},
    {u"Playing", Kind::Playing},
    {u"YpAddr", Kind::YpAddr},
    {u"配信時間", Kind::BroadcastTime},
};

// A linear scan of the 18 rules; the model calls it per column at SetColumns and per sort, while
// cells read the stored kinds.
Kind KindOfCaption(const QString& caption) {
    for (const CellRule& r : kCellRules)
        if (caption == QStringView(r.caption)) return r.kind;
    return Kind::None;
}

QString CellText(Kind kind, const TzelkChItem& c) {
    switch (kind) {
        case Kind::None:
        case Kind::Rank:  // only the first column shows the rank
            return QString();
        case Kind::No:
            return QString::number(c.No);
        case Kind::ChannelName:
            return HtmlDecode(c.Name);
        case Kind::Description:
            // Joined with spaces before decoding and trimmed, so missing parts leave no edge
            // spaces: an empty description and comment with playing "X" give "X".
            return HtmlDecode(c.GetDescriptionText() + u' ' + c.Playing + u' ' + c.Comment)
                .trimmed();
        case Kind::Listener:
            return QString::number(c.Listeners) + u" / "_s + QString::number(c.Relays);
        case Kind::Bitrate:
            return c.BitrateText;
        case Kind::Type:
            return c.ChType;
        case Kind::TimeStamp:
            return FormatMmDdHhNn(c.TimeStamp);
        case Kind::ContactURL:
            return c.ContactURL;
        case Kind::StreamURL:
            return c.StreamURL;
        case Kind::DirectStreamURL:
            return c.DirectStreamURL;
        case Kind::ChatURL:
            return c.ChatURL;
        case Kind::StatisticsURL:
            return c.StatisticsURL;
        case Kind::Hash:
            return c.Hash;
        case Kind::Description2:
            return HtmlDecode(c.GetDescriptionText());
        case Kind::Playing: {
            QString playing = c.Playing;
            // Every "Playing: " is removed, case-sensitively; only the playing text is decoded,
            // and the comment follows as stored.
            playing.remove(u"Playing: "_s, Qt::CaseSensitive);
            return HtmlDecode(playing) + u' ' + c.Comment;
        }
        case Kind::YpAddr:
            return c.YpAddr;
        case Kind::BroadcastTime:
            return c.BroadcastTime;
    }
    return QString();
}

// The rules whose keys are worth keeping for the fill: texts need the
// collator, times their parse.
bool KeptRule(Kind rule, const QStringList* ypUrls) {
    // Example: with a URL list, YpAddr keys are list indexes and cheap to make; without one they
    // compare text and are worth keeping.
    switch (rule) {
        case Kind::Rank:
        case Kind::No:
        case Kind::Listener:
        case Kind::Bitrate:
            return false;
        case Kind::YpAddr:
            return !ypUrls;
        default:
            return true;
    }
}

// Equal channels share a key: the place of their value in the sorted values.
template <typename Less>
std::vector<qint64> Ordinals(int n, const Less& less) {
    // Sorts the indexes by less, then raises the place only where a neighbour is strictly less.
    // Example: values 5, 3, 5 give order 1, 0, 2 and keys 1, 0, 1.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), less);
    std::vector<qint64> keys(static_cast<size_t>(n));
    qint64 place = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i])) ++place;
        keys[static_cast<size_t>(order[i])] = place;
    }
    return keys;
}

}  // namespace

bool IsRawChannel(const TzelkChItem& c) {
    // Only these letters lower-case to these, and lower-casing never
    // shortens a text: the same as comparing the lower-cased type.
    const QString& t = c.ChType;
    return t.size() == 3 && (t[0] == u'r' || t[0] == u'R') && (t[1] == u'a' || t[1] == u'A') &&
           (t[2] == u'w' || t[2] == u'W');
}

// Case-sensitive, otherwise the default locale's collation; the model and Make both build theirs
// here, so keys made ahead order texts as the model's own would.
QCollator ListCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

std::vector<qint64> ListViewSortItems(const QStringList& columns, int column,
                                      const std::vector<const TzelkChItem*>& channels,
                                      const QStringList* ypUrls, const QCollator& collator) {
    const int n = static_cast<int>(channels.size());
    std::vector<qint64> keys(channels.size());
    // A column out of range yields an empty caption and so the None rule.
    const Kind rule = KindOfCaption(columns.value(column));
    // Writes one key per channel in the order given and returns the filled vector.
    auto each = [&](const auto& key) {
        for (int i = 0; i < n; ++i)
            keys[static_cast<size_t>(i)] = key(*channels[static_cast<size_t>(i)]);
        return keys;
    };
    switch (rule) {
        case Kind::Rank:  // then listeners
            return each([](const TzelkChItem& c) {
                // Rank fills the high 32 bits and listeners, shifted by -INT_MIN into 0..2^32-1,
                // the low ones. Example: rank 1 with 5 listeners gives 2^32 + 2^31 + 5.
                return (qint64(c.Rank) << 32) + (qint64(c.Listeners) - qint64(INT_MIN));
            });
        case Kind::Listener:  // more listeners first
            return each([](const TzelkChItem& c) { return -qint64(c.Listeners); });
        case Kind::Bitrate:
            return each([](const TzelkChItem& c) { return qint64(c.Bitrate); });
        case Kind::No:  // the cell as a number: the rank number in the first column
            return each([&](const TzelkChItem& c) { return qint64(column == 0 ? c.Rank : c.No); });
        case Kind::YpAddr:
            // Without a URL list this falls through to the text rule; an address missing from the
            // list gets -1 and sorts before every listed one ascending.
            if (!ypUrls) break;
            return each([&](const TzelkChItem& c) { return qint64(ypUrls->indexOf(c.YpAddr)); });
        case Kind::BroadcastTime: {
            // Spans are read once per channel instead of at every comparison; CompareFloat lets
            // NaN spans share the lowest ordinal.
            std::vector<double> spans(channels.size());
            for (int i = 0; i < n; ++i)
                spans[static_cast<size_t>(i)] =
                    channels[static_cast<size_t>(i)]->GetBroadcastSpan();
            return Ordinals(n, [&](int a, int b) {
                return CompareFloat(spans[static_cast<size_t>(a)], spans[static_cast<size_t>(b)]) <
                       0;
            });
        }
        default:
            break;
    }
    // The cells as text.
    std::vector<QCollatorSortKey> text;
    text.reserve(channels.size());
    for (const TzelkChItem* c : channels)
        text.push_back(
            collator.sortKey(column == 0 ? QString::number(c->Rank) : CellText(rule, *c)));
    return Ordinals(n, [&](int a, int b) {
        return text[static_cast<size_t>(a)].compare(text[static_cast<size_t>(b)]) < 0;
    });
}

// Stable in both directions, and descending uses > rather than reversing, so channels with equal
// keys keep the order the previous sort left.
void SortByKeys(std::vector<int>& order, const std::vector<qint64>& keys, bool ascending) {
    if (ascending)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
        });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return keys[static_cast<size_t>(a)] > keys[static_cast<size_t>(b)];
        });
}

// Keys cover every channel, hidden ones included, so Fill can pick them by list index; count and
// first item let MadeFor recognise the list.
TzelkListSortKeys TzelkListSortKeys::Make(const TzelkChList& list, const QStringList& columns,
                                          const std::vector<int>& wanted,
                                          const QStringList* ypUrls) {
    TzelkListSortKeys made;
    made.Columns = columns;
    made.Count = list.GetCount();
    made.First = made.Count > 0 ? list.GetItem(0) : nullptr;
    std::vector<const TzelkChItem*> channels;
    channels.reserve(static_cast<size_t>(made.Count));
    for (const TzelkChItem* c : list.Items())
        channels.push_back(c);
    const QCollator collator = ListCollator();
    // Columns out of range, cheap rules and repeats in wanted are skipped, so each wanted column
    // is computed at most once.
    for (const int column : wanted) {
        if (column < 0 || column >= columns.size() ||
            !KeptRule(KindOfCaption(columns[column]), ypUrls))
            continue;
        const bool done = std::any_of(made.ByColumn.begin(), made.ByColumn.end(),
                                      [&](const auto& k) { return k.first == column; });
        if (!done)
            made.ByColumn.emplace_back(
                column, ListViewSortItems(columns, column, channels, ypUrls, collator));
    }
    return made;
}

// A list counts as the same when its count and first item pointer match; two empty lists always
// match.
bool TzelkListSortKeys::MadeFor(const TzelkChList& list) const {
    return Count == list.GetCount() && First == (Count > 0 ? list.GetItem(0) : nullptr);
}

TzelkChListModel::TzelkChListModel(QObject* parent)
    : QAbstractTableModel(parent), collator_(ListCollator()) {}

// Column 0 always takes the rank rule; name and type columns are found by exact caption. Rows and
// kept keys are dropped, so a Fill must follow to show channels.
void TzelkChListModel::SetColumns(const QStringList& captions) {
    beginResetModel();
    columns_ = captions;
    kinds_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        kinds_.push_back(i == 0 ? Kind::Rank : KindOfCaption(columns_[i]));
    nameColumn_ = FindColumn(u"チャンネル名"_s);
    typeColumn_ = FindColumn(u"種別"_s);
    entries_.clear();
    listed_.clear();
    order_.clear();
    position_.clear();
    keptKeys_.assign(columns_.size(), {});
    endResetModel();
}

// Entries are made only for channels not marked ListDisable, rows start in list order, and kept
// keys are reset before any made ahead are taken.
void TzelkChListModel::Fill(const TzelkChList& list, const TzelkListSortKeys* ready) {
    beginResetModel();
    entries_.clear();
    entries_.reserve(list.GetCount());
    std::vector<int>& listed = listed_;
    listed.clear();
    listed.reserve(list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        TzelkChItem* c = list.GetItem(i);
        if (c->ListDisable) continue;
        entries_.push_back(Entry{c, {}, false, IsRawChannel(*c)});
        listed.push_back(i);
    }
    order_.resize(entries_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = static_cast<int>(i);
    rebuildPositions();
    keptKeys_.assign(columns_.size(), {});
    // Keys made ahead count by list index and are picked down to entries through listed_. Example:
    // four channels with the second hidden give listed 0, 2, 3 and kept keys[0], keys[2], keys[3].
    if (ready && ready->Columns == columns_ && ready->MadeFor(list)) {
        for (const auto& [column, keys] : ready->ByColumn) {
            std::vector<qint64>& kept = keptKeys_[static_cast<size_t>(column)];
            kept.resize(listed.size());
            for (size_t e = 0; e < listed.size(); ++e)
                kept[e] = keys[static_cast<size_t>(listed[e])];
        }
    }
    endResetModel();
}

void TzelkChListModel::Clear() {
    TzelkChList empty;
    Fill(empty);
}

TzelkChItem* TzelkChListModel::Channel(int row) const {
    if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
    return entries_[order_[row]].ch;
}

int TzelkChListModel::ListIndex(int row) const {
    if (row < 0 || row >= static_cast<int>(order_.size())) return -1;
    return listed_[static_cast<size_t>(order_[static_cast<size_t>(row)])];
}

// A linear scan of entries; position_ turns the entry into its current row, and a channel with no
// entry gives -1.
int TzelkChListModel::RowOf(const TzelkChItem* channel) const {
    for (size_t e = 0; e < entries_.size(); ++e)
        if (entries_[e].ch == channel) return position_[e];
    return -1;
}

int TzelkChListModel::RowOfHash(const QString& hash) const {
    if (hash.isEmpty()) return -1;
    // Scanned in row order, so with duplicate hashes the topmost row wins.
    for (int row = 0; row < static_cast<int>(order_.size()); ++row)
        if (entries_[order_[row]].ch->Hash == hash) return row;
    return -1;
}

// The first read of any column of an entry fills all its cells; they are mutable so const data()
// can fill them, and later channel changes are not picked up.
const QString& TzelkChListModel::cell(int entry, int column) const {
    const Entry& e = entries_[entry];
    if (!e.filled) {
        e.cells.resize(columns_.size());
        e.cells[0] = QString::number(e.ch->Rank);
        for (int i = 1; i < columns_.size(); ++i)
            e.cells[i] = CellText(kinds_[i], *e.ch);
        e.filled = true;
    }
    return e.cells[column];
}

QString TzelkChListModel::Cell(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(order_.size()) || column < 0 ||
        column >= columns_.size())
        return QString();
    return cell(order_[row], column);
}

void TzelkChListModel::ChannelChanged(int row) {
    if (row < 0 || row >= static_cast<int>(order_.size())) return;
    Entry& e = entries_[order_[row]];
    // The rank text is refreshed only when cells were already filled; the signal covers the whole
    // row so the rank icon redraws too. Rows are not re-sorted.
    if (e.filled) e.cells[0] = QString::number(e.ch->Rank);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Kept keys are reused, and with no entries the empty vector returns. Otherwise keys are made over
// the entries with the settings' directory URLs in order.
const std::vector<qint64>& TzelkChListModel::sortKeys(int column) {
    std::vector<qint64>& kept = keptKeys_[static_cast<size_t>(column)];
    if (!kept.empty() || entries_.empty()) return kept;
    std::vector<const TzelkChItem*> channels;
    channels.reserve(entries_.size());
    for (const Entry& e : entries_)
        channels.push_back(e.ch);
    QStringList ypUrls;
    if (Setting)
        for (const TzelkYpItem* yp : Setting->YpList.Items())
            ypUrls << yp->Url;
    const QStringList* urls = Setting ? &ypUrls : nullptr;
    std::vector<qint64> keys = ListViewSortItems(columns_, column, channels, urls, collator_);
    // Keys of the cheap rules go to keys_, replaced at every call, so the returned reference holds
    // only until the next sortKeys.
    if (!KeptRule(KindOfCaption(columns_[column]), urls)) {
        keys_ = std::move(keys);  // made from fields that may change, so made anew
        return keys_;
    }
    kept = std::move(keys);
    return kept;
}

void TzelkChListModel::Sort(int column, bool ascending) {
    if (column < 0 || column >= columns_.size()) return;
    // The reference may be keys_; reorder never calls sortKeys, so it stays valid through the
    // sort.
    const std::vector<qint64>& keys = sortKeys(column);
    reorder([&](std::vector<int>& order) { SortByKeys(order, keys, ascending); });
}

void TzelkChListModel::MoveRawToBottom() {
    const auto notRaw = [&](int e) { return !entries_[e].raw; };
    // Skipped when the raw rows already sit at the end, so no layout change is emitted for
    // nothing; raw flags were fixed at Fill.
    if (std::is_partitioned(order_.begin(), order_.end(), notRaw)) return;
    reorder([&](std::vector<int>& order) {
        std::stable_partition(order.begin(), order.end(), notRaw);
    });
}

std::optional<QString> TzelkChListModel::Search(const QString& pattern, VBRegExp& regExp,
                                                bool moveUp) {
    for (const Entry& e : entries_)
        e.ch->Found = false;
    if (pattern.trimmed().isEmpty()) {
        if (!entries_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return std::nullopt;
    }
    regExp.Pattern = pattern;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    // On an invalid pattern every Found mark is already cleared when the message is returned.
    if (!regExp.IsValid()) return regExp.LastError();
    for (const Entry& e : entries_) {
        const TzelkChItem& c = *e.ch;
        // The stored fields are joined with nothing between them, so a pattern can also match
        // across the end of one and the start of the next.
        e.ch->Found = regExp.Test(c.Name + c.GetDescriptionText() + c.Playing + c.Comment);
    }
    if (moveUp) {
        // The layout change repaints every row; hits move up in their current order.
        reorder([&](std::vector<int>& order) {
            std::stable_partition(order.begin(), order.end(),
                                  [&](int e) { return entries_[e].ch->Found; });
        });
    } else if (!entries_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    return std::nullopt;
}

// Each persistent index is tied to its entry before the change and mapped to that entry's new row
// after, so selection and current row follow the channels.
void TzelkChListModel::reorder(const std::function<void(std::vector<int>&)>& change) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entriesBefore;
    entriesBefore.reserve(before.size());
    for (const QModelIndex& i : before)
        entriesBefore.push_back(order_[i.row()]);
    change(order_);
    rebuildPositions();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(position_[entriesBefore[k]], before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TzelkChListModel::rebuildPositions() {
    position_.assign(entries_.size(), -1);
    for (size_t row = 0; row < order_.size(); ++row)
        position_[order_[row]] = static_cast<int>(row);
}

int TzelkChListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int TzelkChListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TzelkChListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int e = order_[index.row()];
    const TzelkChItem& c = *entries_[e].ch;
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
            // Wider than any column; the delegate cuts to the cell's width.
            return CutForShow(cell(e, col), kCellShownMax);
        case Qt::DecorationRole:
            // An icon only for a rank within the icon list; other ranks and columns show none.
            if (col == 0 && RankIcons && c.Rank < RankIcons->size()) return RankIcons->at(c.Rank);
            return {};
        case Qt::FontRole: {
            // No font at all when neither bold nor underline is due, so the view's own font
            // applies.
            if (!c.Found && !(col == nameColumn_ && c.Is2chURL)) return {};
            QFont f;
            if (c.Found) f.setBold(true);
            if (col == nameColumn_ && c.Is2chURL) f.setUnderline(true);
            return f;
        }
        case Qt::BackgroundRole:
            if (c.ColorEnabled) return ToQColor(c.Color);
            return {};
        case Qt::ForegroundRole: {
            // Link cells take the settings' link colour, visited name cells the visit colour;
            // otherwise the channel's text colour when enabled.
            const bool link = data(index, LinkRole).toBool();
            if (link && Setting) {
                if (col == nameColumn_ && c.Visited) return ToQColor(Setting->TextVisitColor);
                return ToQColor(Setting->TextLinkColor);
            }
            if (c.ColorTextEnabled) return ToQColor(c.ColorText);
            return {};
        }
        case LinkRole:
            // The name is a link when a contact URL exists, the type when a direct stream URL
            // does.
            return (col == nameColumn_ && !c.ContactURL.isEmpty()) ||
                   (col == typeColumn_ && !c.DirectStreamURL.isEmpty());
        case Qt::ToolTipRole:
            if (InfoTip) return InfoTip(c);
            return {};
        case ChannelRole:
            return QVariant::fromValue(static_cast<void*>(entries_[e].ch));
        default:
            return {};
    }
}

QVariant TzelkChListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columns_.value(section);
    return {};
}

namespace {

constexpr qsizetype kPlainLength = 256;
// What a tip's frame and margins add to its widest line, with room to spare.
constexpr int kTipFrameWidth = 32;

// The first part of a text that is already wider than the cell, so the
// style elides only that. No glyph is narrower than a pixel, so nothing
// past width + 1 units could show.
QString ShownStart(const QString& text, const QFontMetrics& metrics, int width) {
    const qsizetype most = qsizetype(width) + 1;
    if (text.size() <= kPlainLength) return text;  // what any list has: as Qt draws it
    // Prefixes of 32, 64, 128 units and so on are measured until one is wider than the cell.
    // Example: width 100 tries 32 and 64, then cuts to 101 units.
    for (qsizetype n = 32; n < std::min(text.size(), most); n *= 2) {
        QString start = CutForShow(text, n);
        if (metrics.horizontalAdvance(start) > width) return start;
    }
    return CutForShow(text, most);
}

}  // namespace

TzelkChListDelegate::TzelkChListDelegate(QTableView* view)
    : QStyledItemDelegate(view), view_(view) {}

void TzelkChListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Without a width there is nothing to measure against, so the text is left whole.
    if (option->rect.width() > 0)
        option->text = ShownStart(option->text, option->fontMetrics, option->rect.width());
    if (!index.data(TzelkChListModel::LinkRole).toBool()) return;
    const auto* model = static_cast<const TzelkChListModel*>(index.model());
    QColor c = option->palette.color(QPalette::Text);
    // Selected links in a focused list take the settings' selected-link colour; setting
    // HighlightedText too keeps the link colour on the highlight.
    if ((option->state & QStyle::State_Selected) && view_->hasFocus() && model->Setting)
        c = ToQColor(model->Setting->TextLinkSelColor);
    option->palette.setColor(QPalette::Text, c);
    option->palette.setColor(QPalette::HighlightedText, c);
}

TzelkListView::TzelkListView(QWidget* parent) : QTableView(parent), delegate_(this) {
    setModel(&model_);
    setItemDelegate(&delegate_);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setSortingEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    // Qt's default minimum would widen the rank column and any stored narrow width.
    horizontalHeader()->setMinimumSectionSize(0);
    // The selection, not the current row: the focus makes the first row
    // current without selecting it, and a click on it then changes only the
    // selection. A refill drops the selection without a signal.
    const auto report = [this] {
        if (OnSelectItem) OnSelectItem(SelectedRow());
    };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, report);
    connect(&model_, &QAbstractItemModel::modelReset, this, report);
}

void TzelkListView::ShowSortMark(int column, bool ascending) {
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        horizontalHeader()->setSortIndicator(column,
                                             ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int TzelkListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

TzelkChItem* TzelkListView::SelectedChannel() const {
    return model_.Channel(SelectedRow());
}

void TzelkListView::SelectRow(int row) {
    // Out of range clears both selection and current index; otherwise the whole row is selected
    // and made current in one step.
    if (row < 0 || row >= model_.rowCount()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    selectionModel()->setCurrentIndex(
        model_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Enter with any modifier but the keypad one goes to the table's own handling; a plain Enter is
// consumed.
void TzelkListView::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries the keypad modifier and is Enter all the same.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (OnEnterKey) OnEnterKey();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TzelkListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // The base handling runs first; the callback fires only for a double click on a cell, not on
    // empty viewport.
    if (indexAt(event->position().toPoint()).isValid() && OnDoubleClick) OnDoubleClick();
}

bool TzelkListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // Cut by line count first, then to the width of the screen under the pointer (the view's own
    // screen when none is found), less the frame allowance.
    QString tip =
        index.isValid() ? CutLinesForShow(index.data(Qt::ToolTipRole).toString()) : QString();
    // A line of wide characters outruns the screen long before its count
    // is cut; the tip's frame and margins take a little of the width too.
    const QScreen* screen = QGuiApplication::screenAt(help->globalPos());
    if (!screen) screen = this->screen();
    tip = CutLinesToWidth(tip, QFontMetrics(QToolTip::font()),
                          screen->availableGeometry().width() - kTipFrameWidth);
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        // The tip is plain text: markup from a directory is shown, not rendered.
        QToolTip::showText(help->globalPos(),
                           u"<p style='white-space:pre'>"_s + tip.toHtmlEscaped() + u"</p>"_s,
                           viewport(), visualRect(index));
    }
    // Returning true consumes the event, so the table's own tooltip handling never runs; an empty
    // tip hides any shown one.
    return true;
}
