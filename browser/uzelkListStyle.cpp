/*
 * Applies list colours, font and grid lines to a table view, either directly or from the settings.
 */
#include "browser/uzelkListStyle.h"

#include <QTableView>

#include "core/uzelkConfig.h"

void ApplyListStyle(QTableView& view, TColor back, const TzelkFont& font, TColor text, bool grid) {
    struct Resume {
        QTableView& v;
        ~Resume() { v.setUpdatesEnabled(true); }
    } resume{view};
    view.setUpdatesEnabled(false);
    QPalette p = view.palette();
    // Active and inactive groups alike, so the colours hold when the window loses focus; the
    // disabled group keeps its own.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, ToQColor(back));
        p.setColor(g, QPalette::Text, ToQColor(text));
    }
    view.setPalette(p);
    view.setFont(ToQFont(font, view.font()));
    view.setShowGrid(grid);
}

void ApplyListViewStyle(QTableView& view, const TzelkSetting& setting) {
    ApplyListStyle(view, setting.BackColor, setting.TextFont, setting.TextFontColor,
                   setting.GridLine);
}
