// The find dialog: asks for the text the channel lists are searched for,
// keeps the last ten texts in find.txt and turns a text into the
// entity-encoded pattern the search and the <findvalue/> tags use.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QPushButton;
class TzelkCommon;
class TzelkSetting;
class VBRegExp;

class TzelkFind : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHistoryMax = 10;

    // historyFile is find.txt; it is read here and written at every close.
    TzelkFind(TzelkCommon& common, const TzelkSetting* setting, const QString& historyFile,
              QWidget* owner = nullptr);

    QComboBox* ComboBoxValue = nullptr;
    QCheckBox* CheckBoxFindTemporary = nullptr;
    QCheckBox* CheckBoxResultMoveUp = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QAction* ActionFindOK = nullptr;
    QAction* ActionFindCancel = nullptr;
    QAction* ActionFindDropDown = nullptr;
    QAction* ActionFindClose = nullptr;

    // The pattern of the last OK; the two flags as the boxes were then.
    QString FindValue;
    bool FindTemporary = true;
    bool ResultMoveUp = false;

    // The program font, again after the settings changed it.
    void ApplyFont(const TzelkSetting& setting);
    QStringList History() const;

    // Every close passes here: the history is written.
    void done(int result) override;

    void ActionFindOKExecute();
    void ActionFindCancelExecute();
    void ActionFindDropDownExecute();
    void ActionFindCloseExecute();

    // Leading and trailing code points up to U+0020 go; a full-width space stays.
    static QString TrimBlanks(const QString& text);
    // Every blank (U+3000 or whitespace) separates alternatives; the result
    // is entity-encoded like the channel texts it is matched against.
    static QString MakePattern(const QString& text, VBRegExp& regExp);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Esc first closes the open history list; false when none is open.
    bool closeOpenList();
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void setFindValue(const QString& value);
    void loadHistory();
    void addToHistory(const QString& text);

    TzelkCommon& common_;
    QString historyFile_;
    bool listOpen_ = false;
};

// The one find dialog; lives as long as the program.
extern TzelkFind* zelkFind;
