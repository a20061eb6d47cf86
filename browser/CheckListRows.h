// The rows of a checkable list kept in step with an owning item list: row i
// is item i. Signals of the list widget are held back while rows change; the
// caller runs its own selection handler afterwards.
#pragma once

#include <QString>

class QListWidget;
class TzelkDataList;

namespace CheckListRows {

void Clear(QListWidget* rows);
void Append(QListWidget* rows, const QString& text, bool checked);
// Removes the selected row and its item, then selects the same index
// (nothing when it was the last). False when no row is selected.
bool DeleteSelected(QListWidget* rows, TzelkDataList& items);
// Moves the selected row and its item one place; false when there is no
// selection or the row is already at that end.
bool MoveSelected(QListWidget* rows, TzelkDataList& items, int delta);
// The selected row, -1 for none.
int Selected(const QListWidget* rows);
void Select(QListWidget* rows, int row);

}  // namespace CheckListRows
