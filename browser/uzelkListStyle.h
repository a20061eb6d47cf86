// How the channel lists look: the settings' colours, font and grid lines,
// shared by the main window's lists and the settings dialog's preview.
#pragma once

#include "browser/uzelkStyle.h"
#include "platform/Color.h"

class QTableView;
class TzelkSetting;
struct TzelkFont;

// Background, font name (when set) and size (when positive), text colour
// and grid lines; the view's updates are resumed whatever happens.
void ApplyListStyle(QTableView& view, TColor back, const TzelkFont& font, TColor text, bool grid);

// The same from the settings; needs no open dialog.
void ApplyListViewStyle(QTableView& view, const TzelkSetting& setting);
