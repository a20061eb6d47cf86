// The list columns of the browser: the key the settings file and the web
// view's sort links carry, the caption the lists show, the default width.
// One row per column, so settings, lists and dialogs read the same table.
#pragma once

#include <QString>
#include <QStringList>

#include <span>

struct TzelkColumn {
    QString Key;
    QString Caption;
    int DefaultWidth;
};

// The 18 columns in their fixed order.
std::span<const TzelkColumn> ColumnTable();

// Lookups ignore case, as the name=value lists of the Windows build did;
// nullptr for a key or caption the table does not know.
const TzelkColumn* FindColumnByKey(const QString& key);
const TzelkColumn* FindColumnByCaption(const QString& caption);

// Empty for an unknown key or caption.
QString ColumnCaptionOfKey(const QString& key);
QString ColumnKeyOfCaption(const QString& caption);

// The columns shown when the settings name none.
QStringList DefaultColumnCaptions();
