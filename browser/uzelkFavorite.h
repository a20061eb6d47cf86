// The favourites editor: edits the settings' favourite rules in place; OK
// saves the settings file, every closing reloads it, so Cancel discards.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class TColorComboBox;
class TzelkDialogHost;
class TzelkFavoriteItem;
class TzelkFavoriteList;
class TzelkSetting;

// The widgets are public because the flag table in the source file takes their member addresses
// from outside the class.
class TzelkFavorite : public QDialog {
    Q_OBJECT
public:
    TzelkFavorite(TzelkSetting& setting, TzelkDialogHost& host, QWidget* owner = nullptr);

    QListWidget* favListBox;
    QPushButton* favButtonAdd;
    QPushButton* favButtonDel;
    QPushButton* favButtonUp;
    QPushButton* favButtonDown;
    QPushButton* favButtonOK;
    QPushButton* favButtonCancel;
    QGroupBox* favSettingPanel;
    QLineEdit* favEditTitle;
    QLineEdit* favEditWord;
    QTabWidget* JvPageControl;
    QWidget* favTabSheetTarget1;
    QWidget* favTabSheetTarget2;
    QWidget* favTabSheetProcess;
    QCheckBox* favCheckBoxChannelName;
    QCheckBox* favCheckBoxDescription;
    QCheckBox* favCheckBoxComment;
    QCheckBox* favCheckBoxContactURL;
    QCheckBox* favCheckBoxYpAddr;
    QCheckBox* favCheckBoxStreamURL;
    QCheckBox* favCheckBoxType;
    QCheckBox* favCheckBoxListeners;
    QCheckBox* favCheckBoxBitrate;
    QCheckBox* favCheckBoxRegExp;
    QCheckBox* favCheckBoxListDisable;
    QCheckBox* favCheckBoxNotNotify;
    QCheckBox* favCheckBoxYpLite;
    QCheckBox* favCheckBoxColorText;
    TColorComboBox* favColorComboText;
    QCheckBox* favCheckBoxColor;
    TColorComboBox* favColorCombo;
    QLineEdit* favEditSoundFile;
    QToolButton* favButtonSoundFile;
    QPushButton* favButtonPlayTest;

    // FormShow and FormClose are called from showEvent and done; the rest are slots wired in the
    // constructor.
    void FormShow();
    void FormClose();
    void favButtonOKClick();
    void favListBoxClick();
    // row is the index of the list row whose check box changed.
    void favListBoxClickCheck(int row);
    void favChange();
    void favButtonAddClick();
    void favButtonDelClick();
    void favButtonUpClick();
    void favButtonDownClick();
    void favButtonSoundFileClick();
    void favButtonPlayTestClick();

    // Runs FormClose for every ending, accept or reject, before closing.
    void done(int result) override;

protected:
    // Calls FormShow on the first show only.
    void showEvent(QShowEvent* event) override;

private:
    void FillList(const TzelkFavoriteList* list);
    void ShowItem(const TzelkFavoriteItem* item);
    void EnableEditor(bool on);
    void Reload();
    void moveSelected(int delta);
    QList<QCheckBox*> targetCheckBoxes() const;

    // Held by reference, so the settings and the host must outlive the dialog.
    TzelkSetting& setting_;
    TzelkDialogHost& host_;
    // True while ShowItem fills the editor; favChange ignores change signals while it is set.
    bool FUpdating = false;
    // Set by the first showEvent and never cleared.
    bool shown_ = false;
};

// The editor while it is open; null otherwise.
extern TzelkFavorite* zelkFavorite;
// The row selected when the editor last closed; 0 at program start.
extern int LastFavoriteIndex;
