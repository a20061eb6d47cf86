/*
 * Reads and writes the program's settings in an INI file. Each Transfer template lists a section's
 * keys, defaults and fields once. Run with Loader, it reads the keys into the fields; run with
 * Saver, it writes the fields back under the same keys, so a key added to a template is both
 * loaded and saved. Load rebuilds the directory, column, tool and favorite lists from numbered
 * keys, stopping at the first missing number. It carries channel data over to directories whose
 * URL survives the reload. Save erases each list section before rewriting it, then commits the
 * file.
 */
#include "core/uzelkConfig.h"

#include "core/uzelkColumns.h"
#include "platform/ProfileIniFile.h"

using namespace Qt::Literals::StringLiterals;

// The settings object that other code reads; null until something assigns it.
TzelkSetting* zelkSetting = nullptr;

namespace {

const QString kYP = u"YP"_s;
const QString kURL = u"URL"_s;
const QString kNotify = u"Notify"_s;
const QString kEtc = u"Etc"_s;
const QString kColumnVisible = u"ColumnVisible"_s;
const QString kOperation = u"Operation"_s;
const QString kTool = u"Tool"_s;
const QString kFavorite = u"Favorite"_s;
const QString kColorFont = u"ColorFont"_s;
const QString kPriority = u"Priority"_s;
const QString kEvent = u"Event"_s;

// The key of entry n of a list section: the stem and n in decimal.
QString Nth(const char16_t* stem, int n) {
    // Nth(u"Title", 3) gives "Title3"; the stem must be a null-terminated literal.
    return QString::fromUtf16(stem) + QString::number(n);
}

// The two directions of one key table: Load reads each row into its
// field, Save writes each field back under the same key.
class Loader {
public:
    explicit Loader(const TProfileIniFile& ini) : ini_(ini) {}
    void Bool(const QString& section, const QString& key, bool& field, bool def) {
        field = ini_.ReadBool(section, key, def);
    }
    void Int(const QString& section, const QString& key, int& field, int def) {
        field = ini_.ReadInteger(section, key, def);
    }
    void Str(const QString& section, const QString& key, QString& field, const QString& def) {
        field = ini_.ReadString(section, key, def);
    }
    // A number kept as text: missing or no number reads as def.
    void IntText(const QString& section, const QString& key, QString& field, int readDef, int) {
        // The last default belongs to Saver and is unused here.
        field = QString::number(ini_.ReadInteger(section, key, readDef));
    }
    // The field is not touched: the value read goes through set, so the setter's own handling of
    // it applies on load.
    template <typename Setter>
    void IntVia(const QString& section, const QString& key, int&, int def, Setter set) {
        set(ini_.ReadInteger(section, key, def));
    }

private:
    const TProfileIniFile& ini_;
};

// Ignores every default and writes each field, even one that equals its default.
class Saver {
public:
    explicit Saver(TProfileIniFile& ini) : ini_(ini) {}
    void Bool(const QString& section, const QString& key, bool& field, bool) {
        ini_.WriteBool(section, key, field);
    }
    void Int(const QString& section, const QString& key, int& field, int) {
        ini_.WriteInteger(section, key, field);
    }
    void Str(const QString& section, const QString& key, QString& field, const QString&) {
        ini_.WriteString(section, key, field);
    }
    // Written as an integer; text that is no whole number is written as writeDef.
    void IntText(const QString& section, const QString& key, QString& field, int, int writeDef) {
        ini_.WriteInteger(section, key, ProfileStrToIntDef(field, writeDef));
    }
    template <typename Setter>
    void IntVia(const QString& section, const QString& key, int& field, int, Setter) {
        // Writes the field directly; the setter is used only by Loader.
        ini_.WriteInteger(section, key, field);
    }

private:
    TProfileIniFile& ini_;
};

template <typename Io>
void TransferDirectory(TzelkYpItem& d, Io& io, int n) {
    io.Bool(kYP, Nth(u"Enabled", n), d.Enabled, false);
    io.Str(kYP, Nth(u"Title", n), d.Title, {});
    io.Str(kYP, Nth(u"Url", n), d.Url, {});
    io.Str(kYP, Nth(u"Host", n), d.Host, u"localhost:7144"_s);
    io.Str(kYP, Nth(u"Bitrate", n), d.Bitrate, u"*"_s);
    // Not the "wmv|raw" of a directory made in the dialog.
    io.Str(kYP, Nth(u"ChType", n), d.ChType, u"wmv"_s);
    io.Str(kYP, Nth(u"Script", n), d.Script, {});
    io.Bool(kYP, Nth(u"UTF2SJIS", n), d.Utf2Sjis, true);
    io.Bool(kYP, Nth(u"ChatURLFix", n), d.ChatURLFix, false);
    io.Str(kYP, Nth(u"PCRawChName2", n), d.PCRawChName, u"^index(_[a-z]+)?\\.txt$"_s);
    io.Str(kYP, Nth(u"PCRawChIP", n), d.PCRawChIP, {});
    io.Bool(kYP, Nth(u"NoNotify2", n), d.NoNotify2, false);
}

template <typename Io>
void TransferRule(TzelkFavoriteItem& r, Io& io, int n) {
    io.Bool(kFavorite, Nth(u"Enabled", n), r.Enabled, false);
    io.Str(kFavorite, Nth(u"Title", n), r.Title, {});
    io.Str(kFavorite, Nth(u"Word", n), r.Word, {});
    io.Bool(kFavorite, Nth(u"Channel", n), r.Channel, false);
    io.Bool(kFavorite, Nth(u"Description", n), r.Description, false);
    io.Bool(kFavorite, Nth(u"StreamURL", n), r.StreamURL, false);
    io.Bool(kFavorite, Nth(u"YpAddr", n), r.YpAddr, false);
    io.Bool(kFavorite, Nth(u"Comment", n), r.Comment, false);
    io.Bool(kFavorite, Nth(u"ContactURL", n), r.ContactURL, false);
    io.Bool(kFavorite, Nth(u"ChType", n), r.ChType, false);
    io.Bool(kFavorite, Nth(u"Listeners", n), r.Listeners, false);
    io.Bool(kFavorite, Nth(u"Bitrate", n), r.Bitrate, false);
    io.Bool(kFavorite, Nth(u"RegExp", n), r.RegExp, false);
    io.Str(kFavorite, Nth(u"FileName", n), r.FileName, {});
    io.Bool(kFavorite, Nth(u"ColorEnabled", n), r.ColorEnabled, false);
    io.Int(kFavorite, Nth(u"Color", n), r.Color, clWindow);
    io.Bool(kFavorite, Nth(u"ColorTextEnabled", n), r.ColorTextEnabled, false);
    io.Int(kFavorite, Nth(u"ColorText", n), r.ColorText, clWindowText);
    io.Bool(kFavorite, Nth(u"ListDisable", n), r.ListDisable, false);
    io.Bool(kFavorite, Nth(u"YpLike", n), r.YpLike, false);
    io.Bool(kFavorite, Nth(u"NotNotify", n), r.NotNotify, false);
}

// [URL], [Notify] and [Etc], in file order.
template <typename Io>
void TransferNetwork(TzelkSetting& s, Io& io) {
    io.Int(kURL, u"Protocol"_s, s.Protocol, 0);
    io.Str(kURL, u"Proxy"_s, s.Proxy, {});
    // A missing key reads as 30, while text that is no number is saved as 60.
    io.IntText(kURL, u"Timeout"_s, s.Timeout, 30, 60);
    io.Bool(kURL, u"LocalChInfo"_s, s.LocalChInfo, false);
    io.Str(kURL, u"LocalChInfoAddr"_s, s.LocalChInfoAddr,
           u"http://localhost:7144/admin?cmd=viewxml"_s);

    io.Int(kNotify, u"Rank2"_s, s.Rank2, 4);
    // Update2 alone goes through IntVia, so a loaded value passes SetUpdate2 rather than being
    // stored as read.
    io.IntVia(kNotify, u"Update2"_s, s.Update2, 10, [&](int v) { s.SetUpdate2(v); });
    io.Str(kNotify, u"Title"_s, s.NotifyTitle, u"zelk 通知"_s);
    io.Bool(kNotify, u"LogRankUp"_s, s.LogRankUp, true);
    io.Str(kNotify, u"BallonTimer"_s, s.BallonTimer, u"10"_s);
    io.Int(kNotify, u"LogRangeHour"_s, s.LogRangeHour, 1);
    io.Bool(kNotify, u"CutLongString"_s, s.CutLongString, true);
    io.Str(kNotify, u"CutLongStringRange"_s, s.CutLongStringRange, u"50"_s);
    io.Bool(kNotify, u"ClickActive"_s, s.ClickActive, true);
    io.Bool(kNotify, u"TTS"_s, s.TTS, false);
    io.Str(kNotify, u"TTSSpeed"_s, s.TTSSpeed, u"140"_s);
    io.Bool(kNotify, u"Unique"_s, s.Unique, true);
    io.Bool(kNotify, u"Position"_s, s.Position, false);
    io.Bool(kNotify, u"PositionLeftTop"_s, s.PositionLeftTop, false);
    io.Bool(kNotify, u"PositionRightTop"_s, s.PositionRightTop, false);
    io.Bool(kNotify, u"PositionLeftBottom"_s, s.PositionLeftBottom, false);
    io.Bool(kNotify, u"PositionRightBottom"_s, s.PositionRightBottom, true);
    io.Bool(kNotify, u"Sound"_s, s.Sound, true);
    io.Bool(kNotify, u"SoundCustom"_s, s.SoundCustom, false);
    io.Str(kNotify, u"SoundFile"_s, s.SoundFile, {});
    io.Bool(kNotify, u"RankUpOrDown2None"_s, s.RankUpOrDown2None, true);
    // The key's name differs from its field; renaming either breaks reading older files.
    io.Bool(kNotify, u"notifyCheckBoxFavorite"_s, s.NotifyFavoriteOnly, false);

    io.Str(kEtc, u"Browser"_s, s.Browser, {});
    io.Bool(kEtc, u"Minimized"_s, s.Minimized, false);
    io.Str(kEtc, u"ApplicationTitle"_s, s.ApplicationTitle, u"zelk"_s);
    io.Str(kEtc, u"PeerCast"_s, s.PeerCast, u"/usr/local/bin/peercast"_s);
    io.Bool(kEtc, u"AutoDownLoad"_s, s.AutoDownLoad, false);
    io.Bool(kEtc, u"Player"_s, s.Player, false);
    io.Str(kEtc, u"PlayerType"_s, s.PlayerType, u"wmv"_s);
    io.Str(kEtc, u"PlayerFileName"_s, s.PlayerFileName, u"tovan"_s);
    io.Bool(kEtc, u"TaskTray"_s, s.TaskTray, true);
    // The key "2ch" holds the bulletin-board browser and "2chPtn" the pattern that picks it.
    io.Str(kEtc, u"2ch"_s, s.Browser2ch, {});
    // The hosts of the bulletin-board service and its adult sister site.
    io.Str(kEtc, u"2chPtn"_s, s.Ptn2ch,
           u"^https?://([^/]+\\.)?(2ch\\.net|5ch\\.net|bbspink\\.com)(/|:|$)"_s);
    io.Bool(kEtc, u"DirectChOpen"_s, s.DirectChOpen, true);
}

template <typename Io>
void TransferOperation(TzelkSetting& s, Io& io) {
    io.Bool(kOperation, u"MouseDClickChOpen"_s, s.MouseDClickChOpen, true);
    io.Bool(kOperation, u"KeyEnterChOpen"_s, s.KeyEnterChOpen, false);
    io.Bool(kOperation, u"KeyF5Refresh"_s, s.KeyF5Refresh, false);
}

// [ColorFont], [Priority] and [Event]; iconFont is the default of both fonts.
template <typename Io>
void TransferLook(TzelkSetting& s, Io& io, const TzelkFont& iconFont) {
    // Both fonts fall back to the icon font supplied at load time; on save these defaults play no
    // part.
    io.Str(kColorFont, u"TextFontName"_s, s.TextFont.Name, iconFont.Name);
    io.Int(kColorFont, u"TextFontSize"_s, s.TextFont.Size, iconFont.Size);
    io.Str(kColorFont, u"AllFontName"_s, s.AllFont.Name, iconFont.Name);
    io.Int(kColorFont, u"AllFontSize"_s, s.AllFont.Size, iconFont.Size);
    io.Int(kColorFont, u"TextFontColor"_s, s.TextFontColor, clWindowText);
    io.Int(kColorFont, u"TextLinkColor"_s, s.TextLinkColor, clBlue);
    io.Int(kColorFont, u"BackColor"_s, s.BackColor, clWindow);
    io.Bool(kColorFont, u"GridLine"_s, s.GridLine, false);
    io.Int(kColorFont, u"TextLinkSelColor"_s, s.TextLinkSelColor, clHighlightText);
    io.Int(kColorFont, u"TextVisitColor"_s, s.TextVisitColor, clPurple);
    io.Bool(kColorFont, u"Visit"_s, s.Visit, true);

    // Each value is an index that PriorityClassOf, ThreadPriorityOf and NiceValueOf map below; 0
    // maps to no change in all three.
    io.Int(kPriority, u"ZELKProcess"_s, s.ZELKProcess, 0);
    io.Int(kPriority, u"ZELKThread"_s, s.ZELKThread, 0);
    io.Int(kPriority, u"PeerCastProcess"_s, s.PeerCastProcess, 0);
    io.Int(kPriority, u"CommandProcess"_s, s.CommandProcess, 0);

    io.Str(kEvent, u"OnCreate"_s, s.EventOnCreate, {});
    io.Str(kEvent, u"OnDestroy"_s, s.EventOnDestroy, {});
}

}  // namespace

TzelkSetting::TzelkSetting(QString iniFileName, FontSource iconFont)
    : iniFileName_(std::move(iniFileName)), iconFont_(std::move(iconFont)) {}

void TzelkSetting::Load() {
    const TProfileIniFile ini(iniFileName_);
    // A read failure only warns; Load goes on with whatever the file yields, so the defaults fill
    // in.
    if (ini.ReadFailed())
        qWarning("%s cannot be read; the defaults apply", qUtf8Printable(iniFileName_));
    Loader io(ini);

    // The directories of the last load are kept aside until the new ones
    // have taken over what survives a reload.
    std::vector<std::unique_ptr<TzelkYpItem>> previous;
    // Extract(0) empties YpList while moving ownership into previous. The static_cast holds
    // because CreateItem only ever makes TzelkYpItem.
    while (YpList.GetCount() > 0)
        previous.emplace_back(static_cast<TzelkYpItem*>(YpList.Extract(0).release()));
    // Counting stops at the first missing TitleN: with Title0, Title1 and Title3 present, only
    // entries 0 and 1 load.
    for (int n = 0; ini.KeyExists(kYP, Nth(u"Title", n)); ++n) {
        auto d = std::make_unique<TzelkYpItem>();
        TransferDirectory(*d, io, n);
        // When two entries share a URL, the first kept wins and the later one is dropped.
        if (!YpList.ExistsUrl(d->Url)) YpList.Add(std::move(d));
    }

    TransferNetwork(*this, io);

    Columns.clear();
    // A [ColumnVisible] section with any key lists the columns, even if it yields none via
    // Column0…; only a section with no keys at all falls back to the default captions.
    if (!ini.SectionKeys(kColumnVisible).isEmpty()) {
        for (int n = 0; ini.KeyExists(kColumnVisible, Nth(u"Column", n)); ++n)
            Columns << ColumnCaptionOfKey(ini.ReadString(kColumnVisible, Nth(u"Column", n), {}));
    } else {
        Columns = DefaultColumnCaptions();
    }

    TransferOperation(*this, io);

    Tools.clear();
    for (int n = 0; ini.KeyExists(kTool, Nth(u"key", n)); ++n)
        Tools << ini.ReadString(kTool, Nth(u"key", n), {}) + u'=' +
                     ini.ReadString(kTool, Nth(u"cmd", n), {});

    FavoriteList.Clear();
    for (int n = 0; ini.KeyExists(kFavorite, Nth(u"Title", n)); ++n) {
        auto r = std::make_unique<TzelkFavoriteItem>();
        TransferRule(*r, io, n);
        FavoriteList.Add(std::move(r));
    }

    // An empty iconFont_ function leaves both fonts defaulting to an empty TzelkFont.
    TransferLook(*this, io, iconFont_ ? iconFont_() : TzelkFont{});

    // Unique is known only now; the carried-over lists are filtered by it.
    for (TzelkYpItem* d : YpList.Items())
        d->SetUnique(Unique);
    // Old and new entries are matched by exact URL. Only ChList, the PCRaw handle and time, and
    // LastUpdate carry over; ChListLog, ChListPrev and UpdateCount start fresh.
    for (const auto& old : previous) {
        const int i = YpList.IndexOfUrl(old->Url);
        if (i < 0) continue;
        TzelkYpItem* d = YpList.GetItem(i);
        d->ChList.Assign(old->ChList);
        d->PCRawHandle = old->PCRawHandle;
        d->PCRawUpdateTime = old->PCRawUpdateTime;
        d->LastUpdate = old->LastUpdate;
    }
    // A PCRaw stream no directory took over closes with its last holder here.
}

// On a failed commit, returns false and puts the message in error when error is non-null.
bool TzelkSetting::Save(QString* error) {
    TProfileIniFile ini(iniFileName_);
    Saver io(ini);

    // Erasing first keeps stale entries from coming back: with 5 directories saved before and 3
    // now, Title3 and Title4 would stay in the file and load again.
    ini.EraseSection(kYP);
    for (int n = 0; n < YpList.GetCount(); ++n)
        TransferDirectory(*YpList.GetItem(n), io, n);

    // [Notify] is never erased: the main window keeps keys of its own there.
    TransferNetwork(*this, io);

    ini.EraseSection(kColumnVisible);
    for (int n = 0; n < Columns.size(); ++n)
        ini.WriteString(kColumnVisible, Nth(u"Column", n), ColumnKeyOfCaption(Columns[n]));

    TransferOperation(*this, io);

    // Each line keeps its own command, also where two tools share a name.
    ini.EraseSection(kTool);
    for (int n = 0; n < Tools.size(); ++n) {
        const QString& line = Tools[n];
        // The split is at the first '=', matching how Load joins key and cmd: "grep=a=b" saves key
        // "grep" and cmd "a=b". A line without '=' saves whole as the key, with an empty cmd.
        const qsizetype eq = line.indexOf(u'=');
        ini.WriteString(kTool, Nth(u"key", n), eq < 0 ? line : line.left(eq));
        ini.WriteString(kTool, Nth(u"cmd", n), eq < 0 ? QString() : line.mid(eq + 1));
    }

    ini.EraseSection(kFavorite);
    for (int n = 0; n < FavoriteList.GetCount(); ++n)
        TransferRule(*FavoriteList.GetItem(n), io, n);

    // Saver ignores defaults, so an empty font is enough here.
    TransferLook(*this, io, TzelkFont{});
    return CommitIniFile(ini, error);
}

// The message shown to the user names the file that could not be written.
QString WriteFailureText(const QString& fileName) {
    return u"%1 に書き込めません"_s.arg(fileName);
}

bool CommitIniFile(TProfileIniFile& ini, QString* error) {
    if (QString reason; !ini.Commit(&reason)) {
        // error may be null; then only the false result reports the failure.
        if (error) *error = WriteFailureText(ini.FileName());
        return false;
    }
    return true;
}

// Indexes 1 to 3 map to process priority classes; any other index, 0 included, gives 0.
int TzelkSetting::PriorityClassOf(int index) {
    switch (index) {
        case 1:
            return 0x8000;  // ABOVE_NORMAL_PRIORITY_CLASS
        case 2:
            return 0x20;  // NORMAL_PRIORITY_CLASS
        case 3:
            return 0x4000;  // BELOW_NORMAL_PRIORITY_CLASS
        default:
            return 0;
    }
}

// Index 2 gives 0, the same as any unlisted index; only 1 and 3 shift the thread's priority.
int TzelkSetting::ThreadPriorityOf(int index) {
    switch (index) {
        case 1:
            return 1;
        case 3:
            return -1;
        default:
            return 0;
    }
}

// Indexes 1 to 3 give nice values -5, 0 and 5; any other index gives no value.
std::optional<int> TzelkSetting::NiceValueOf(int index) {
    switch (index) {
        case 1:
            return -5;
        case 2:
            return 0;
        case 3:
            return 5;
        default:
            return std::nullopt;
    }
}
