// The main window's sections of the settings file and its placement file
// dfm.ini, each read and written through one table.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QStatusBar>

#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkColumns.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/ProfileIniFile.h"
#include "util/uLibForms.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// One key of the window's sections: a Boolean that sets an action's check
// (then, for some, runs what the action does) or a field, or an Integer field.
struct WindowKey {
    // Section and key names in the settings file.
    const char16_t* section;
    const char16_t* key;
    // Default when the key is absent; for a Boolean, nonzero means true.
    int def;
    const char16_t* action = nullptr;
    // Each entry sets exactly one of action, flag and number; loading checks number first, then
    // flag, then action.
    bool TzelkMain::*flag = nullptr;
    int TzelkMain::*number = nullptr;
};

// The table is built anew on each call; its order is the order keys are read and written.
std::vector<WindowKey> WindowKeys() {
    std::vector<WindowKey> keys = {
        {u"Help", u"DebugMode", 0, u"ActionMainHelpDebugMode"},
        {u"Window", u"Max", 0, nullptr, &TzelkMain::FWindowMax},
        {u"Window", u"StatusBar", 1, u"ActionMainVisualStatusBar"},
        {u"Window", u"EnsureVisible", 0, u"ActionMainVisualEnableEnsureVisible"},
        {u"Window", u"YpLikeRestorePos", 0, u"ActionMainVisualYpLikeRestorePos"},
    };
    static const char16_t* const kLite[] = {u"YpLikeLite0", u"YpLikeLite1", u"YpLikeLite2",
                                            u"YpLikeLite3", u"YpLikeLite4", u"YpLikeLite5",
                                            u"YpLikeLite6", u"YpLikeLite7", u"YpLikeLite8",
                                            u"YpLikeLite9", u"YpLikeLite10"};
    static const char16_t* const kLiteActions[] = {
        u"ActionMainVisualYpLikeLite0", u"ActionMainVisualYpLikeLite1",
        u"ActionMainVisualYpLikeLite2", u"ActionMainVisualYpLikeLite3",
        u"ActionMainVisualYpLikeLite4", u"ActionMainVisualYpLikeLite5",
        u"ActionMainVisualYpLikeLite6", u"ActionMainVisualYpLikeLite7",
        u"ActionMainVisualYpLikeLite8", u"ActionMainVisualYpLikeLite9",
        u"ActionMainVisualYpLikeLite10"};
    // Eleven entries, YpLikeLite0 to YpLikeLite10; only YpLikeLite4 defaults to checked.
    for (int i = 0; i <= 10; ++i)
        keys.push_back({u"Window", kLite[i], i == 4 ? 1 : 0, kLiteActions[i]});
    const WindowKey rest[] = {
        {u"Window", u"YpLikeLiteCustomMin", 0, nullptr, nullptr, &TzelkMain::FLiteCustomMin},
        {u"Window", u"YpLikeLiteCustomMax", 15, nullptr, nullptr, &TzelkMain::FLiteCustomMax},
        {u"Window", u"YpLikeLiteCustomCount", 15, nullptr, nullptr, &TzelkMain::FLiteCustomCount},
        {u"Window", u"YpLikeModeFromStream", 1, u"ActionMainVisualYpLikeModeFromStream"},
        {u"Window", u"YpLikeModeFromTempFile", 0, u"ActionMainVisualYpLikeModeFromTempFile"},
        {u"Window", u"CanDMS", 1, u"ActionFileCanDMS"},
        {u"Notify", u"Channel", 1, u"ActionMainNotifyChannel"},
        {u"Notify", u"Refresh", 0, u"ActionMainNotifyRefresh"},
        {u"Notify", u"Error", 1, u"ActionMainNotifyError"},
        {u"Mode", u"Manual", 1, u"ActionMainModeManual"},
        {u"Mode", u"Auto", 0, u"ActionMainModeAuto"},
    };
    keys.insert(keys.end(), std::begin(rest), std::end(rest));
    return keys;
}

const QString kCoolBar = u"CoolBar"_s;
const QString kDfmSection = u"zelkMain"_s;
const QString kIntervalKey = u"TimerInitialize.Interval"_s;

// The check states kept in dfm.ini.
constexpr const char16_t* kStoredChecks[] = {u"ActionTabNow", u"ActionTabLog", u"ActionTabYpLike",
                                             u"ActionCoolFixed"};

// Accepts TRUE, YES or Y and FALSE, NO or N in any case and with spaces around; anything else
// gives nullopt, so the caller leaves the check as it was.
std::optional<bool> ReadStoredBool(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == u"TRUE"_s || t == u"YES"_s || t == u"Y"_s) return true;
    if (t == u"FALSE"_s || t == u"NO"_s || t == u"N"_s) return false;
    return std::nullopt;
}

}  // namespace

void TzelkMain::LoadWindowSettings() {
    TProfileIniFile ini(common_->GetIniFileName());
    for (const WindowKey& k : WindowKeys()) {
        const QString section = QString::fromUtf16(k.section), key = QString::fromUtf16(k.key);
        if (k.number) {
            this->*k.number = ini.ReadInteger(section, key, k.def);
            continue;
        }
        const bool value = ini.ReadBool(section, key, k.def != 0);
        if (k.flag) {
            this->*k.flag = value;
        } else if (QAction* a = Action(QString::fromUtf16(k.action))) {
            a->setChecked(value);
        }
    }
    // What the three checked actions do on their own.
    statusBar()->setVisible(Checked(u"ActionMainVisualStatusBar"_s));
    net_->SetCanDMS(Checked(u"ActionFileCanDMS"_s));
    // Three bands; ID and Width default to -1 and Break to false when absent.
    for (int n = 0; n < 3; ++n) {
        FBands[n].ID = ini.ReadInteger(kCoolBar, u"ID%1"_s.arg(n), -1);
        FBands[n].Width = ini.ReadInteger(kCoolBar, u"Width%1"_s.arg(n), -1);
        FBands[n].Break = ini.ReadBool(kCoolBar, u"Break%1"_s.arg(n), false);
    }
    LoadColumnWidths();
}

QString TzelkMain::SaveWindowSettings() {
    TProfileIniFile ini(common_->GetIniFileName());
    for (const WindowKey& k : WindowKeys()) {
        const QString section = QString::fromUtf16(k.section), key = QString::fromUtf16(k.key);
        if (k.number)
            ini.WriteInteger(section, key, this->*k.number);
        else if (k.flag)
            ini.WriteBool(section, key, isMaximized());
        else
            ini.WriteBool(section, key, Checked(QString::fromUtf16(k.action)));
    }
    // The section is erased first so keys of bands no longer present do not linger.
    ini.EraseSection(kCoolBar);
    for (int n = 0; n < 3; ++n) {
        ini.WriteInteger(kCoolBar, u"ID%1"_s.arg(n), FBands[n].ID);
        ini.WriteInteger(kCoolBar, u"Width%1"_s.arg(n), FBands[n].Width);
        ini.WriteBool(kCoolBar, u"Break%1"_s.arg(n), FBands[n].Break);
    }
    QString error;
    (void)CommitIniFile(ini, &error);
    const QString columns = SaveColumnWidths();
    return error.isEmpty() ? columns : error;
}

void TzelkMain::LoadColumnWidths() {
    TProfileIniFile ini(common_->GetIniFileName());
    const QStringList& captions = setting_->Columns;
    // Caption i is the view's column i; widths are stored under the column's Key, so captions with
    // no known column are skipped.
    for (int i = 0; i < captions.size(); ++i) {
        const TzelkColumn* c = FindColumnByCaption(captions[i]);
        if (!c) continue;
        // Now and Log keep their widths in separate sections, both defaulting to the column's
        // DefaultWidth.
        ListViewNow->setColumnWidth(i, ini.ReadInteger(u"ColumnSize"_s, c->Key, c->DefaultWidth));
        ListViewLog->setColumnWidth(i,
                                    ini.ReadInteger(u"ColumnSizeLog"_s, c->Key, c->DefaultWidth));
    }
}

QString TzelkMain::SaveColumnWidths() {
    TProfileIniFile ini(common_->GetIniFileName());
    const QStringList& captions = setting_->Columns;
    for (int i = 0; i < captions.size(); ++i) {
        const TzelkColumn* c = FindColumnByCaption(captions[i]);
        if (!c) continue;
        ini.WriteInteger(u"ColumnSize"_s, c->Key, ListViewNow->columnWidth(i));
        ini.WriteInteger(u"ColumnSizeLog"_s, c->Key, ListViewLog->columnWidth(i));
    }
    QString error;
    (void)CommitIniFile(ini, &error);
    return error;
}

void TzelkMain::LoadPlacement() {
    TProfileIniFile ini(dfmIniFileName());
    for (const char16_t* name : kStoredChecks) {
        QAction* a = Action(QString::fromUtf16(name));
        const auto v = ReadStoredBool(
            ini.ReadString(kDfmSection, QString::fromUtf16(name) + u".Checked"_s, QString()));
        // The check changes only when the action exists and the stored text parses.
        if (a && v) a->setChecked(*v);
    }
    // Text that does not parse gives 500, as does 0 or less; the result is capped at 60000, so
    // "90000" gives 60000.
    int interval = ProfileStrToIntDef(ini.ReadString(kDfmSection, kIntervalKey, QString()), 500);
    if (interval <= 0) interval = 500;
    TimerInitialize.setInterval(std::min(interval, 60000));

    // A side of 0 or less keeps the window's own; the place is fitted to
    // today's screens.
    QSize client = size();
    if (const int w = ini.ReadInteger(kDfmSection, u"Width"_s, 0); w > 0) client.setWidth(w);
    if (const int h = ini.ReadInteger(kDfmSection, u"Height"_s, 0); h > 0) client.setHeight(h);
    std::optional<QPoint> pos;
    // A position is passed only when both Left and Top are stored; otherwise PlaceWindowOnScreens
    // gets nullopt.
    if (ini.KeyExists(kDfmSection, u"Left"_s) && ini.KeyExists(kDfmSection, u"Top"_s))
        pos = QPoint(ini.ReadInteger(kDfmSection, u"Left"_s, 0),
                     ini.ReadInteger(kDfmSection, u"Top"_s, 0));
    PlaceWindowOnScreens(this, pos, client);
}

QString TzelkMain::SavePlacement() {
    TProfileIniFile ini(dfmIniFileName());
    // The frame's corner, as the start reads it; maximised, minimised or
    // hidden (a hidden window has no frame), the place it goes back to.
    const QRect frame = WindowFrameRect(this);
    // The frame's corner with the client size, matching LoadPlacement, which applies Width and
    // Height to size().
    QRect r(frame.topLeft(), size());
    if (isMaximized() || isMinimized() || !isVisible()) {
        const QRect normal = normalGeometry();
        // Failing a kept place, the normal geometry is shifted by the frame offset: with geometry
        // at (108,131) and frame at (100,100), a normal corner at (208,231) is saved as (200,200).
        r = KeptWindowPlace(this).value_or(
            QRect(normal.topLeft() - (geometry().topLeft() - frame.topLeft()), normal.size()));
    }
    ini.WriteInteger(kDfmSection, u"Left"_s, r.left());
    ini.WriteInteger(kDfmSection, u"Top"_s, r.top());
    ini.WriteInteger(kDfmSection, u"Width"_s, r.width());
    ini.WriteInteger(kDfmSection, u"Height"_s, r.height());
    for (const char16_t* name : kStoredChecks)
        ini.WriteString(kDfmSection, QString::fromUtf16(name) + u".Checked"_s,
                        Checked(QString::fromUtf16(name)) ? u"TRUE"_s : u"FALSE"_s);
    // Saves the interval in use, which LoadPlacement has already brought into 1 to 60000.
    ini.WriteInteger(kDfmSection, kIntervalKey, TimerInitialize.interval());
    QString error;
    (void)CommitIniFile(ini, &error);
    return error;
}
