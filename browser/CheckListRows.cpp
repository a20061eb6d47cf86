/*
 * Keeps a checkable QListWidget row for row in step with a TzelkDataList, holding back the
 * widget's signals while rows change. Deleting and moving act on the widget row and the list item
 * at the same index together, then reselect, so row i keeps standing for item i.
 */
#include "browser/CheckListRows.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "core/uzelkCommon.h"

namespace CheckListRows {

void Clear(QListWidget* rows) {
    const QSignalBlocker block(rows);
    rows->clear();
}

void Append(QListWidget* rows, const QString& text, bool checked) {
    const QSignalBlocker block(rows);
    auto* row = new QListWidgetItem(text, rows);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int Selected(const QListWidget* rows) {
    const int row = rows->currentRow();
    const QListWidgetItem* item = rows->currentItem();
    // A current item that is not selected counts as no selection.
    return item && item->isSelected() ? row : -1;
}

void Select(QListWidget* rows, int row) {
    const QSignalBlocker block(rows);
    if (row >= 0 && row < rows->count()) {
        rows->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    } else {
        rows->clearSelection();
        // Clearing the selection leaves a current row; setting it to -1 makes Selected report -1.
        rows->setCurrentRow(-1);
    }
}

bool DeleteSelected(QListWidget* rows, TzelkDataList& items) {
    const int row = Selected(rows);
    // This also rejects a row that has no item in a shorter list.
    if (row < 0 || row >= items.GetCount()) return false;
    {
        const QSignalBlocker block(rows);
        delete rows->takeItem(row);
        items.Delete(row);
    }
    // Reselecting the same index picks the row that followed; past the end Select clears the
    // selection.
    Select(rows, row);
    return true;
}

bool MoveSelected(QListWidget* rows, TzelkDataList& items, int delta) {
    const int row = Selected(rows);
    const int to = row + delta;
    // Moving row 0 by -1 gives to = -1 and is refused.
    if (row < 0 || to < 0 || to >= rows->count() || to >= items.GetCount()) return false;
    {
        const QSignalBlocker block(rows);
        QListWidgetItem* moved = rows->takeItem(row);
        rows->insertItem(to, moved);
        items.Exchange(row, to);
    }
    Select(rows, to);
    return true;
}

}  // namespace CheckListRows
