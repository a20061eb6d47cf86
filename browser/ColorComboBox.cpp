/*
 * A combo box of the named standard and system colours with a trailing "Custom..." entry that
 * opens the host's colour dialog. Each entry holds its TColor as item data. Colours missing from
 * the tables are inserted as custom entries just before "Custom...", whose index customIndex_
 * tracks. value_ holds the current colour. ColorChanged comes only from picks, because
 * SetColorValue blocks signals.
 */
#include "browser/ColorComboBox.h"

#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include "browser/uzelkDialogHost.h"
#include "browser/uzelkStyle.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QIcon Swatch(TColor value) {
    QPixmap pm(16, 12);
    pm.fill(ToQColor(value));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
    return QIcon(pm);
}

QString CustomName(TColor value) {
    // System colours are named by their low 24 bits, all others as uppercase #RRGGBB.
    if (IsSystemColor(value)) return u"System %1"_s.arg(value & 0xFFFFFF);
    return ToQColor(value).name(QColor::HexRgb).toUpper();
}

}  // namespace

TColorComboBox::TColorComboBox(TzelkDialogHost& host, QWidget* parent)
    : QComboBox(parent), host_(host) {
    setObjectName(u"ColorComboBox"_s);
    for (const auto& table : {StandardColorTable(), SystemColorTable()})
        for (const TzelkNamedColor& c : table)
            addItem(Swatch(c.Value), c.Name, c.Value);
    addItem(u"Custom..."_s);
    // Every index below customIndex_ is a colour entry, and indexOfValue searches only those.
    customIndex_ = count() - 1;
    SetColorValue(clBlack);
    connect(this, &QComboBox::currentIndexChanged, this, &TColorComboBox::picked);
}

int TColorComboBox::indexOfValue(TColor value) const {
    for (int i = 0; i < customIndex_; ++i)
        if (itemData(i).toInt() == value) return i;
    return -1;
}

int TColorComboBox::addCustom(TColor value) {
    insertItem(customIndex_, Swatch(value), CustomName(value), value);
    // Inserting at customIndex_ pushes "Custom..." down one, so the old index is the new entry. A
    // repeated value is found by indexOfValue and not added again.
    return customIndex_++;
}

void TColorComboBox::SetColorValue(TColor value) {
    const QSignalBlocker block(this);
    int i = indexOfValue(value);
    if (i < 0) i = addCustom(value);
    value_ = value;
    setCurrentIndex(i);
}

void TColorComboBox::picked(int index) {
    if (index < 0) return;
    if (index != customIndex_) {
        value_ = itemData(index).toInt();
        emit ColorChanged(value_);
        return;
    }
    const std::optional<QColor> chosen = host_.ChooseColor(this, ToQColor(value_));
    if (!chosen) {
        // On cancel the previous colour is selected again, so the box does not stay on
        // "Custom..."; no signal is emitted.
        SetColorValue(value_);
        return;
    }
    SetColorValue(FromQColor(*chosen));
    emit ColorChanged(value_);
}
