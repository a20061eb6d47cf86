// A colour picker: the standard and the system colours by name, the custom
// colours met so far, and "Custom..." which asks the colour dialog.
#pragma once

#include <QComboBox>

#include "platform/Color.h"

class TzelkDialogHost;

class TColorComboBox : public QComboBox {
    Q_OBJECT
public:
    TColorComboBox(TzelkDialogHost& host, QWidget* parent = nullptr);

    TColor ColorValue() const { return value_; }
    // Shows value exactly, as a custom entry when no entry has it; emits
    // nothing.
    void SetColorValue(TColor value);

signals:
    // The user picked an entry or confirmed the colour dialog.
    void ColorChanged(TColor value);

private:
    void picked(int index);
    int indexOfValue(TColor value) const;
    int addCustom(TColor value);

    TzelkDialogHost& host_;
    TColor value_ = 0;
    int customIndex_ = -1;  // the "Custom..." entry, always last
};
