/*
 * Drives the common service through a fixture whose fake launcher, URL opener and user interface
 * record launches, opened URLs, messages, prompts and sounds instead of performing them. The tests
 * cover the folders and theme read from the ini, the required rank icons, and how a play chooses
 * between the relay, the player, direct opening and the desktop handler. They also cover how a
 * missing or unset relay is reported, how tool command lines are split before their tags expand,
 * which URLs open and by what program, and how the update interval is computed. Settings live on
 * the fixture's shared setting object and are read at each call, as the relay test shows by
 * changing a path between plays.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/ProfileIniFile.h"
#include "platform/VisitedUrlStore.h"

#include <climits>
#include "tests/support/QtPrinters.h"
#include "tests/support/ZelkCommonFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Joins the gtest fixture with the shared one that supplies dir, setting, ui, launcher, opener,
// services() and make().
class CommonService : public ::testing::Test, public ZelkCommonFixture {};
}  // namespace

TEST_F(CommonService, FoldersAndTheThemeKey) {
    // The ini uses CRLF line ends and names the theme dark, which must select templates/dark/.
    dir.write(u"zelk2.ini"_s, "[Theme]\r\nTemplates=dark\r\n");
    {
        auto common = make();
        EXPECT_EQ(common->objectName(), u"zelkCommon"_s);
        EXPECT_EQ(common->GetIniFileName(), programDir() + u"zelk2.ini"_s);
        EXPECT_EQ(common->GetIconsDir(), programDir() + u"icons/"_s);
        EXPECT_EQ(common->Theme, u"dark"_s);
        EXPECT_EQ(common->GetTemplatesDir(), programDir() + u"templates/dark/"_s);
        // An empty theme falls back to the plain templates folder.
        common->SetTheme(QString());
        EXPECT_EQ(common->GetTemplatesDir(), programDir() + u"templates/"_s);
        common->SetTheme(u"light"_s);
    }
    // Once the object is gone, the ini file holds the theme that was set last.
    EXPECT_EQ(TProfileIniFile(dir.file(u"zelk2.ini"_s)).ReadString(u"Theme"_s, u"Templates"_s, {}),
              u"light"_s);
}

TEST_F(CommonService, RankIconsAreRequired) {
    {
        auto common = make();
        EXPECT_TRUE(common->StartupError().isEmpty());
        // Nine icon paths are loaded under the program's icons folder, None.ico first and
        // Playing.ico last.
        ASSERT_EQ(ui.icons.size(), 9);
        EXPECT_EQ(ui.icons.first(), programDir() + u"icons/None.ico"_s);
        EXPECT_EQ(ui.icons.last(), programDir() + u"icons/Playing.ico"_s);
    }
    // When icon loading fails, the error names None.ico, the first icon. A removed Change.ico is
    // named by its full path.
    ui.iconsLoad = false;
    EXPECT_TRUE(make()->StartupError().contains(u"None.ico"_s));
    ui.iconsLoad = true;
    QFile::remove(dir.file(u"icons/Change.ico"_s));
    EXPECT_TRUE(make()->StartupError().contains(programDir() + u"icons/Change.ico"_s));
}

namespace {
// An expected launch with the fourth field, nice, left unset, as is expected of every launch made
// here before a command priority is set.
ProcessLaunch Launch(const QString& program, const QStringList& args, const QString& folder = {}) {
    return {program, args, folder, std::nullopt};
}
}  // namespace

TEST_F(CommonService, PlayChannel) {
    const QString relay = dir.write(u"peercast"_s, "#!");
    const QString player = programDir() + u"tovan/tovan"_s;
    const QString http =
        u"http://127.0.0.1:7144/pls/0123456789ABCDEF0123456789ABCDEF?tip=1.2.3.4:7144"_s;
    const QString pc = u"peercast://pls/0123456789ABCDEF0123456789ABCDEF?tip=1.2.3.4:7144"_s;
    // The relay started with no arguments in the temp folder. It is expected first in every case
    // with an existing relay file except the one that hands a peercast URL straight to the relay.
    const ProcessLaunch bareRelay = Launch(relay, {}, dir.path());
    struct Case {
        const char* what;
        QString relayFile;
        bool player, direct;
        QString type, url, name;
        bool result;
        std::vector<ProcessLaunch> launches;
        QStringList opened = {};
    };
    const Case cases[] = {
        {"relay missing", dir.file(u"none"_s), true, true, u"WMV"_s, http, u"a"_s, false, {}},
        {"three empty strings", relay, false, false, {}, {}, {}, false, {bareRelay}},
        {"player with a URL",
         relay,
         true,
         false,
         u"WMV"_s,
         http,
         u"ch"_s,
         true,
         {bareRelay, Launch(player, {http, u"ch"_s})}},
        {"player with a peercast URL",
         relay,
         true,
         true,
         u"wmv"_s,
         pc,
         u"ch"_s,
         true,
         {bareRelay, Launch(player, {pc, u"ch"_s})}},
        {"player without a URL", relay, true, true, u"WMV"_s, {}, u"ch"_s, false, {bareRelay}},
        {"no player for an option-like URL",
         relay,
         true,
         false,
         u"WMV"_s,
         u"-stylesheet"_s,
         u"x"_s,
         false,
         {bareRelay}},
        {"type not matched, direct opening",
         relay,
         true,
         true,
         u"FLV"_s,
         http,
         u"ch"_s,
         true,
         {bareRelay, Launch(relay, {u"-url"_s, pc}, dir.path())}},
        {"player off, direct opening",
         relay,
         false,
         true,
         u"WMV"_s,
         http,
         u"ch"_s,
         true,
         {bareRelay, Launch(relay, {u"-url"_s, pc}, dir.path())}},
        {"peercast URL to the relay",
         relay,
         false,
         false,
         u"WMV"_s,
         pc,
         u"ch"_s,
         true,
         {Launch(relay, {u"-url"_s, pc}, dir.path())}},
        {"nothing takes an http URL",
         relay,
         false,
         false,
         u"WMV"_s,
         http,
         u"ch"_s,
         false,
         {bareRelay}},
        {"entities of the name",
         relay,
         true,
         false,
         u"WMV"_s,
         http,
         u"A&amp;B &quot;q&quot; \"r\" <inputbox/>"_s,
         true,
         {bareRelay, Launch(player, {http, u"A&B &quot;q&quot; &quot;r&quot; <inputbox/>"_s})}},
        // PeerCast本体 left empty: the relay runs on its own.
        {"own relay, three empty strings", {}, false, false, {}, {}, {}, false, {}},
        {"own relay, player",
         {},
         true,
         true,
         u"WMV"_s,
         http,
         u"ch"_s,
         true,
         {Launch(player, {http, u"ch"_s})}},
        {"own relay, direct opening to the desktop's handler",
         {},
         true,
         true,
         u"FLV"_s,
         http,
         u"ch"_s,
         true,
         {},
         {pc}},
        {"own relay, a peercast URL back to the caller",
         {},
         false,
         false,
         u"WMV"_s,
         pc,
         u"ch"_s,
         false,
         {}},
        {"own relay, nothing takes an http URL", {}, false, false, u"WMV"_s, http, u"ch"_s, false, {}},
    };
    for (const Case& c : cases) {
        launcher.launches.clear();
        opener.opened.clear();
        setting->SetPeerCast(c.relayFile);
        setting->SetPlayer(c.player);
        // The player pattern stays wmv while the cases vary the channel's type; lower-case wmv
        // matches too.
        setting->SetPlayerType(u"wmv"_s);
        setting->SetPlayerFileName(u"tovan"_s);
        setting->SetDirectChOpen(c.direct);
        // A new object for each case, since the next test shows an object remembers having told
        // about a missing relay.
        auto common = make();
        EXPECT_EQ(common->PlayChannel(c.url, c.name, c.type), c.result) << c.what;
        EXPECT_EQ(launcher.launches, c.launches) << c.what;
        EXPECT_EQ(opener.opened, c.opened) << c.what;
    }
    // No case asks for input, not even the name holding <inputbox/>.
    EXPECT_TRUE(ui.inputs.isEmpty());
}

// A relay program set but not there is told with its path and where to set
// it: by a play once until the setting names another file, by the menu's
// commands each time, by the start-up's start never. One not set (a relay
// that runs on its own) is told only by the commands, which have nothing to do.
TEST_F(CommonService, ARelayProgramThatIsMissingOrNotSetIsTold) {
    const QString http = u"http://127.0.0.1:7144/pls/0123456789ABCDEF0123456789ABCDEF"_s;
    const QString missing = dir.file(u"gone/peercast"_s);
    const QString other = dir.file(u"other/peercast"_s);
    setting->SetPlayer(true);
    setting->SetPlayerType(u"wmv"_s);
    setting->SetPeerCast(missing);
    auto common = make();
    EXPECT_FALSE(common->PlayChannel(http, u"ch"_s, u"WMV"_s));
    EXPECT_FALSE(common->PlayChannel(http, u"ch"_s, u"WMV"_s));
    ASSERT_EQ(ui.told, QStringList{RelayMissingText(missing)});
    EXPECT_TRUE(ui.told[0].contains(missing));
    EXPECT_TRUE(ui.told[0].contains(u"「PeerCast本体」"_s));
    // A different missing path lifts the once-only rule: its first play tells again and its second
    // does not.
    setting->SetPeerCast(other);
    EXPECT_FALSE(common->PlayChannel(http, u"ch"_s, u"WMV"_s));
    EXPECT_FALSE(common->PlayChannel(http, u"ch"_s, u"WMV"_s));
    EXPECT_EQ(ui.told, (QStringList{RelayMissingText(missing), RelayMissingText(other)}));

    ui.told.clear();
    // Two starts and a stop tell three times, and a silent play adds nothing.
    common->StartRelay();
    common->StartRelay();
    common->StopRelay();
    EXPECT_FALSE(common->PlayChannel({}, {}, {}, TzelkRelayMissing::Silent));
    EXPECT_EQ(ui.told, QStringList(3, RelayMissingText(other)));
    EXPECT_TRUE(launcher.launches.empty());

    ui.told.clear();
    // Unset, a silent play tells nothing, while start and stop each tell the unset text.
    setting->SetPeerCast({});
    EXPECT_FALSE(common->PlayChannel({}, {}, {}, TzelkRelayMissing::Silent));
    EXPECT_TRUE(ui.told.isEmpty());
    common->StartRelay();
    common->StopRelay();
    EXPECT_EQ(ui.told, QStringList(2, RelayUnsetText()));
    EXPECT_TRUE(launcher.launches.empty());
}

// The desktop's handler that took a URL and failed later is told as one
// that failed at once; a service object gone takes its listener with it.
TEST_F(CommonService, TheDesktopsLaterFailureIsTold) {
    {
        // Building the object installs the opener's failure listener. Calling it by hand yields
        // the URL followed by the reason in parentheses.
        auto common = make();
        ASSERT_TRUE(opener.OnFailed);
        opener.OnFailed(u"peercast://pls/0123"_s, u"xdg-open ended with status 3"_s);
        EXPECT_EQ(ui.told,
                  QStringList{u"開けません: peercast://pls/0123 (xdg-open ended with status 3)"_s});
    }
    // Leaving the scope destroyed the object, which removed the listener.
    EXPECT_FALSE(opener.OnFailed);
}

// An empty type pattern lets the player take OGG. "(" is no valid pattern and matches nothing, so
// that play returns false.
TEST_F(CommonService, PlayerTypePatternEmptyMatchesAllInvalidMatchesNone) {
    const QString relay = dir.write(u"peercast"_s, "#!");
    setting->SetPeerCast(relay);
    setting->SetPlayer(true);
    setting->SetPlayerFileName(u"tovan"_s);
    auto common = make();
    setting->SetPlayerType({});
    EXPECT_TRUE(common->PlayChannel(u"http://h/pls/X"_s, u"n"_s, u"OGG"_s));
    setting->SetPlayerType(u"("_s);
    EXPECT_FALSE(common->PlayChannel(u"http://h/pls/X"_s, u"n"_s, u"OGG"_s));
}

TEST_F(CommonService, ToolCommandLinesAreSplitBeforeTagsAreExpanded) {
    struct Case {
        QString line;
        QStringList argv;
    };
    // Backslashes count only before a quote. In a\\\"b the pair gives one backslash and the third
    // escapes the quote, giving a\"b. "a\\" gives a\, and a\b keeps its backslash. Inside quotes
    // "" gives one quote, and quotes opening mid-word join a"b c"d into ab cd.
    const Case cases[] = {
        {u"prog a  b\tc"_s, {u"prog"_s, u"a"_s, u"b"_s, u"c"_s}},
        {u"\"/opt/my tools/t\" \"a b\" c"_s, {u"/opt/my tools/t"_s, u"a b"_s, u"c"_s}},
        {u"p a\\\\\\\"b \"a\\\\\" b a\\b"_s, {u"p"_s, u"a\\\"b"_s, u"a\\"_s, u"b"_s, u"a\\b"_s}},
        {u"p \"\" \"a\"\"b\" a\"b c\"d"_s, {u"p"_s, QString(), u"a\"b"_s, u"ab cd"_s}},
        {u"  "_s, {}},
        // An empty value outside quotes adds no argument; inside quotes it does.
        {u"/bin/echo \"<channelname/>\" <contact/> --x=<stream/>"_s,
         {u"/bin/echo"_s, QString(), u"--x="_s}},
        {u"p <CONTACT/><stream/> \"\"<contact/> <contact/>\"\" a"_s,
         {u"p"_s, QString(), QString(), u"a"_s}},
    };
    auto common = make();
    for (const Case& c : cases) {
        launcher.launches.clear();
        // With no channel, the channel tags expand to empty values, and tag names match in any
        // case.
        common->RunCommand(c.line, nullptr);
        if (c.argv.isEmpty()) {
            EXPECT_TRUE(launcher.launches.empty()) << c.line.toStdString();
            continue;
        }
        ASSERT_EQ(launcher.launches.size(), 1u) << c.line.toStdString();
        EXPECT_EQ(launcher.launches[0], Launch(c.argv.first(), c.argv.mid(1)))
            << c.line.toStdString();
    }
    // A command priority of 3 puts NiceValueOf(3) into the launch.
    setting->SetCommandProcess(3);
    launcher.launches.clear();
    common->RunCommand(u"p"_s, nullptr);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].nice, TzelkSetting::NiceValueOf(3));
}

TEST_F(CommonService, HostileChannelValuesStayInTheirArgument) {
    // Each tag is replaced inside the argument it was split into. So names with blanks, quotes,
    // backslashes, tags or $ signs each stay exactly one argument.
    const QString line =
        u"/usr/bin/tool --name=\"<channelname/>\" <channelname/> x<comment/>y <comment/> "
        "$ee{<contact/>} <stream/>"_s;
    auto common = make();
    TzelkChItem ch;
    ch.ContactURL = u"C:\\bbs\\"_s;
    ch.StreamURL = u"http://h/pls/X"_s;
    for (const QString& name : {u"a b"_s, u"say \"hi\" \""_s, u"ends\\"_s, u"<stream/>"_s,
                                u"$& $1 $$"_s, u"<inputbox/>"_s, u"\" -rf /"_s}) {
        launcher.launches.clear();
        ch.Name = name;
        common->RunCommand(line, &ch);
        ASSERT_EQ(launcher.launches.size(), 1u);
        // The empty comment standing alone adds no argument.
        EXPECT_EQ(launcher.launches[0],
                  Launch(u"/usr/bin/tool"_s,
                         {u"--name="_s + name, name, u"xy"_s, u"C:/bbs/"_s, u"http://h/pls/X"_s}));
    }
    // A name holding <inputbox/> is not expanded again, so nothing is asked.
    EXPECT_TRUE(ui.inputs.isEmpty());
}

TEST_F(CommonService, InputBoxIsAskedOnceAndItsTextIsLiteral) {
    auto common = make();
    const QString line =
        u"t <inputbox/> \"[<INPUTBOX/>]\" <results/> <listener/> <rank/> <timestamp/>"_s;
    // The typed text holds a $& pattern, a tag and a quote, and all of them must come out
    // unchanged.
    ui.typed = u"$& <stream/> \"x"_s;
    common->RunCommand(line, nullptr);
    // Two input tags, one bare and one upper-case inside brackets, give a single prompt whose
    // answer fills both.
    ASSERT_EQ(ui.inputs, QStringList{u"パラメータ入力|文字列を入力してください"_s});
    ASSERT_EQ(launcher.launches.size(), 1u);
    // Without a channel, <results/> stays as written, the listener tag gives 0 / 0, rank gives
    // 変化なし and timestamp gives 12/30 00:00.
    EXPECT_EQ(launcher.launches[0].arguments,
              (QStringList{ui.typed.value(), u"["_s + ui.typed.value() + u"]"_s, u"<results/>"_s,
                           u"0 / 0"_s, u"変化なし"_s, u"12/30 00:00"_s}));
    ui.typed.reset();  // Cancel: the command still runs, the bare tag adds no argument
    common->RunCommand(line, nullptr);
    ASSERT_EQ(launcher.launches.size(), 2u);
    EXPECT_EQ(launcher.launches[1].arguments.mid(0, 2), (QStringList{u"[]"_s, u"<results/>"_s}));
}

TEST_F(CommonService, OpenURL) {
    const QString bbs = dir.write(u"bbsbrowser"_s, "#!");
    // Visits go to a store backed by visited.txt. The object is built from services() by hand to
    // wire that store in.
    VisitedUrlStore history(dir.file(u"visited.txt"_s));
    auto svc = services();
    svc.History = &history;
    TzelkCommon common(svc);
    common.SetSetting(setting.get());
    setting->SetPtn2ch(u"2ch\\.net|bbspink"_s);
    setting->SetVisit(true);
    const QString thread = u"http://a.2ch.net/test/read.cgi/x/1/"_s;
    struct Case {
        const char* what;
        QString bbsFile, pattern, browser, url;
        std::vector<ProcessLaunch> launches;
        QStringList opened;
    };
    const Case cases[] = {
        {"bulletin board", bbs, u"2ch\\.net"_s, u"firefox"_s, thread, {Launch(bbs, {thread})}, {}},
        {"bulletin-board browser missing",
         dir.file(u"no"_s),
         u"2ch\\.net"_s,
         u"firefox"_s,
         thread,
         {Launch(u"firefox"_s, {thread})},
         {}},
        {"invalid pattern",
         bbs,
         u"("_s,
         u"firefox"_s,
         thread,
         {Launch(u"firefox"_s, {thread})},
         {}},
        {"empty pattern", bbs, {}, {}, thread, {}, {thread}},
        {"default handler", bbs, u"2ch\\.net"_s, {}, u"HTTPS://e.jp/"_s, {}, {u"https://e.jp/"_s}},
        {"quote encoded",
         {},
         {},
         u"firefox"_s,
         u"http://e.jp/\"a b"_s,
         {Launch(u"firefox"_s, {u"http://e.jp/%22a%20b"_s})},
         {}},
        // Handed on as a browser reads it: what was judged is what opens.
        {"read as a browser reads it",
         {},
         {},
         {},
         u" HTTP:///E.JP:80\\x/../a b?q=\"#f "_s,
         {},
         {u"http://e.jp/a%20b?q=%22#f"_s}},
        {"read as a browser reads it, by the browser",
         {},
         {},
         u"firefox"_s,
         u"http:\\\\0x7f.1:8080/"_s,
         {Launch(u"firefox"_s, {u"http://127.0.0.1:8080/"_s})},
         {}},
        {"file URL", {}, {}, u"firefox"_s, u"file:///etc/passwd"_s, {}, {}},
        {"option", {}, {}, u"firefox"_s, u"--new-instance"_s, {}, {}},
        {"no scheme", {}, {}, {}, u"www.example.jp"_s, {}, {}},
        {"script", {}, {}, {}, u"javascript:alert(1)"_s, {}, {}},
        {"relay's admin",
         {},
         {},
         u"firefox"_s,
         u"http://localhost:7144/admin?cmd=stop&id=0"_s,
         {},
         {}},
        {"relay's admin behind slashes", {}, {}, u"firefox"_s,
         u"http:///127.0.0.1:7144/admin?cmd=stop&id=0"_s, {}, {}},
        {"relay's admin behind slashes and capitals", {}, {}, {},
         u"HTTP:///LOCALHOST:7144/admin?cmd=stop&id=0"_s, {}, {}},
        {"relay's admin behind four slashes", {}, {}, {},
         u"http:////127.1:7144/admin?cmd=bump&id=0"_s, {}, {}},
        {"relay's admin, a path it reads so", {}, {}, {},
         u"http://localhost:7144/admin%3Fcmd=stop"_s, {}, {}},
        {"relay's admin, with a parameter", {}, {}, {}, u"http://localhost:7144/admin;x"_s, {}, {}},
        {"relay's admin, encoded twice", {}, {}, {}, u"http://localhost:7144/%2561dmin"_s, {}, {}},
        {"relay's admin, with a blank", {}, {}, {}, u"http://localhost:7144/admin%20"_s, {}, {}},
        {"relay's admin, with a dot", {}, {}, {}, u"http://localhost:7144/admin."_s, {}, {}},
        {"relay's admin elsewhere",
         {},
         {},
         {},
         u"http://192.168.0.3:7144/admin?cmd=bump"_s,
         {},
         {}},
        {"relay's page",
         {},
         {},
         {},
         u"http://localhost:7144/html/ja/index.html"_s,
         {},
         {u"http://localhost:7144/html/ja/index.html"_s}},
    };
    setting->SetLocalChInfoAddr(u"http://192.168.0.3:7144/admin?cmd=viewxml"_s);
    for (const Case& c : cases) {
        launcher.launches.clear();
        opener.opened.clear();
        setting->SetBrowser2ch(c.bbsFile);
        setting->SetPtn2ch(c.pattern);
        setting->SetBrowser(c.browser);
        common.OpenURL(c.url);
        EXPECT_EQ(launcher.launches, c.launches) << c.what;
        EXPECT_EQ(opener.opened, c.opened) << c.what;
    }
    // Only a started bulletin-board browser records the visit.
    EXPECT_TRUE(history.IsVisited(thread));
    EXPECT_EQ(history.Count(), 1);
    // A browser that would not start is told, and records no visit.
    launcher.failure = u"Permission denied"_s;
    setting->SetBrowser2ch(bbs);
    setting->SetPtn2ch(u"2ch"_s);
    common.OpenURL(u"http://b.2ch.net/"_s);
    EXPECT_FALSE(history.IsVisited(u"http://b.2ch.net/"_s));
    // The failed start is told with the program and the error, and no visit is recorded.
    EXPECT_EQ(ui.told, QStringList{StartFailureText(bbs, u"Permission denied"_s)});
}

TEST_F(CommonService, UpdateIntervalAndSound) {
    struct Case {
        int update2, random, expected;
    };
    // The interval is minutes × 60000 plus the random value × 1000, with zero or negative minutes
    // taken as 10. So 5 and 7 give 307000, and -3 and 19 give 619000. INT_MAX keeps the most whole
    // minutes that still fit an int with the random part added.
    const Case cases[] = {
        {0, 0, 600000},
        {-3, 19, 619000},
        {5, 7, 307000},
        {INT_MAX, 19, (INT_MAX - 19000) / 60000 * 60000 + 19000},
    };
    for (const Case& c : cases) {
        setting->Update2 = c.update2;
        EXPECT_EQ(make(c.random)->GetUpdateInterval(), c.expected) << c.update2;
    }
    auto common = make();
    // An empty path plays nothing, and a given path reaches the ui unchanged.
    common->PlaySound({});
    common->PlaySound(u"/tmp/a.wav"_s);
    EXPECT_EQ(ui.waves, QStringList{u"/tmp/a.wav"_s});
}
