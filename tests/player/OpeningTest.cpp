// Opening media through the window's boxes, the clipboard and playlist
// files, and the playlist files it writes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"
#include "player/ufrmMain.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class OpeningTest : public ::testing::Test {
protected:
    std::unique_ptr<TtovanMain> Started() {
        TtovanOptions o;
        o.ProgramDir = dir.path();
        o.AudioOutput = u"null"_s;
        auto w = std::make_unique<TtovanMain>(o);
        w->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return w->FInitTimer == nullptr; }));
        return w;
    }
    TestTempDir dir;
};

const QStringList kEntries{u"http://192.0.2.1/a?x=1&y=<2>\"q\""_s, u"/home/u/曲 1.mp3"_s};

}  // namespace

TEST(PlaylistFiles, ExactBytesOfBothForms) {
    const QByteArray wpl =
        "\xEF\xBB\xBF<?wpl version=\"1.0\"?>\r\n<smil>\r\n    <body>\r\n        <seq>\r\n"
        "            <media src=\"http://192.0.2.1/a?x=1&amp;y=&lt;2&gt;&quot;q&quot;\"/>\r\n"
        "            <media src=\"/home/u/\xE6\x9B\xB2 1.mp3\"/>\r\n"
        "        </seq>\r\n    </body>\r\n</smil>\r\n";
    EXPECT_EQ(WplPlaylistBytes(kEntries), wpl);
    EXPECT_EQ(M3uPlaylistBytes(kEntries),
              QByteArray("http://192.0.2.1/a?x=1&y=<2>\"q\"\r\n/home/u/\xE6\x9B\xB2 1.mp3\r\n"));
    // No entry with a line break is written.
    EXPECT_EQ(M3uPlaylistBytes({u"a\r\nb"_s, u"c"_s}), QByteArray("c\r\n"));
}

TEST(PlaylistFiles, SavedFormByExtensionAndReadBack) {
    TestTempDir dir;
    ASSERT_TRUE(SavePlaylistFile(dir.path() + u"/list.WPL"_s, kEntries));
    ASSERT_TRUE(SavePlaylistFile(dir.path() + u"/list.txt"_s, kEntries));
    EXPECT_EQ(dir.read(u"list.WPL"_s), WplPlaylistBytes(kEntries));
    EXPECT_EQ(dir.read(u"list.txt"_s), M3uPlaylistBytes(kEntries));
    EXPECT_EQ(ReadPlaylistEntries(dir.read(u"list.WPL"_s), dir.path() + u"/list.WPL"_s), kEntries);
    EXPECT_EQ(ReadPlaylistEntries(dir.read(u"list.txt"_s), dir.path() + u"/list.m3u"_s), kEntries);
    // A folder that cannot be written keeps nothing half-written.
    EXPECT_FALSE(SavePlaylistFile(dir.path() + u"/missing/list.wpl"_s, kEntries));
}

TEST(PlaylistFiles, NameFiltersForQt) {
    EXPECT_EQ(
        QtNameFilters(u"Video Files (*.avi;*.wmv)|*.avi;*.wmv|All Files (*.*)|*.*"_s),
        (QStringList{u"Video Files (*.avi;*.wmv) (*.avi *.wmv)"_s, u"All Files (*.*) (*)"_s}));
}

TEST_F(OpeningTest, BoxesAndClipboard) {
    auto w = Started();
    QStringList asked;
    QStringList answers{u"mms://192.0.2.1/live"_s};
    w->InputQuery = [&](const QString& caption, const QString& prompt,
                        const QString&) -> std::optional<QString> {
        asked << caption + u'|' + prompt;
        if (answers.isEmpty()) return std::nullopt;
        return answers.takeFirst();
    };
    w->Action(u"ActionFileOpen"_s)->trigger();
    EXPECT_EQ(w->FURL, u"mms://192.0.2.1/live"_s);
    EXPECT_EQ(w->FChName, u"192.0.2.1/live"_s);
    answers = {u"http://192.0.2.1:8080/x"_s, u"名前"_s};
    w->Action(u"ActionFileChOpen"_s)->trigger();
    EXPECT_EQ(w->FURL, u"http://192.0.2.1:8080/x"_s);
    EXPECT_EQ(w->FChName, u"名前"_s);
    // Cancelled: nothing opens.
    w->Action(u"ActionFileOpen"_s)->trigger();
    EXPECT_EQ(w->FURL, u"http://192.0.2.1:8080/x"_s);
    EXPECT_EQ(asked, (QStringList{u"開く|ファイルまたはURLを入力してください"_s,
                                  u"チャンネル名を指定して開く|URLを入力してください"_s,
                                  u"チャンネル名を指定して開く|チャンネル名を入力してください"_s,
                                  u"開く|ファイルまたはURLを入力してください"_s}));
    // Paste opens the first line only.
    QGuiApplication::clipboard()->setText(u"http://192.0.2.7/doc\r\nmore"_s);
    w->Action(u"ActionFilePasteOpen"_s)->trigger();
    EXPECT_EQ(w->FURL, u"http://192.0.2.7/doc"_s);
    EXPECT_EQ(w->FChName, u"192.0.2.7/doc"_s);
}

TEST_F(OpeningTest, PlaylistActions) {
    auto w = Started();
    int dialogs = 0;
    QString answer, folderAsked;
    w->FileDialog = [&](bool, const QString&, const QString& folder, const QString&,
                        const QString&) {
        ++dialogs;
        folderAsked = folder;
        return answer;
    };
    // An empty playlist opens no dialog.
    w->Action(u"ActionFilePLSave"_s)->trigger();
    EXPECT_EQ(dialogs, 0);
    // Cancelled: the folder is still written back.
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(dir.read(u"tovan.ini"_s).contains("PlayListPath="));
    const QString list = dir.path() + u"/lists/in.m3u"_s;
    QDir(dir.path()).mkpath(u"lists"_s);
    dir.write(u"lists/in.m3u"_s, "a.mp3\r\nhttp://192.0.2.1/b\r\n");
    answer = list;
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    EXPECT_EQ(w->FChName, u"in.m3u"_s);
    EXPECT_EQ(w->wmp->currentPlaylist(),
              (QStringList{dir.path() + u"/lists/a.mp3"_s, u"http://192.0.2.1/b"_s}));
    EXPECT_TRUE(dir.read(u"tovan.ini"_s).contains("lists/"));
    answer = dir.path() + u"/out.wpl"_s;
    w->Action(u"ActionFilePLSave"_s)->trigger();
    EXPECT_EQ(folderAsked, dir.path() + u"/lists/"_s);
    EXPECT_EQ(dir.read(u"out.wpl"_s), WplPlaylistBytes(w->wmp->currentPlaylist()));
}
