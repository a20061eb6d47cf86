#include "browser/uzelkListStyle.h"

#include <QTableView>

#include "core/uzelkConfig.h"

QColor ToQColor(TColor color, const QPalette& palette) {
    if (IsSystemColor(color)) {
        switch (color) {
            case clWindow:
                return palette.color(QPalette::Base);
            case clHighlight:
                return palette.color(QPalette::Highlight);
            case clHighlightText:
                return palette.color(QPalette::HighlightedText);
            default:
                return palette.color(QPalette::Text);
        }
    }
    const auto c = static_cast<quint32>(color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QFont ToQFont(const TzelkFont& font, const QFont& base) {
    QFont f = base;
    if (!font.Name.isEmpty()) f.setFamily(font.Name);
    if (font.Size > 0) f.setPointSize(font.Size);
    return f;
}

void ApplyListViewStyle(QTableView& view, const TzelkSetting& setting) {
    view.setUpdatesEnabled(false);
    QPalette p = view.palette();
    p.setColor(QPalette::Base, ToQColor(setting.BackColor, QPalette()));
    p.setColor(QPalette::Text, ToQColor(setting.TextFontColor, QPalette()));
    view.setPalette(p);
    view.setFont(ToQFont(setting.TextFont, view.font()));
    view.setShowGrid(setting.GridLine);
    view.setUpdatesEnabled(true);
}
