/*
 * Holds the application-wide TzelkCommon object. At construction it resolves paths beside the
 * program file, loads the rank icons and reads the theme, and it saves the theme when it has
 * changed. Its actions open URLs, run user commands, play channels and start or stop the relay.
 * Each reads the current setting and hands programs to the launcher, telling failures through the
 * Ui service when one is given. SplitCommandLine breaks a command line into the program and its
 * arguments, so that tags can be expanded argument by argument before launch.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>

#include "core/uLibHTTP.h"
#include "core/uzelkColumns.h"
#include "core/uzelkConfig.h"
#include "core/uzelkRelay.h"
#include "core/uzelkTemplates.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProfileIniFile.h"
#include "platform/TextToolkit.h"
#include "platform/UrlOpener.h"
#include "platform/VisitedUrlStore.h"

using namespace Qt::Literals::StringLiterals;

TzelkCommon* zelkCommon = nullptr;

namespace {
const QString kThemeSection = u"Theme"_s;
const QString kThemeKey = u"Templates"_s;
const QString kRelaySettingPlace = u"設定の「その他」→「パス」→「PeerCast本体」"_s;

struct WrittenArgument {
    QString text;
    bool quoted = false;  // some of it stood inside double quotes
};

// The rules of the Windows command-line parser: blanks and tabs separate,
// double quotes group (2n backslashes before a quote give n and the quote
// groups; 2n+1 give n and a literal quote; "" inside quotes is a quote); the
// program name ends at the next quote or blank, with no backslash rule.
QList<WrittenArgument> SplitCommandLine(const QString& line) {
    QList<WrittenArgument> args;
    qsizetype i = 0;
    const qsizetype n = line.size();
    const auto isBlank = [&](qsizetype at) { return line[at] == u' ' || line[at] == u'\t'; };
    while (i < n && isBlank(i))
        ++i;
    if (i == n) return args;
    // A quoted program name runs to the next quote, or to the end when there is none; e.g. "C:\a
    // b\p.exe" x gives the name C:\a b\p.exe, marked quoted.
    if (line[i] == u'"') {
        const qsizetype end = line.indexOf(u'"', i + 1);
        args.append({line.mid(i + 1, (end < 0 ? n : end) - i - 1), true});
        i = end < 0 ? n : end + 1;
    } else {
        const qsizetype start = i;
        // An unquoted name ends at the first blank, with any backslashes and quotes in it kept as
        // written.
        while (i < n && !isBlank(i))
            ++i;
        args.append({line.mid(start, i - start)});
    }
    WrittenArgument current;
    bool inArg = false;
    bool quoted = false;
    for (; i < n; ++i) {
        const QChar c = line[i];
        // Blanks outside quotes end the current argument; a run of blanks makes no empty argument.
        if (!quoted && isBlank(i)) {
            if (inArg) args << current;
            current = {};
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == u'\\') {
            qsizetype count = 0;
            // Counts the whole run of backslashes: three before a quote give one backslash and a
            // literal quote, and two give one backslash with the quote then toggling grouping.
            for (; i < n && line[i] == u'\\'; ++i)
                ++count;
            if (i < n && line[i] == u'"') {
                current.text += QString(count / 2, u'\\');
                if (count % 2 == 1)
                    current.text += u'"';
                else
                    --i;  // the quote groups; read it next
            } else {
                current.text += QString(count, u'\\');
                // Backslashes not followed by a quote stay as they are, and stepping back lets the
                // loop read the next character normally.
                --i;
            }
        } else if (c == u'"') {
            // Marking the argument quoted even for "" keeps an empty quoted argument, which
            // RunCommand then passes on.
            current.quoted = true;
            // Inside quotes, "" gives one literal quote and stays inside the quotes.
            if (quoted && i + 1 < n && line[i + 1] == u'"') {
                current.text += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            current.text += c;
        }
    }
    // An argument still open at the end is kept, even if its quotes were never closed.
    if (inArg) args << current;
    return args;
}

QString EncodeQuotes(QString url) {
    // The URL is passed on with no double quote character in it.
    return url.replace(u'"', u"%22"_s);
}
}  // namespace

bool IsChannelId(QStringView id) {
    // Exactly 32 hexadecimal digits, in either case.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') ||
                      (c >= u'a' && c <= u'f');
           });
}

bool IsStreamURL(const QString& url) {
    return HasUrlScheme(url, {u"http", u"https", u"mms", u"mmsh", u"rtsp", u"peercast"});
}

TzelkCommon::TzelkCommon(TzelkCommonServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), tags_(std::make_unique<TagEngine>()) {
    setObjectName(u"zelkCommon"_s);
    // An empty ProgramFile falls back to the running executable, and every path below derives from
    // it.
    programFile_ = services_.ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath()
                                                   : services_.ProgramFile;
    if (!services_.Launcher) {
        // Without a given launcher one is made and owned here, so Launcher is never null after
        // construction and later calls use it without a check.
        ownLauncher_ = std::make_unique<SystemProcessLauncher>();
        services_.Launcher = ownLauncher_.get();
    }
    for (const QString& name : RankIconFiles) {
        const QString file = GetIconsDir() + name;
        // Stops at the first missing or unloadable icon and records only that one in
        // startupError_; without a Ui, only the file's existence is checked.
        if (!QFileInfo(file).isFile() || (services_.Ui && !services_.Ui->AddRankIcon(file))) {
            startupError_ = u"アイコンを読み込めません: "_s + file;
            break;
        }
    }
    Theme = TProfileIniFile(GetIniFileName()).ReadString(kThemeSection, kThemeKey, QString());
    // savedTheme_ tracks what the ini file holds, so the destructor writes only a changed theme.
    savedTheme_ = Theme;
    if (services_.Opener)
        services_.Opener->OnFailed = [this](const QString& url, const QString& reason) {
            tellOpenFailure(url, reason);
        };
}

TzelkCommon::~TzelkCommon() {
    // The callback captures this, so it is removed before the object goes away.
    if (services_.Opener) services_.Opener->OnFailed = nullptr;
    // What the file holds already is not written again.
    if (Theme != savedTheme_) (void)SaveTheme();  // nothing to tell at exit
}

std::optional<QString> TzelkCommon::SaveTheme() {
    TProfileIniFile ini(GetIniFileName());
    // The ini is written only when its stored value differs; if the commit fails, the error is
    // returned and savedTheme_ is left as it was.
    if (ini.ReadString(kThemeSection, kThemeKey, QString()) != Theme) {
        ini.WriteString(kThemeSection, kThemeKey, Theme);
        if (QString error; !CommitIniFile(ini, &error)) return error;
    }
    savedTheme_ = Theme;
    return std::nullopt;
}

const TzelkSetting* TzelkCommon::setting() const {
    // A setting_ set on this object comes before the global zelkSetting; either may be null, which
    // callers check.
    return setting_ ? setting_ : zelkSetting;
}

std::optional<QString> TzelkCommon::InitColumns() {
    ColumnCaptions.clear();
    ColumnKeys.clear();
    ColumnWidths.clear();
    for (const TzelkColumn& c : ColumnTable()) {
        // Each column gives three key=value entries: key to caption, caption to key, and caption
        // to default width.
        ColumnCaptions << c.Key + u'=' + c.Caption;
        ColumnKeys << c.Caption + u'=' + c.Key;
        ColumnWidths << c.Caption + u'=' + QString::number(c.DefaultWidth);
    }
    return LoadTemplates();
}

QString TzelkCommon::GetProgramDir() const {
    return QFileInfo(programFile_).absolutePath() + u'/';
}

QString TzelkCommon::GetIniFileName() const {
    return GetProgramDir() + QFileInfo(programFile_).completeBaseName() + u".ini"_s;
}

QString TzelkCommon::GetTemplatesDir() const {
    // An empty theme uses the templates directory itself; e.g. the theme Dark gives <program
    // dir>/templates/Dark/.
    return GetProgramDir() + u"templates/"_s + (Theme.isEmpty() ? QString() : Theme + u'/');
}

QString TzelkCommon::GetIconsDir() const {
    return GetProgramDir() + u"icons/"_s;
}

void TzelkCommon::OpenURL(const QString& text) {
    const TzelkSetting* s = setting();
    if (!s) return;
    // A page of the relay's admin interface would stop or bump a channel.
    const std::optional<QString> judged = WebPageURL(text, s->LocalChInfoAddr);
    if (!judged) return;
    const QString& url = *judged;
    // The 2ch browser is used only when its file exists and the URL matches Ptn2ch; the URL goes
    // into the visit history only when the browser started.
    if (!s->Browser2ch.isEmpty() && QFileInfo(s->Browser2ch).isFile()) {
        RegExp.IgnoreCase = true;
        RegExp.Global = true;
        RegExp.Pattern = s->Ptn2ch;
        if (!s->Ptn2ch.isEmpty() && RegExp.Test(url)) {
            const bool started = start({s->Browser2ch, {EncodeQuotes(url)}, {}, {}});
            if (started && s->Visit && services_.History) services_.History->Add(url);
            return;
        }
    }
    // A configured browser comes before the desktop opener, and start itself tells the user when
    // the browser fails to start.
    if (!s->Browser.isEmpty()) {
        (void)start({s->Browser, {EncodeQuotes(url)}, {}, {}});
    } else if (services_.Opener) {
        if (const auto error = services_.Opener->OpenUrl(url)) tellOpenFailure(url, *error);
    }
}

void TzelkCommon::PlaySound(const QString& fileName) {
    if (!fileName.isEmpty() && services_.Ui) services_.Ui->PlayWave(fileName);
}

int TzelkCommon::GetUpdateInterval() {
    // Caps the minutes so that minutes * 60000 plus at most 19000 ms of jitter stays within int.
    constexpr int kMaxMinutes = (INT_MAX - 19000) / 60000;
    const TzelkSetting* s = setting();
    // An unset or non-positive Update2 means 10 minutes; e.g. 10 minutes with a jitter of 7 gives
    // 607000 ms.
    const int minutes = !s || s->Update2 <= 0 ? 10 : std::min(s->Update2, kMaxMinutes);
    const int seconds =
        services_.Random ? services_.Random(20) : QRandomGenerator::global()->bounded(20);
    // The jitter is clamped in case a given Random returns a value out of range.
    return minutes * 60000 + std::clamp(seconds, 0, 19) * 1000;
}

void TzelkCommon::RunCommand(const QString& command, const TzelkChItem* chItem) {
    const QList<WrittenArgument> written = SplitCommandLine(command);
    if (written.isEmpty()) return;
    QString typed;
    // The box is shown only when the command holds the tag, in any case, and a Ui exists; a
    // cancelled box gives an empty string.
    if (command.contains(u"<inputbox/>"_s, Qt::CaseInsensitive) && services_.Ui)
        typed = services_.Ui->InputBox(u"パラメータ入力"_s, u"文字列を入力してください"_s, {})
                    .value_or(QString());
    // The program began to close while the box was open (and closed it).
    if (Closing) return;
    const QString program = expandCommandArgument(written.first().text, chItem, typed);
    // A program name that expands to nothing launches nothing.
    if (program.isEmpty()) return;
    QStringList args;
    for (const WrittenArgument& arg : written.mid(1)) {
        QString value = expandCommandArgument(arg.text, chItem, typed);
        // Tags alone outside quotes that stand for nothing leave no argument.
        if (!value.isEmpty() || arg.quoted) args << std::move(value);
    }
    const TzelkSetting* s = setting();
    (void)start(
        {program, args, {}, s ? TzelkSetting::NiceValueOf(s->CommandProcess) : std::nullopt});
}

bool TzelkCommon::relayUsable(const TzelkSetting& s, TzelkRelayMissing missing) {
    // An empty PeerCast path means a relay run elsewhere and counts as usable; otherwise the file
    // must exist.
    if (s.PeerCast.isEmpty() || QFileInfo(s.PeerCast).isFile()) return true;
    if (missing == TzelkRelayMissing::Silent) return false;
    if (missing == TzelkRelayMissing::TellOnce) {
        // TellOnce reports a given missing path once, and a different path is reported again.
        if (toldMissingRelay_ == s.PeerCast) return false;
        toldMissingRelay_ = s.PeerCast;
    }
    if (services_.Ui) services_.Ui->Tell(RelayMissingText(s.PeerCast));
    return false;
}

bool TzelkCommon::PlayChannel(const QString& streamURL, const QString& name,
                              const QString& chType, TzelkRelayMissing missing) {
    const TzelkSetting* s = setting();
    if (!s || !relayUsable(*s, missing)) return false;
    // Left empty, the relay runs on its own (a service, another program):
    // nothing is started for it, and what it would be handed goes on.
    const bool ownRelay = s->PeerCast.isEmpty();
    RegExp.IgnoreCase = true;
    RegExp.Global = true;
    RegExp.Pattern = s->PlayerType;
    // A channel whose type matches PlayerType goes to the player when the player is on; the relay
    // is then handed no stream URL.
    const bool player = s->Player && RegExp.Test(chType);
    const QString relayURL = player ? QString() : streamURL;
    bool result = false;
    if (!ownRelay) {
        tellStartFailure(s->PeerCast, StartPeerCast(*s, *services_.Launcher, relayURL));
        // Reports whether the relay was handed something it takes, as PeerCastTakesURL judges it.
        result = PeerCastTakesURL(relayURL);
    }
    if (player && !streamURL.isEmpty()) {
        // The player must never take a channel's text for one of its options.
        if (IsStreamURL(streamURL)) {
            // Quotes in the name become &quot;, so the displayed name holds no double quote.
            const QString display = HtmlDecode(name).replace(u'"', u"&quot;"_s);
            (void)start({GetProgramDir() + u"tovan/"_s + s->PlayerFileName,
                         {EncodeQuotes(streamURL), display},
                         {},
                         TzelkSetting::NiceValueOf(s->CommandProcess)});
            result = true;
        }
    } else if (s->DirectChOpen && !streamURL.isEmpty()) {
        RegExp.Pattern = u".+/pls"_s;
        const QString direct = RegExp.Replace(streamURL, u"peercast://pls"_s);
        if (!ownRelay) {
            tellStartFailure(s->PeerCast, StartPeerCast(*s, *services_.Launcher, direct));
            result = true;
        } else if (IsStreamURL(direct) && services_.Opener) {
            // What the relay program would be handed goes to the desktop's
            // handler of its scheme.
            if (const auto error = services_.Opener->OpenUrl(direct)) tellOpenFailure(direct, *error);
            result = true;
        }
    }
    return result;
}

void TzelkCommon::StartRelay() {
    const TzelkSetting* s = setting();
    if (!s) return;
    // With no relay path there is nothing to start, so the user is told where to set it.
    if (s->PeerCast.isEmpty() && services_.Ui)
        services_.Ui->Tell(RelayUnsetText());
    else
        (void)PlayChannel(QString(), QString(), QString(), TzelkRelayMissing::Tell);
}

void TzelkCommon::StopRelay() {
    const TzelkSetting* s = setting();
    if (!s) return;
    if (s->PeerCast.isEmpty()) {
        if (services_.Ui) services_.Ui->Tell(RelayUnsetText());
    } else if (relayUsable(*s, TzelkRelayMissing::Tell)) {
        // A failure to stop is reported with the same start-failure text.
        tellStartFailure(s->PeerCast, StopPeerCast(*s, *services_.Launcher));
    }
}

bool TzelkCommon::start(const ProcessLaunch& launch) {
    // Returns true when the launcher reported no error, and any failure is told to the user on the
    // way.
    const std::optional<QString> error = services_.Launcher->StartDetached(launch);
    tellStartFailure(launch.program, error);
    return !error;
}

void TzelkCommon::tellOpenFailure(const QString& url, const QString& reason) {
    if (services_.Ui) services_.Ui->Tell(OpenFailureText(url, reason));
}

QString RelayMissingText(const QString& path) {
    return u"PeerCast本体が見つかりません: "_s + path + u" ("_s + kRelaySettingPlace +
           u"で指定します。別に動いている PeerCast を使うときは空にします)"_s;
}

QString RelayUnsetText() {
    return u"PeerCast本体が設定されていません ("_s + kRelaySettingPlace + u"で指定します)"_s;
}

QString StartFailureText(const QString& program, const QString& reason) {
    return u"起動できません: "_s + program + u" ("_s + reason + u')';
}

QString OpenFailureText(const QString& url, const QString& reason) {
    return u"開けません: "_s + url + u" ("_s + reason + u')';
}

void TzelkCommon::tellStartFailure(const QString& program, const std::optional<QString>& error) {
    if (error && services_.Ui) services_.Ui->Tell(StartFailureText(program, *error));
}
