/*
 * Builds the fixed-size About dialog: the program's version strings from a resource table, plus
 * the versions of the libraries the program links. ExecuteVersionBox is the entry point: it
 * creates the single dialog held in zelkVersion, lets FormShow fill the labels and credits, runs
 * it modally and deletes it afterwards. FormShow must run before exec, because the constructor
 * leaves placeholder texts in the labels.
 */
#include "browser/uzelkVersion.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <curl/curl.h>
// Must be defined before pcre2.h so that the 16-bit API is selected, which lets pcre2_config write
// its version into a char16_t buffer.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <zlib.h>

#include <exception>

#include "browser/uzelkListStyle.h"
#include "core/uzelkConfig.h"
#include "core/uzelkPCRaw.h"

#ifndef ZELK_FILE_VERSION
// Fallback for a build that passes no version; both version entries of the resource take it.
#define ZELK_FILE_VERSION "0.0.0.0"
#endif

using namespace Qt::Literals::StringLiterals;

// Non-null only while ExecuteVersionBox runs, and it doubles as the guard against opening a second
// box.
TzelkVersion* zelkVersion = nullptr;

const TzelkVersionResource& TzelkVersionResource::Program() {
    // A function-local static, built on first use and shared by every dialog created without a
    // resource of its own.
    static const TzelkVersionResource resource{
        u"041103A4"_s,
        {
            {u"Comments"_s, u"フリーソフトです"_s},
            {u"FileDescription"_s, u"zelk"_s},
            {u"FileVersion"_s, QStringLiteral(ZELK_FILE_VERSION)},
            {u"OriginalFilename"_s, u"zelk2"_s},
            {u"ProductName"_s, u"zelk2"_s},
            {u"ProductVersion"_s, QStringLiteral(ZELK_FILE_VERSION)},
        }};
    return resource;
}

// The resource is copied, so the caller's table need not outlive the dialog; a null resource takes
// the program's own.
TzelkVersion::TzelkVersion(const TzelkSetting* setting, const TzelkPCRaw* pcraw, QWidget* owner,
                           const TzelkVersionResource* resource)
    : QDialog(owner),
      pcraw_(pcraw),
      resource_(resource ? *resource : TzelkVersionResource::Program()) {
    setObjectName(u"zelkVersion"_s);
    setWindowTitle(u"zelkVersion"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    PanelIcon = new QFrame(this);
    PanelIcon->setObjectName(u"PanelIcon"_s);
    PanelIcon->setFixedSize(37, 37);
    PanelIcon->setFrameShape(QFrame::Box);
    PanelIcon->setLineWidth(1);
    PanelIcon->setAutoFillBackground(true);
    PanelIcon->setBackgroundRole(QPalette::Base);
    ImageIcon = new QLabel(PanelIcon);
    ImageIcon->setObjectName(u"ImageIcon"_s);
    ImageIcon->setAlignment(Qt::AlignCenter);
    auto* iconLayout = new QHBoxLayout(PanelIcon);
    iconLayout->setContentsMargins(1, 1, 1, 1);
    iconLayout->addWidget(ImageIcon);

    // Each label gets an object name matching its field, and its own name as placeholder text
    // until FormShow runs.
    const auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    LabelOriginalFilename = label(u"LabelOriginalFilename"_s, u"OriginalFilename"_s);
    LabelProductName = label(u"LabelProductName"_s, u"ProductName"_s);
    LabelVersionTitle = label(u"LabelVersionTitle"_s, u"Version."_s);
    LabelVersion = label(u"LabelVersion"_s, u"FileVersion"_s);
    LabelDescription = label(u"LabelDescription"_s, u"LabelDescription"_s);
    LabelPowerdBy = label(u"LabelPowerdBy"_s, u"Powerd by"_s);
    ButtonOK = new QPushButton(u"OK"_s, this);
    ButtonOK->setObjectName(u"ButtonOK"_s);
    ButtonOK->setDefault(true);
    // OK accepts the dialog, which ends exec.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    JvMemoPowerdBy = new QPlainTextEdit(this);
    JvMemoPowerdBy->setObjectName(u"JvMemoPowerdBy"_s);
    JvMemoPowerdBy->setReadOnly(true);
    JvMemoPowerdBy->setLineWrapMode(QPlainTextEdit::NoWrap);
    JvMemoPowerdBy->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    JvMemoPowerdBy->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* version = new QHBoxLayout;
    version->addWidget(LabelVersionTitle);
    version->addWidget(LabelVersion, 1);
    auto* texts = new QVBoxLayout;
    texts->addWidget(LabelOriginalFilename);
    texts->addWidget(LabelProductName);
    texts->addLayout(version);
    texts->addWidget(LabelDescription);
    auto* top = new QHBoxLayout;
    top->addWidget(PanelIcon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addWidget(ButtonOK, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(LabelPowerdBy);
    layout->addWidget(JvMemoPowerdBy, 1);

    // FormCreate
    if (setting) setFont(ToQFont(setting->AllFont, QFont()));
    ImageIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    // The size is at least 298x221, and grows to the layout's size hint when the font needs more
    // room.
    setFixedSize(QSize(298, 221).expandedTo(sizeHint()));
}

std::optional<QString> TzelkVersion::FormShow() {
    const QWidget* owner = parentWidget();
    // The dialog takes the owner's title, or the application name when the owner has none.
    setWindowTitle(owner && !owner->windowTitle().isEmpty() ? owner->windowTitle()
                                                            : QApplication::applicationName());
    // The numbers index kVersionKeys. The first key that fails stops the fill and returns the
    // error text, leaving earlier labels set and the credits unfilled.
    const std::array<std::pair<QLabel*, int>, 4> labels = {{{LabelOriginalFilename, 7},
                                                            {LabelProductName, 9},
                                                            {LabelVersion, 3},
                                                            {LabelDescription, 0}}};
    for (const auto& [target, key] : labels) {
        const std::optional<QString> text = GetVersionString(key);
        if (!text) return u"情報の取得に失敗しました"_s;
        target->setText(*text);
    }
    FillCredits();
    return std::nullopt;
}

std::optional<QString> TzelkVersion::GetVersionString(int index) const {
    // A resource with neither strings nor a translation counts as success with empty texts, while
    // strings without a translation count as failure.
    if (resource_.Strings.isEmpty() && resource_.Translation.isEmpty()) return QString();
    if (resource_.Translation.isEmpty()) return std::nullopt;
    // An index outside kVersionKeys yields an empty string, not a failure.
    if (index < 0 || index >= int(kVersionKeys.size())) return QString();
    return resource_.Strings.value(QString::fromLatin1(kVersionKeys[index]));
}

void TzelkVersion::FillCredits() {
    JvMemoPowerdBy->clear();
    // The pcraw version is read only when the library is loaded; otherwise its line is left out.
    const bool loaded = pcraw_ && pcraw_->PCRawLoaded;
    JvMemoPowerdBy->setPlainText(
        CreditLines(loaded, loaded ? pcraw_->PCRawVersion : QString()).join(u'\n'));
}

// Each line reads name (version). When pcraw is loaded its line comes first, and a blank line
// comes before the closing note.
QStringList TzelkVersion::CreditLines(bool pcrawLoaded, const QString& pcrawVersion) {
    QStringList lines;
    if (pcrawLoaded) lines << u"libpcraw.so (%1)"_s.arg(pcrawVersion);
    const auto credit = [&lines](const QString& name, const QString& version) {
        lines << name + u" ("_s + version + u')';
    };
    credit(u"Qt"_s, QString::fromLatin1(qVersion()));
    credit(u"Qt WebEngine"_s, QString::fromLatin1(qWebEngineVersion()) + u", Chromium "_s +
                                  QString::fromLatin1(qWebEngineChromiumVersion()));
    credit(u"libcurl"_s, QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version));
    char16_t pcre[32] = {};
    // pcre2_config returns the number of code units it wrote, including the terminating zero, so
    // one is dropped from the length; a result of 1 or less gives an empty version.
    const int pcreLength = pcre2_config(PCRE2_CONFIG_VERSION, pcre);
    credit(u"PCRE2"_s, pcreLength > 1 ? QString::fromUtf16(pcre, pcreLength - 1) : QString());
    credit(u"zlib"_s, QString::fromLatin1(zlibVersion()));
    lines << QString() << u"詳しい情報はREADME.mdを参照のこと"_s;
    return lines;
}

void ExecuteVersionBox(QWidget* owner, const TzelkSetting* setting, const TzelkPCRaw* pcraw,
                       const std::function<void(const QString&)>& showError,
                       const TzelkVersionResource* resource) {
    // A second call while the box is open returns at once.
    if (zelkVersion) return;
    zelkVersion = new TzelkVersion(setting, pcraw, owner, resource);
    // The guard deletes the dialog and clears the pointer on every exit: after exec, after an
    // error from FormShow and after an exception.
    const auto freeBox = qScopeGuard([] {
        delete zelkVersion;
        zelkVersion = nullptr;
    });
    // A failing FormShow reports its message and the dialog is never shown. Exceptions from
    // filling or running it go to showError as locally encoded text, and are swallowed when there
    // is no showError.
    try {
        if (const std::optional<QString> error = zelkVersion->FormShow()) {
            if (showError) showError(*error);
            return;
        }
        zelkVersion->exec();
    } catch (const std::exception& e) {
        if (showError) showError(QString::fromLocal8Bit(e.what()));
    }
}
