// The About box: the program's title and icon, four texts of its version
// table and the credits of the libraries it runs on.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TzelkPCRaw;
class TzelkSetting;

// What the Windows build read from its version resource: one translation
// (language and code page as eight hexadecimal digits) and its texts.
struct TzelkVersionResource {
    // Empty: the table has no translation entry.
    QString Translation;
    QHash<QString, QString> Strings;

    // The table compiled into the program.
    static const TzelkVersionResource& Program();
};

class TzelkVersion : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 12> kVersionKeys = {
        "Comments",     "CompanyName",    "FileDescription", "FileVersion",
        "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
        "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};

    // pcraw may be null (no library); resource null: the program's table.
    TzelkVersion(const TzelkSetting* setting, const TzelkPCRaw* pcraw, QWidget* owner,
                 const TzelkVersionResource* resource = nullptr);

    QFrame* PanelIcon = nullptr;
    QLabel* ImageIcon = nullptr;
    QLabel* LabelOriginalFilename = nullptr;
    QLabel* LabelProductName = nullptr;
    QLabel* LabelVersionTitle = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelDescription = nullptr;
    QPushButton* ButtonOK = nullptr;
    QLabel* LabelPowerdBy = nullptr;
    QPlainTextEdit* JvMemoPowerdBy = nullptr;

    // Fills every text again; the message when the table has no translation.
    [[nodiscard]] std::optional<QString> FormShow();
    // The text of key index in the table; none when the table has no
    // translation entry.
    std::optional<QString> GetVersionString(int index) const;
    void FillCredits();

    // "libpcraw.so (…)" when loaded, one line per library, an empty line
    // and where to read more.
    static QStringList CreditLines(bool pcrawLoaded, const QString& pcrawVersion);

private:
    const TzelkPCRaw* pcraw_;
    const TzelkVersionResource& resource_;
};

// The open About box; null while none is shown.
extern TzelkVersion* zelkVersion;

// Shows the box modally unless one is open; frees it and clears the global
// in every case. showError receives the failure of opening.
void ExecuteVersionBox(QWidget* owner, const TzelkSetting* setting, const TzelkPCRaw* pcraw,
                       const std::function<void(const QString&)>& showError,
                       const TzelkVersionResource* resource = nullptr);
