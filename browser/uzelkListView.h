// The main window's two channel lists: a table model whose rows are the
// channels of a TzelkChList in display order (the channels stay the
// engine's), and the table view that shows it with the program's own
// sorting, drawing, tips and keys.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "core/uzelkCommon.h"

class TzelkSetting;
class VBRegExp;

// 1 when a is greater, -1 when smaller, 0 when equal.
int CompareInt(int a, int b);
// The same; a NaN equals a NaN and lies below every number, so sorting
// with it stays a strict weak order.
int CompareFloat(double a, double b);

// The compare rule of a list's column (A against B, by its caption) as one
// key per channel: comparing two channels' keys gives what the rule gives
// for them. Needs no widgets, so the fetch worker makes keys too. ypUrls:
// the directories' URLs in order; null compares the "YpAddr" cells as text.
std::vector<qint64> ListViewSortItems(const QStringList& columns, int column,
                                      const std::vector<const TzelkChItem*>& channels,
                                      const QStringList* ypUrls, const QCollator& collator);
// The collator of the lists' text rules.
QCollator ListCollator();
// The rows after a sort by such keys: a stable sort of order.
void SortByKeys(std::vector<int>& order, const std::vector<qint64>& keys, bool ascending);
// Type "raw" in lower case.
bool IsRawChannel(const TzelkChItem& channel);

// Sort keys of a channel list made ahead (on the fetch worker), by column;
// each holds one key per channel of the list, hidden ones included.
struct TzelkListSortKeys {
    QStringList Columns;                 // the captions they were made for
    const TzelkChItem* First = nullptr;  // and the list
    int Count = 0;
    std::vector<std::pair<int, std::vector<qint64>>> ByColumn;

    // The keys of the wanted columns whose rules are costly to apply (texts
    // and times); the others are made when sorting.
    static TzelkListSortKeys Make(const TzelkChList& list, const QStringList& columns,
                                  const std::vector<int>& wanted, const QStringList* ypUrls);
    bool MadeFor(const TzelkChList& list) const;
};

class TzelkChListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        ChannelRole = Qt::UserRole + 1,  // the TzelkChItem*
        LinkRole,                        // the cell is drawn as a link
    };

    explicit TzelkChListModel(QObject* parent = nullptr);

    // What the cells, colours, sorting and tips read; all optional.
    const TzelkSetting* Setting = nullptr;
    const QList<QIcon>* RankIcons = nullptr;
    std::function<QString(const TzelkChItem&)> InfoTip;

    // The shown captions in order; empties the rows.
    void SetColumns(const QStringList& captions);
    const QStringList& Columns() const { return columns_; }
    // The first column of that caption (exact case), or -1.
    int FindColumn(const QString& caption) const { return columns_.indexOf(caption); }
    // Empty when out of range.
    QString ColumnCaption(int column) const { return columns_.value(column); }

    // Rows for the channels of the list in its order, hidden ones left out.
    // Keys made ahead for this list serve its sorts.
    void Fill(const TzelkChList& list, const TzelkListSortKeys* ready = nullptr);
    void Clear();

    TzelkChItem* Channel(int row) const;
    // The row's place in the list it was filled from; -1 out of range.
    int ListIndex(int row) const;
    int RowOf(const TzelkChItem* channel) const;
    // The row of the channel with exactly that hash; -1 for an empty hash.
    int RowOfHash(const QString& hash) const;
    // The first column shows the rank number; the others their cell rule.
    QString Cell(int row, int column) const;
    // The channel's rank changed: its number and icon follow.
    void ChannelChanged(int row);

    // Reorders by the column's compare rule; a column out of range changes nothing.
    void Sort(int column, bool ascending);
    // Channels of type "raw" to the end, each part in its order.
    void MoveRawToBottom();
    // Clears every Found mark, then marks the rows whose name, description,
    // playing text and comment match; with moveUp the hits go to the top in
    // their order. An empty (blank) pattern only clears. Returns the engine's
    // message for an invalid pattern.
    [[nodiscard]] std::optional<QString> Search(const QString& pattern, VBRegExp& regExp,
                                                bool moveUp);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

public:
    enum class Kind;

private:
    struct Entry {
        TzelkChItem* ch = nullptr;
        mutable std::vector<QString> cells;  // filled on first read
        mutable bool filled = false;
        bool raw = false;  // its type is "raw"; types stay as filled
    };

    const QString& cell(int entry, int column) const;
    // The column's keys by entry; those of the text and time rules are kept
    // for the fill.
    const std::vector<qint64>& sortKeys(int column);
    // One layout change; the selection follows the rows.
    void reorder(const std::function<void(std::vector<int>&)>& change);
    void rebuildPositions();

    QStringList columns_;
    std::vector<Kind> kinds_;
    int nameColumn_ = -1;
    int typeColumn_ = -1;
    std::vector<Entry> entries_;
    std::vector<int> listed_;    // entry -> index in the filled list
    std::vector<int> order_;     // row -> entry
    std::vector<int> position_;  // entry -> row
    QCollator collator_;
    // By column; empty until made.
    std::vector<std::vector<qint64>> keptKeys_;
    std::vector<qint64> keys_;
};

// Link cells take the selection colour of the settings while the list has
// the focus.
class TzelkChListDelegate : public QStyledItemDelegate {
public:
    explicit TzelkChListDelegate(QTableView* view);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QTableView* view_;
};

class TzelkListView : public QTableView {
    Q_OBJECT
public:
    explicit TzelkListView(QWidget* parent = nullptr);

    TzelkChListModel& Model() { return model_; }
    const TzelkChListModel& Model() const { return model_; }

    // The column the list was last sorted by (-1: none).
    int SortColumn = -1;
    // Shows the sort mark without sorting.
    void ShowSortMark(int column, bool ascending);

    int SelectedRow() const;
    TzelkChItem* SelectedChannel() const;
    // Selects and focuses the row; -1 selects nothing.
    void SelectRow(int row);

    // Enter on the list; a double click arrives as the activated row.
    std::function<void()> OnEnterKey;
    std::function<void()> OnDoubleClick;
    // The selection changed or the rows were replaced; the selected row
    // (-1: none).
    std::function<void(int)> OnSelectItem;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    TzelkChListModel model_;
    TzelkChListDelegate delegate_;
};
