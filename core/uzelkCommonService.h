// The browser's service object: the main thread's shared regular-expression
// object, the column tables, the program's state flags and folders, the
// templates with their tag language, and the launchers (relay, player, tool
// commands, pages, sounds).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/uzelkCommon.h"
#include "platform/VBRegExp.h"

class ProcessLauncher;
struct ProcessLaunch;
class TzelkSetting;
class UrlOpener;
class VisitedUrlStore;

// What the browser's widgets lend the service object; core has no window.
class TzelkCommonUi {
public:
    virtual ~TzelkCommonUi() = default;
    // Adds an icon file to the 16 x 16 rank image list; false when the file
    // cannot be loaded.
    virtual bool AddRankIcon(const QString& fileName) = 0;
    // Starts playing a wave file and returns at once.
    virtual void PlayWave(const QString& fileName) = 0;
    // The modal input box; none on Cancel.
    virtual std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultText) = 0;
    // Tells the user what did not happen, with no box that waits for an answer.
    virtual void Tell(const QString& text) = 0;
};

// How expansion writes each inserted value. Html, for the web view's page,
// escapes <, >, " and ' (a "&" stays, so the entity-encoded texts of
// directories render as they are) and keeps a directory's values out of the
// program's own links: a contact that is no web page, and the id and stream
// URLs of a channel whose id is no channel id, are left empty.
enum class TzelkTagEscape { None, Html };

struct TzelkTagPiece;

// A template's channel tags made ready to expand on any thread: the cut
// template with the values its path tags and the search text have now.
class TzelkChannelTemplate {
public:
    QString Expand(const TzelkChItem& chItem) const;
    // The same text with the same values.
    bool operator==(const TzelkChannelTemplate& other) const;

private:
    friend class TzelkCommon;
    QString text_;
    std::shared_ptr<const std::vector<TzelkTagPiece>> plan_;
    std::vector<std::optional<QString>> pathValues_;
    QString findValue_;
};

// How often a relay program that is set but missing is told.
enum class TzelkRelayMissing { Silent, TellOnce, Tell };

struct TzelkCommonServices {
    // The browser's executable; empty: the running one.
    QString ProgramFile;
    // Null: the system's launcher.
    ProcessLauncher* Launcher = nullptr;
    // The desktop's default handler; null: such URLs are not opened.
    UrlOpener* Opener = nullptr;
    // Pages opened with the bulletin-board browser are recorded here.
    VisitedUrlStore* History = nullptr;
    TzelkCommonUi* Ui = nullptr;
    // A whole number from 0 below the bound; null: Qt's global generator.
    std::function<int(int)> Random;
};

class TzelkCommon : public QObject {
    Q_OBJECT
public:
    // Checks and loads the nine rank icons and reads [Theme] Templates; it
    // neither fills the column tables nor loads the templates.
    explicit TzelkCommon(TzelkCommonServices services = {}, QObject* parent = nullptr);
    // Writes [Theme] Templates when SaveTheme has not written its value.
    ~TzelkCommon() override;

    // Writes [Theme] Templates now: the close does, before a later start may
    // read it. The message when the file cannot be written.
    [[nodiscard]] std::optional<QString> SaveTheme();

    // The settings object the launchers and tags read; until it is set, the
    // global zelkSetting.
    void SetSetting(TzelkSetting* setting) { setting_ = setting; }

    // Empty when all nine rank icons loaded; else the message the program
    // stops with.
    const QString& StartupError() const { return startupError_; }

    // Belongs to the main thread; every user sets Pattern, IgnoreCase and
    // Global right before use.
    VBRegExp RegExp;

    // name=value lists: key=caption, caption=key, caption=default width.
    QStringList ColumnCaptions;
    QStringList ColumnKeys;
    QStringList ColumnWidths;

    // The six templates, line ends as CR LF.
    QString NotifyTemplate;
    QString PopupTemplate;
    QString ClipboardTemplate;
    QString IeHeaderTemplate;
    QString IeChannelTemplate;
    QString IeFooterTemplate;

    bool Refreshing = false;
    bool Closing = false;
    bool Initialized = false;
    // Template sub-folder; empty for the templates folder itself.
    QString Theme;
    // The search text last confirmed in the find dialog (<findvalue2/>).
    QString FindValue2;
    // The find dialog's current pattern (<findvalue/>), kept up to date by
    // the dialog.
    QString FindValue;

    ZELK_SETTER(bool, Refreshing)
    ZELK_SETTER(bool, Closing)
    ZELK_SETTER(bool, Initialized)
    ZELK_SETTER(QString, Theme)
    ZELK_SETTER(QString, FindValue2)
    ZELK_SETTER(QString, FindValue)

    // Fills the column tables, then loads the templates; the result is
    // LoadTemplates' message.
    [[nodiscard]] std::optional<QString> InitColumns();

    // The program's folder, ending in "/".
    QString GetProgramDir() const;
    // "zelk2.ini" beside "zelk2".
    QString GetIniFileName() const;
    // templates/ of the program folder, or its theme sub-folder; ends in "/".
    QString GetTemplatesDir() const;
    QString GetIconsDir() const;

    // Opens an http or https page: in the bulletin-board browser when its
    // pattern matches, else in the configured browser, else in the desktop's
    // default, in the form a browser reads it (WebPageURL). Anything else,
    // and a page of the relay's admin interface, is not opened. Here and in
    // every launcher below,
    // a program that cannot start is told to the user (TzelkCommonUi::Tell).
    void OpenURL(const QString& text);
    // Plays a wave file without waiting; an empty name plays nothing.
    void PlaySound(const QString& fileName);
    // The refresh interval in ms: [Notify] Update2 minutes (10 when not
    // positive) plus 0 to 19 whole seconds.
    int GetUpdateInterval();
    // Runs a tool command line for a channel (null: an empty channel). The
    // line is cut into arguments first; tags are expanded inside each one.
    void RunCommand(const QString& command, const TzelkChItem* chItem);
    // Starts the relay and plays the channel in the player or through the
    // relay. False when nothing took the stream (the caller then hands it to
    // the desktop). PeerCast本体 left empty: the relay runs on its own, nothing
    // starts it, and the play goes on as if it had started (a direct opening
    // hands its peercast:// URL to the desktop). A relay program set but
    // missing starts nothing and is told as missing says; TellOnce: once
    // until the setting names another file.
    bool PlayChannel(const QString& streamURL, const QString& name, const QString& chType,
                     TzelkRelayMissing missing = TzelkRelayMissing::TellOnce);
    // The menu's commands: the relay program started with no argument, or
    // asked to end. One not set or missing is told each time.
    void StartRelay();
    void StopRelay();

    // Loads the six templates of GetTemplatesDir. On failure the files before
    // the failing one keep their new text, the rest their previous one, and
    // the message to show is returned.
    [[nodiscard]] std::optional<QString> LoadTemplates();
    QString ExpandPathTags(const QString& text, TzelkTagEscape escape = TzelkTagEscape::None);
    QString ExpandListTags(TzelkChList& chList, const QString& text,
                           TzelkTagEscape escape = TzelkTagEscape::None);
    QString ExpandChannelTags(const TzelkChItem* chItem, const QString& text,
                              TzelkTagEscape escape = TzelkTagEscape::None);
    // ExpandChannelTags of text without escapes, for another thread.
    TzelkChannelTemplate ChannelTemplate(const QString& text);
    // One tag (a pattern) in its three forms; value is a replacement text,
    // so "$1" gives the alternative the tag matched.
    QString ReplaceTag(const QString& text, const QString& tag, const QString& value);

private:
    struct TagEngine;
    enum TagSet : int;

    const TzelkSetting* setting() const;
    std::optional<QString> pathTagValue(int tag) const;
    QString expand(TagSet set, const QString& text, TzelkTagEscape escape,
                   const std::function<std::optional<QString>(int)>& value);
    // A tool command's argument: the typed text, path and channel tags (a
    // null channel: an empty one).
    QString expandCommandArgument(const QString& argument, const TzelkChItem* chItem,
                                  const QString& typed);
    // True when a relay program is set and there, or none is set; one set
    // but missing is told as missing says.
    bool relayUsable(const TzelkSetting& s, TzelkRelayMissing missing);
    // Starts a program; false, and the user told, when it cannot start.
    bool start(const ProcessLaunch& launch);
    void tellStartFailure(const QString& program, const std::optional<QString>& error);
    void tellOpenFailure(const QString& url, const QString& reason);

    TzelkCommonServices services_;
    TzelkSetting* setting_ = nullptr;
    std::unique_ptr<ProcessLauncher> ownLauncher_;
    std::unique_ptr<TagEngine> tags_;
    QString programFile_;
    QString startupError_;
    // What the file holds of the theme, as read or last written.
    QString savedTheme_;
    // The missing relay program a play told of last.
    QString toldMissingRelay_;
};

// The one service object; set once by the main window.
extern TzelkCommon* zelkCommon;

// What the user is told of a program that could not start, and why.
QString StartFailureText(const QString& program, const QString& reason);
// What the user is told of a URL the desktop could not open, and why.
QString OpenFailureText(const QString& url, const QString& reason);
// What the user is told of a relay program set but missing, or not set:
// where to set it.
QString RelayMissingText(const QString& path);
QString RelayUnsetText();

// A channel id as the program's links carry it: 32 hexadecimal digits.
bool IsChannelId(QStringView id);
// Whether a URL may be handed on as a stream: http, https, mms, mmsh, rtsp
// or peercast.
bool IsStreamURL(const QString& url);
