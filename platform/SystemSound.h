// The desktop's notification sound: a file of the freedesktop sound theme,
// looked up in the XDG data folders.
#pragma once

#include <QString>
#include <QStringList>

// The XDG data folders, the user's first: $XDG_DATA_HOME (~/.local/share)
// then $XDG_DATA_DIRS (/usr/local/share:/usr/share).
QStringList XdgDataDirs();

// The first installed sound among the theme's notification sounds, searched
// in dataDirs; empty when none is installed.
QString SystemNotificationSound(const QStringList& dataDirs = XdgDataDirs());
