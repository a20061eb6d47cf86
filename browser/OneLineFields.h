// One-line fields take no line break: a typed, pasted or set break becomes a
// blank as it is entered, as a line-based settings file would keep it, so a
// field shows what a restart brings back.
#pragma once

class QAbstractItemView;
class QWidget;

// Every line edit under root, the edits of editable combos included; one
// that has a validator of its own keeps it.
void KeepOneLine(QWidget* root);
// The cell editors that view opens.
void KeepOneLineCells(QAbstractItemView* view);
