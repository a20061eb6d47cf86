// The browser's settings: every user option, the directories, the favourite
// rules, the shown columns and the tool commands, loaded from and saved to
// the settings file.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "core/uzelkCommon.h"
#include "platform/Color.h"

class TProfileIniFile;

// A font as the settings keep it; the widgets turn it into a QFont.
struct TzelkFont {
    QString Name;
    int Size = 0;  // points

    bool operator==(const TzelkFont&) const = default;
};

class TzelkSetting {
public:
    // The font a missing font key takes: the system's icon font at the
    // moment of each Load, handed in by the window code.
    using FontSource = std::function<TzelkFont()>;

    TzelkSetting(QString iniFileName, FontSource iconFont);
    TzelkSetting(const TzelkSetting&) = delete;
    TzelkSetting& operator=(const TzelkSetting&) = delete;

    const QString& IniFileName() const { return iniFileName_; }

    // Reads the whole object from the settings file; a missing file gives
    // every default. Directories whose Url stays keep their current channels,
    // PCRaw stream and last fetch time; everything else of them starts anew.
    void Load();
    void Reload() { Load(); }
    // Writes the whole object in one transaction that keeps every other
    // section and key of the file. On failure the file stays as it was and
    // error receives WriteFailureText of the file.
    [[nodiscard]] bool Save(QString* error = nullptr);

    // The Windows values of a priority index (0 unchanged, 1 above normal,
    // 2 normal, 3 below normal); 0 for any other index.
    static int PriorityClassOf(int index);
    static int ThreadPriorityOf(int index);
    // The nice value a program started with that index gets; none for
    // "unchanged" and any unknown index.
    static std::optional<int> NiceValueOf(int index);

    bool ClickActive = false;
    bool LogRankUp = false;
    bool KeyF5Refresh = false;
    bool MouseDClickChOpen = false;
    bool GridLine = false;
    bool CutLongString = false;
    bool KeyEnterChOpen = false;
    bool AutoDownLoad = false;
    bool Player = false;
    bool Minimized = false;
    int Protocol = 0;
    int LogRangeHour = 0;
    int Rank2 = 0;
    QString Proxy;
    QString ApplicationTitle;
    QString BallonTimer;
    QString Timeout;
    QString NotifyTitle;
    QString PlayerType;
    QString Browser;
    QString PlayerFileName;
    QString CutLongStringRange;
    QString PeerCast;
    TColor TextLinkColor = 0;
    TColor TextFontColor = 0;
    TColor BackColor = 0;
    TzelkFont TextFont;
    QStringList Columns;
    QStringList Tools;
    TzelkFavoriteList FavoriteList;
    TzelkYpList YpList;
    bool TaskTray = false;
    bool TTS = false;
    bool Unique = false;
    int CommandProcess = 0;
    int ZELKProcess = 0;
    int ZELKThread = 0;
    int PeerCastProcess = 0;
    QString TTSSpeed;
    bool PositionLeftTop = false;
    bool PositionRightBottom = false;
    bool PositionLeftBottom = false;
    bool PositionRightTop = false;
    bool Position = false;
    bool SoundCustom = false;
    bool Sound = false;
    QString SoundFile;
    QString Browser2ch;
    QString Ptn2ch;
    int Update2 = 0;
    bool DirectChOpen = false;
    bool LocalChInfo = false;
    QString LocalChInfoAddr;
    bool RankUpOrDown2None = false;
    TColor TextLinkSelColor = 0;
    TzelkFont AllFont;
    QString EventOnCreate;
    QString EventOnDestroy;
    TColor TextVisitColor = 0;
    bool Visit = false;
    bool NotifyFavoriteOnly = false;

    ZELK_SETTER(bool, ClickActive)
    ZELK_SETTER(bool, LogRankUp)
    ZELK_SETTER(bool, KeyF5Refresh)
    ZELK_SETTER(bool, MouseDClickChOpen)
    ZELK_SETTER(bool, GridLine)
    ZELK_SETTER(bool, CutLongString)
    ZELK_SETTER(bool, KeyEnterChOpen)
    ZELK_SETTER(bool, AutoDownLoad)
    ZELK_SETTER(bool, Player)
    ZELK_SETTER(bool, Minimized)
    ZELK_SETTER(int, Protocol)
    ZELK_SETTER(int, LogRangeHour)
    ZELK_SETTER(int, Rank2)
    ZELK_SETTER(QString, Proxy)
    ZELK_SETTER(QString, ApplicationTitle)
    ZELK_SETTER(QString, BallonTimer)
    ZELK_SETTER(QString, Timeout)
    ZELK_SETTER(QString, NotifyTitle)
    ZELK_SETTER(QString, PlayerType)
    ZELK_SETTER(QString, Browser)
    ZELK_SETTER(QString, PlayerFileName)
    ZELK_SETTER(QString, CutLongStringRange)
    ZELK_SETTER(QString, PeerCast)
    ZELK_SETTER(TColor, TextLinkColor)
    ZELK_SETTER(TColor, TextFontColor)
    ZELK_SETTER(TColor, BackColor)
    ZELK_SETTER(bool, TaskTray)
    ZELK_SETTER(bool, TTS)
    ZELK_SETTER(bool, Unique)
    ZELK_SETTER(int, CommandProcess)
    ZELK_SETTER(int, ZELKProcess)
    ZELK_SETTER(int, ZELKThread)
    ZELK_SETTER(int, PeerCastProcess)
    ZELK_SETTER(QString, TTSSpeed)
    ZELK_SETTER(bool, PositionLeftTop)
    ZELK_SETTER(bool, PositionRightBottom)
    ZELK_SETTER(bool, PositionLeftBottom)
    ZELK_SETTER(bool, PositionRightTop)
    ZELK_SETTER(bool, Position)
    ZELK_SETTER(bool, SoundCustom)
    ZELK_SETTER(bool, Sound)
    ZELK_SETTER(QString, SoundFile)
    ZELK_SETTER(QString, Browser2ch)
    ZELK_SETTER(QString, Ptn2ch)
    // 0 or less is stored as 10.
    void SetUpdate2(int value) { Update2 = value > 0 ? value : 10; }
    ZELK_SETTER(bool, DirectChOpen)
    ZELK_SETTER(bool, LocalChInfo)
    ZELK_SETTER(QString, LocalChInfoAddr)
    ZELK_SETTER(bool, RankUpOrDown2None)
    ZELK_SETTER(TColor, TextLinkSelColor)
    ZELK_SETTER(QString, EventOnCreate)
    ZELK_SETTER(QString, EventOnDestroy)
    ZELK_SETTER(TColor, TextVisitColor)
    ZELK_SETTER(bool, Visit)
    ZELK_SETTER(bool, NotifyFavoriteOnly)

private:
    QString iniFileName_;
    FontSource iconFont_;
};

// The browser's one settings object; set once by the main window. Code that
// can take the object as a parameter does so.
extern TzelkSetting* zelkSetting;

// What the user is told of one of the program's files that could not be
// written (the reason goes to the log).
QString WriteFailureText(const QString& fileName);
// Commits ini; false, and WriteFailureText of its file in error (when
// given), when it could not.
[[nodiscard]] bool CommitIniFile(TProfileIniFile& ini, QString* error);
