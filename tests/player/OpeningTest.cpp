// Opening media through the window's boxes, the clipboard and playlist
// files, and the playlist files it writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"
#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/FakeRelay.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixture that gives each test its own temporary folder. Started builds a player whose program
// folder is that folder, so the tovan.ini the tests read and write lives there.
class OpeningTest : public ::testing::Test {
protected:
    std::unique_ptr<TtovanMain> Started() { return StartedPlayer(dir.path()); }
    // The folder exists before any test body runs. Tests can therefore write settings or lists
    // into it before calling Started, as the ini tests do.
    TestTempDir dir;
};

// A drop on the window as the desktop delivers it.
void Drop(QWidget* w, QMimeData* data, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt hands a drop only to the widget that took the drag's enter.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, mods);
    // Both events share one QMimeData. Neither event is given it to keep, so it stays valid across
    // both sends.
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &drop);
    // Drop takes ownership of data. Callers allocate it with new and must not use it after the
    // call.
    delete data;
}

// Turns each path into a file URL, as a file manager's drag carries them. mods lets a test hold
// Ctrl, which appends to the list instead of replacing it.
void DropFiles(QWidget* w, const QStringList& files, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data->setUrls(urls);
    Drop(w, data, mods);
}

// "&lt;" in a name stays as it is: entities are decoded once.
const QStringList kEntries{u"http://192.0.2.1/a?x=1&y=<2>\"q\""_s, u"/home/u/曲 1.mp3"_s,
                           u"/home/u/a&lt;b.mp3"_s};
// The same three entries as items with no title or length. M3U written from them is therefore
// plain lines with no #EXTM3U header.
const QList<TPlaylistItem> kItems = PlaylistItemsOf(kEntries);

// The entries of a playlist file as the player reads them.
std::optional<QStringList> FileUrls(const QString& path) {
    // Gives no value when the path is not taken as a playlist at all. The tests tell that case
    // apart from a list with no entries.
    const auto list = ReadPlaylistFile(path);
    // Passing nullopt through keeps "not a playlist" distinct from an empty QStringList, which a
    // missing .m3u yields.
    if (!list) return std::nullopt;
    return PlaylistUrlsOf(list->Items);
}

}  // namespace

// gtest looks up PrintTo when it prints values in a failed expectation. Item lists then show url,
// title and length instead of raw bytes.
void PrintTo(const TPlaylistItem& item, std::ostream* os) {
    *os << '{' << item.Url.toStdString() << " | " << item.Title.toStdString() << " | "
        << item.Length.toStdString() << '}';
}

TEST(PlaylistFiles, ExactBytesOfBothForms) {
    // The expected WPL has CRLF line ends and a fixed indent. In the first src, &, <, > and " are
    // each turned into an entity. The already-escaped a&lt;b becomes a&amp;lt;b, so reading
    // decodes back to the literal text.
    const QByteArray wpl =
        "\xEF\xBB\xBF<?wpl version=\"1.0\"?>\r\n<smil>\r\n    <body>\r\n        <seq>\r\n"
        "            <media src=\"http://192.0.2.1/a?x=1&amp;y=&lt;2&gt;&quot;q&quot;\"/>\r\n"
        "            <media src=\"/home/u/\xE6\x9B\xB2 1.mp3\"/>\r\n"
        "            <media src=\"/home/u/a&amp;lt;b.mp3\"/>\r\n"
        "        </seq>\r\n    </body>\r\n</smil>\r\n";
    EXPECT_EQ(WplPlaylistBytes(kEntries), wpl);
    // With no titles or lengths the M3U form is one raw line per entry, ended by CRLF, with
    // nothing escaped and no header.
    EXPECT_EQ(M3uPlaylistBytes(kItems),
              QByteArray("http://192.0.2.1/a?x=1&y=<2>\"q\"\r\n/home/u/\xE6\x9B\xB2 1.mp3\r\n"
                         "/home/u/a&lt;b.mp3\r\n"));
    // No entry with a line break is written.
    EXPECT_EQ(M3uPlaylistBytes(PlaylistItemsOf({u"a\r\nb"_s, u"c"_s})), QByteArray("c\r\n"));
}

// The form is chosen by extension regardless of case: .WPL gives WPL, and .txt falls to M3U.
TEST(PlaylistFiles, SavedFormByExtensionAndReadBack) {
    TestTempDir dir;
    // SavePlaylistFile returns nullopt on success and an error value on failure, as the
    // missing-folder case below expects.
    ASSERT_EQ(SavePlaylistFile(dir.path() + u"/list.WPL"_s, kItems), std::nullopt);
    ASSERT_EQ(SavePlaylistFile(dir.path() + u"/list.txt"_s, kItems), std::nullopt);
    EXPECT_EQ(dir.read(u"list.WPL"_s), WplPlaylistBytes(kEntries));
    EXPECT_EQ(dir.read(u"list.txt"_s), M3uPlaylistBytes(kItems));
    // Reading back yields the three entries unchanged. That includes the literal &lt;, so only one
    // decoding pass is applied.
    EXPECT_EQ(ReadPlaylistEntries(dir.read(u"list.WPL"_s), dir.path() + u"/list.WPL"_s), kEntries);
    // Every entry here is a URL or an absolute path, so the list path passed has nothing to
    // resolve against.
    EXPECT_EQ(ReadPlaylistEntries(dir.read(u"list.txt"_s), dir.path() + u"/list.m3u"_s), kEntries);
    // A folder that cannot be written keeps nothing half-written.
    EXPECT_NE(SavePlaylistFile(dir.path() + u"/missing/list.wpl"_s, kItems), std::nullopt);
}

TEST(PlaylistFiles, ReadWhateverTheExtensionAndCodePage) {
    TestTempDir dir;
    // Relative entries come back prefixed with the list's folder, so the expectations are built on
    // this path with its trailing slash.
    const QString folder = dir.path() + u'/';
    // A CP932 list from Windows, without "#EXTM3U": "曲1.mp3", "ソ表.wma" (0x5C as second byte).
    dir.write(u"sjis.m3u"_s, "\x8B\xC8\x31.mp3\r\n\x83\x5C\x95\x5C.wma\r\n");
    // With no header the reader picks the code page itself. The expected names show the relative
    // entries resolved against the list's folder, and each character kept whole.
    EXPECT_EQ(FileUrls(folder + u"sjis.m3u"_s),
              (QStringList{folder + u"曲1.mp3"_s, folder + u"ソ表.wma"_s}));
    // Saved under another name, read back by its text.
    ASSERT_EQ(SavePlaylistFile(folder + u"list.txt"_s, kItems), std::nullopt);
    // list.txt holds M3U bytes and is read as a list by its content, not by its .txt name.
    EXPECT_EQ(FileUrls(folder + u"list.txt"_s), kEntries);
    dir.write(u"ext.dat"_s, "#EXTM3U\n#EXTINF:-1,x\nhttp://192.0.2.1/a\n");
    // #EXTM3U and #EXTINF lines add no entries; only the URL line is kept.
    EXPECT_EQ(FileUrls(folder + u"ext.dat"_s), QStringList{u"http://192.0.2.1/a"_s});
    // Media is no playlist, whatever its name; a missing list has no entries.
    dir.write(u"clip.txt"_s, QByteArray("FLV\x01\x05\x00\x00\x00\x09", 9));
    // Media bytes give no value even under a .txt name.
    EXPECT_EQ(FileUrls(folder + u"clip.txt"_s), std::nullopt);
    EXPECT_EQ(FileUrls(folder + u"gone.avi"_s), std::nullopt);
    // With no bytes to judge, the name decides. A missing .avi gives no value, while a missing
    // .m3u gives an empty list.
    EXPECT_EQ(FileUrls(folder + u"gone.m3u"_s), QStringList());
    // A broken UTF-16 list (a lone surrogate) reads as text that writes back the same.
    const QStringList broken = ReadPlaylistEntries(QByteArray("\xFF\xFE"
                                                              "a\0\x3B\xDF"
                                                              "b\0\r\0\n\0",
                                                              12),
                                                   folder + u"in.m3u"_s);
    // The lone surrogate becomes U+FFFD, and the entry is then resolved like any relative one.
    EXPECT_EQ(broken, QStringList{folder + u"a\uFFFDb"_s});
    // The replacement character survives a WPL write and a read, so a broken list can be saved and
    // reopened unchanged.
    EXPECT_EQ(ReadPlaylistEntries(WplPlaylistBytes(broken), folder + u"in.m3u"_s), broken);
    // Past the size limit nothing is read; at the entry limit the rest is left out.
    QByteArray big;
    // Ten entries past the entry limit, while the bytes stay well under the size limit.
    for (int i = 0; i < kMaxPlaylistEntries + 10; ++i)
        big += "http://192.0.2.1/" + QByteArray::number(i) + "\r\n";
    dir.write(u"big.m3u"_s, big);
    // Entries past kMaxPlaylistEntries are dropped; the rest of the file still counts.
    EXPECT_EQ(FileUrls(folder + u"big.m3u"_s)->size(), kMaxPlaylistEntries);
    // Adding kMaxPlaylistBytes of '#' adds no entries but pushes the file past the size limit. The
    // result is then an empty list, not nullopt.
    big += QByteArray(kMaxPlaylistBytes, '#');
    dir.write(u"big.m3u"_s, big);
    EXPECT_EQ(FileUrls(folder + u"big.m3u"_s), QStringList());
}

TEST(PlaylistFiles, TitlesAndLengthsGoIntoTheExtendedM3u) {
    const QList<TPlaylistItem> items{{u"http://192.0.2.1/a"_s, u"歌手 - 曲"_s, u"215"_s},
                                     {u"/home/u/b.mp3"_s},
                                     {u"http://192.0.2.1/live"_s, u"ラジオ"_s},
                                     {u"http://192.0.2.1/c"_s, u"two\r\nlines"_s}};
    // Any title makes the #EXTM3U form. A titled item with an empty length gets -1. An untitled
    // item gets no #EXTINF line. A title with a line break is dropped while its URL is still
    // written.
    EXPECT_EQ(QString::fromUtf8(M3uPlaylistBytes(items)),
              u"#EXTM3U\r\n#EXTINF:215,歌手 - 曲\r\nhttp://192.0.2.1/a\r\n/home/u/b.mp3\r\n"
              "#EXTINF:-1,ラジオ\r\nhttp://192.0.2.1/live\r\nhttp://192.0.2.1/c\r\n"_s);
    // What reading back should give: the live item's length stored as "-1", and the two-line title
    // lost.
    QList<TPlaylistItem> kept = items;
    kept[2].Length = u"-1"_s;
    kept[3].Title.clear();
    EXPECT_EQ(ReadPlaylist(M3uPlaylistBytes(items), {}).Items, kept);

    // Each case feeds raw list text and the items expected. A title or length is matched to the
    // entry it precedes (M3U) or to its number (PLS); a Title or Length with no File of that
    // number is dropped.
    const struct {
        const char* name;
        QByteArray text;
        QList<TPlaylistItem> items;
    } reads[] = {
        {"attributes, a comma in quotes and in the title",
         "#EXTM3U\n#EXTINF:-1 tvg-name=\"a,b\" group=\"x\",Title, with comma\nhttp://h/a\n",
         {{u"http://h/a"_s, u"Title, with comma"_s, u"-1"_s}}},
        {"other comments between, the last #EXTINF counts, none for the next entry",
         "#EXTINF:1,old\n#EXTINF:12.5,new\n#EXTVLCOPT:x\nhttp://h/a\nhttp://h/b\n#EXTINF:3,end\n",
         {{u"http://h/a"_s, u"new"_s, u"12.5"_s}, {u"http://h/b"_s}}},
        {"no length, no comma",
         "#EXTINF:,only title\nhttp://h/a\n#EXTINF:abc\nhttp://h/b\n",
         {{u"http://h/a"_s, u"only title"_s}, {u"http://h/b"_s}}},
        {"PLS titles and lengths by number",
         "[playlist]\nTitle2=Second\nFile2=http://h/b\nFile1=http://h/a\nLength2=30\n"
         "Length1=x\nTitle9=none\n",
         {{u"http://h/a"_s}, {u"http://h/b"_s, u"Second"_s, u"30"_s}}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        // An empty path is passed, so no entry here is resolved against a folder.
        EXPECT_EQ(ReadPlaylist(r.text, {}).Items, r.items);
    }
}

TEST(PlaylistFiles, AListPastTheEntryLimitIsReadAsCut) {
    // URLs are numbered from 0. At the limit of 10000, which the expected last URL ending in 9999
    // implies, the last kept entry is number kMaxPlaylistEntries - 1.
    const auto urls = [](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << u"http://192.0.2.1/"_s + QString::number(i);
        return out;
    };
    // PLS and ASX bytes are built by hand here: PLS numbers its files from File1, and ASX wraps
    // each entry in a ref.
    const std::pair<const char*, std::function<QByteArray(const QStringList&)>> forms[] = {
        {"m3u", [](const QStringList& u) { return M3uPlaylistBytes(PlaylistItemsOf(u)); }},
        {"wpl", [](const QStringList& u) { return WplPlaylistBytes(u); }},
        {"pls",
         [](const QStringList& u) {
             QByteArray t = "[playlist]\n";
             for (int i = 0; i < u.size(); ++i)
                 t += "File" + QByteArray::number(i + 1) + "=" + u[i].toUtf8() + "\n";
             return t;
         }},
        {"asx",
         [](const QStringList& u) {
             QByteArray t = "<asx version=\"3.0\">\n";
             for (const QString& e : u)
                 t += "<entry><ref href=\"" + e.toUtf8() + "\"/></entry>\n";
             return t += "</asx>\n";
         }},
    };
    for (const auto& [name, bytes] : forms) {
        for (const int n : {kMaxPlaylistEntries, kMaxPlaylistEntries + 1}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(n));
            const TPlaylist list = ReadPlaylist(bytes(urls(n)), {});
            // Cut is set only when an entry was dropped. At exactly the limit nothing is lost, so
            // Cut stays false.
            EXPECT_EQ(list.Cut, n > kMaxPlaylistEntries);
            // ASSERT ends this case before last() could run on a list of the wrong size.
            ASSERT_EQ(list.Items.size(), kMaxPlaylistEntries);
            EXPECT_EQ(list.Items.last().Url, u"http://192.0.2.1/9999"_s);
        }
    }
}

// A description|pattern string in Windows style becomes Qt filters. The ';' separators turn into
// spaces and *.* turns into *.
TEST(PlaylistFiles, NameFiltersForQt) {
    EXPECT_EQ(
        QtNameFilters(u"Video Files (*.avi;*.wmv)|*.avi;*.wmv|All Files (*.*)|*.*"_s),
        (QStringList{u"Video Files (*.avi;*.wmv) (*.avi *.wmv)"_s, u"All Files (*.*) (*)"_s}));
}

TEST_F(OpeningTest, BoxesAndClipboard) {
    auto w = Started();
    QStringList asked;
    QStringList answers{u"mms://192.0.2.1/live"_s};
    // Stands in for the modal box. It records each caption and prompt and answers from the queue;
    // an empty queue acts as Cancel.
    w->InputQuery = [&](const QString& caption, const QString& prompt,
                        const QString&) -> std::optional<QString> {
        asked << caption + u'|' + prompt;
        if (answers.isEmpty()) return std::nullopt;
        return answers.takeFirst();
    };
    w->Action(u"ActionFileOpen"_s)->trigger();
    EXPECT_EQ(w->FURL, u"mms://192.0.2.1/live"_s);
    // With no name asked for, the channel name is the URL without its scheme.
    EXPECT_EQ(w->FChName, u"192.0.2.1/live"_s);
    answers = {u"http://192.0.2.1:8080/x"_s, u"名前"_s};
    // ActionFileChOpen asks twice, first the URL and then the name, taking both answers in that
    // order.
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
    // Stands in for the file dialog. It counts the calls, records the starting folder, and returns
    // answer, where an empty answer means Cancel.
    w->FileDialog = [&](bool, const QString&, const QString& folder, const QString&,
                        const QString&) {
        ++dialogs;
        folderAsked = folder;
        return answer;
    };
    // An empty playlist opens no dialog.
    w->Action(u"ActionFilePLSave"_s)->trigger();
    EXPECT_EQ(dialogs, 0);
    // Cancelled: nothing is written.
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    EXPECT_EQ(dialogs, 1);
    // A cancelled open writes no settings file; the folder is stored only after a file is chosen.
    EXPECT_FALSE(QFile::exists(dir.file(u"tovan.ini"_s)));
    const QString list = dir.path() + u"/lists/in.m3u"_s;
    QDir(dir.path()).mkpath(u"lists"_s);
    // a.mp3 is relative, so it comes back under lists/, while the URL is kept as it is.
    dir.write(u"lists/in.m3u"_s, "a.mp3\r\nhttp://192.0.2.1/b\r\n");
    answer = list;
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    // A list opened from the dialog is named by its file name.
    EXPECT_EQ(w->FChName, u"in.m3u"_s);
    EXPECT_EQ(w->wmp->currentPlaylist(),
              (QStringList{dir.path() + u"/lists/a.mp3"_s, u"http://192.0.2.1/b"_s}));
    // The chosen list's folder is stored in tovan.ini.
    EXPECT_TRUE(dir.read(u"tovan.ini"_s).contains("lists/"));
    answer = dir.path() + u"/out.wpl"_s;
    w->Action(u"ActionFilePLSave"_s)->trigger();
    // The save dialog starts in the folder the open stored.
    EXPECT_EQ(folderAsked, dir.path() + u"/lists/"_s);
    // The WPL written equals what WplPlaylistBytes gives for the player's current list.
    EXPECT_EQ(dir.read(u"out.wpl"_s), WplPlaylistBytes(w->wmp->currentPlaylist()));
    // Saved under another name (M3U), it opens as a list again.
    const QStringList saved = w->wmp->currentPlaylist();
    answer = dir.path() + u"/list.txt"_s;
    w->Action(u"ActionFilePLSave"_s)->trigger();
    // The .txt file is taken as M3U by its content, so opening it restores the saved list.
    w->OpenMedia(answer, u"list.txt"_s);
    EXPECT_EQ(w->wmp->currentPlaylist(), saved);
}

TEST_F(OpeningTest, FileAndFolderDrops) {
    // A 3-second clip. An empty path means it could not be made, and the test stops.
    const QString clip = ColourClip(u"green"_s, 3);
    ASSERT_FALSE(clip.isEmpty());
    QDir d(dir.path());
    d.mkpath(u"media/three/sub"_s);
    const QString media = dir.path() + u"/media/"_s;
    for (const QString& name : {u"one.mp4"_s, u"two.mp4"_s, u"three/x.mp4"_s, u"three/y.mp4"_s,
                                u"three/z.mp4"_s, u"three/sub/inner.mp4"_s, u"three/.hidden.mp4"_s})
        ASSERT_TRUE(QFile::copy(clip, media + name));
    auto w = Started();
    // Opening this relay URL records an identity in State. The drops below must leave its channel
    // and host unchanged.
    const QString relay = u"http://127.0.0.1:1/pls/00112233445566778899AABBCCDDEEFF"_s;
    w->OpenMedia(relay, u"ch"_s);
    const TRelayIdentity before = w->State.Relay();
    ASSERT_FALSE(before.Empty());

    // Two files: the medium stops, the list is these two, played from the first.
    DropFiles(w.get(), {media + u"one.mp4"_s, media + u"two.mp4"_s});
    EXPECT_EQ(w->wmp->currentPlaylist(), (QStringList{media + u"one.mp4"_s, media + u"two.mp4"_s}));
    EXPECT_TRUE(w->FURL.isEmpty());
    EXPECT_EQ(w->windowTitle(), u"tovan"_s);
    EXPECT_EQ(w->State.Relay().ChannelId, before.ChannelId);
    EXPECT_EQ(w->State.Relay().Host, before.Host);
    // Waits up to 15 s for the engine to start the first file.
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 15000));
    EXPECT_EQ(w->wmp->currentPlaylistIndex(), 0);

    // With Ctrl one file is appended and playing goes on.
    DropFiles(w.get(), {media + u"two.mp4"_s}, Qt::ControlModifier);
    // Ctrl appends even an entry already in the list, making three.
    EXPECT_EQ(w->wmp->currentPlaylist().size(), 3);
    EXPECT_EQ(w->wmp->playState(), wmppsPlaying);

    // One file opens by itself, named by its file name.
    DropFiles(w.get(), {media + u"one.mp4"_s});
    EXPECT_EQ(w->FURL, media + u"one.mp4"_s);
    EXPECT_EQ(w->FChName, u"one.mp4"_s);
    EXPECT_EQ(w->wmp->currentPlaylist(), QStringList{media + u"one.mp4"_s});

    // A name that is gone: playing stops, nothing else changes.
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 15000));
    // A missing file still clears the list and stops, but the channel name stays that of the last
    // open.
    DropFiles(w.get(), {media + u"gone.mp4"_s});
    EXPECT_EQ(w->wmp->playState(), wmppsStopped);
    EXPECT_EQ(w->FChName, u"one.mp4"_s);
    EXPECT_TRUE(w->wmp->currentPlaylist().isEmpty());

    // A folder: its own three files, not the sub-folder's nor the dot-file.
    DropFiles(w.get(), {media + u"three"_s});
    QStringList found = w->wmp->currentPlaylist();
    found.sort();
    EXPECT_EQ(found, (QStringList{media + u"three/x.mp4"_s, media + u"three/y.mp4"_s,
                                  media + u"three/z.mp4"_s}));
    // The status must have moved past the searching message once the folder is read.
    EXPECT_TRUE(w->LabelPlayStatus->text() != u"ファイルを検索しています"_s);
}

TEST_F(OpeningTest, TextDropOpensTheFirstLine) {
    auto w = Started();
    auto* data = new QMimeData;
    data->setText(u"http://127.0.0.1:1/doc\r\nmore text"_s);
    Drop(w.get(), data);
    EXPECT_EQ(w->FURL, u"http://127.0.0.1:1/doc"_s);
    // The first line's URL opens, named without its scheme; the "more text" line is ignored.
    EXPECT_EQ(w->FChName, u"127.0.0.1:1/doc"_s);
    // No text line: nothing opens.
    data = new QMimeData;
    // The first line is empty, so nothing opens, and the URL on the next line is not tried.
    data->setText(u"\r\nhttp://127.0.0.1:1/other"_s);
    Drop(w.get(), data);
    EXPECT_EQ(w->FURL, u"http://127.0.0.1:1/doc"_s);
}

TEST_F(OpeningTest, PlaylistDialogsWriteOnlyTheFolderOntoTheFileAsItIsThen) {
    // Edited by hand: a rewrite would drop the comment.
    const QByteArray byHand = "; mine\r\n[Config]\r\nSnapShotType=png\r\nPlayListPath=/old/\r\n";
    // Written before the player starts, so the window reads these settings at start.
    dir.write(u"tovan.ini"_s, byHand);
    auto w = Started();
    ASSERT_TRUE(w->wmp->appendToPlaylist(u"http://192.0.2.1/a"_s));
    QDir(dir.path()).mkpath(u"lists"_s);
    dir.write(u"lists/in.m3u"_s, "http://192.0.2.1/b\r\n");
    QString answer, folderAsked;
    // Runs while the dialog is "open", letting a test change tovan.ini between the dialog's start
    // and its answer.
    std::function<void()> whileOpen = [] {};
    w->FileDialog = [&](bool, const QString&, const QString& folder, const QString&,
                        const QString&) {
        folderAsked = folder;
        whileOpen();
        return answer;
    };
    for (const char* action : {"ActionFilePLOpen", "ActionFilePLSave"}) {
        SCOPED_TRACE(action);
        // Cancel leaves the file as it was.
        answer.clear();
        w->Action(QString::fromLatin1(action))->trigger();
        // Both dialogs start in the stored PlayListPath.
        EXPECT_EQ(folderAsked, u"/old/"_s);
        // A cancel must not rewrite the file, or the hand comment would be lost.
        EXPECT_EQ(dir.read(u"tovan.ini"_s), byHand);
    }
    // Another player saves its settings while a dialog is open: they stay.
    whileOpen = [&] { dir.write(u"tovan.ini"_s, "[Config]\r\nSnapShotType=bmp\r\n"); };
    // The list under lists/ is chosen, so lists/ becomes the stored folder.
    answer = dir.file(u"lists/in.m3u"_s);
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    QByteArray ini = dir.read(u"tovan.ini"_s);
    // The folder is merged into the file as it is on disk after the dialog, so the other player's
    // SnapShotType=bmp is kept.
    EXPECT_TRUE(ini.contains("SnapShotType=bmp")) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QByteArray("PlayListPath=" + dir.file(u"lists/"_s).toUtf8())))
        << ini.toStdString();
    whileOpen = [&] { dir.write(u"tovan.ini"_s, "[Config]\r\nDragMove=0\r\n"); };
    answer = dir.file(u"out.wpl"_s);
    w->Action(u"ActionFilePLSave"_s)->trigger();
    ini = dir.read(u"tovan.ini"_s);
    EXPECT_TRUE(ini.contains("DragMove=0")) << ini.toStdString();
    // SnapShotType, read by the window at start, is not written back: only PlayListPath is set.
    EXPECT_FALSE(ini.contains("SnapShotType")) << ini.toStdString();
    // The save's folder is the temp folder itself, stored with a trailing slash and a CRLF end.
    EXPECT_TRUE(ini.contains(QByteArray("PlayListPath=" + dir.path().toUtf8() + "/\r\n")))
        << ini.toStdString();
}

TEST_F(OpeningTest, FailedPlaylistSaveIsToldAndTheFolderIsNotKept) {
    dir.write(u"tovan.ini"_s, "[Config]\r\nPlayListPath=/old/\r\n");
    QDir(dir.path()).mkpath(u"lists"_s);
    // Made read-only by the user: even root's save keeps it.
    const QString target = dir.write(u"lists/kept.m3u"_s, "http://192.0.2.1/old\r\n");
    // Owner and group may only read the file, so the save must fail and leave its content as it
    // was.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    auto w = Started();
    ASSERT_TRUE(w->wmp->appendToPlaylist(u"http://192.0.2.1/new"_s));
    QString answer;
    w->FileDialog = [&](bool, const QString&, const QString&, const QString&, const QString&) {
        return answer;
    };
    const auto status = [&] { return w->LabelPlayStatus->property("fullText").toString(); };
    const struct {
        const char* name;
        QString file;
    } cases[] = {{"read-only file", target}, {"missing folder", dir.file(u"gone/list.wpl"_s)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.file;
        w->Action(u"ActionFilePLSave"_s)->trigger();
        // The status reports the error with a reason in parentheses after the fixed prefix.
        EXPECT_TRUE(status().startsWith(u"エラー: プレイリストを保存できませんでした ("_s))
            << status().toStdString();
        // A failed save does not store its folder; tovan.ini keeps the old path byte for byte.
        EXPECT_EQ(dir.read(u"tovan.ini"_s), QByteArray("[Config]\r\nPlayListPath=/old/\r\n"));
    }
    EXPECT_EQ(dir.read(u"lists/kept.m3u"_s), QByteArray("http://192.0.2.1/old\r\n"));
}

TEST_F(OpeningTest, ALongPlaylistIsCutAndTheCutIsTold) {
    // The message names the limit, 10000 entries.
    const QString cut = u"プレイリストが長すぎるため、先頭の 10000 項目だけを読み込みました"_s;
    const auto list = [&](int entries) {
        QByteArray text;
        for (int i = 0; i < entries; ++i)
            text += "gone-" + QByteArray::number(i) + ".mp4\r\n";
        // dir.write returns the path it wrote, which is opened directly.
        return dir.write(u"list"_s + QString::number(entries) + u".m3u"_s, text);
    };
    auto w = Started();
    // The rotation is stepped by hand below.
    w->TimerStatus->stop();
    const auto status = [&] { return w->LabelPlayStatus->property("fullText").toString(); };
    w->OpenMedia(list(kMaxPlaylistEntries), u"full"_s);
    EXPECT_EQ(w->wmp->currentPlaylist().size(), kMaxPlaylistEntries);
    // At exactly the limit nothing is cut, so nothing is told.
    EXPECT_NE(status(), cut);

    w->OpenMedia(list(kMaxPlaylistEntries + 2), u"long"_s);
    EXPECT_EQ(w->wmp->currentPlaylist().size(), kMaxPlaylistEntries);
    EXPECT_EQ(status(), cut);
    // The player's own news does not cover it: the first entry fails to open.
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->status().startsWith(u"エラー"_s); }));
    EXPECT_EQ(status(), cut);
    // Until the status line moves on.
    for (int i = 0; i < 5; ++i)
        w->TimerStatusTimer();
    EXPECT_EQ(status(), w->wmp->status());
}

TEST_F(OpeningTest, SavingAnM3uKeepsTheTitlesOfItsList) {
    dir.write(u"in.m3u"_s,
              "#EXTM3U\r\n#EXTINF:215,歌手 - 曲\r\nhttp://192.0.2.1/a.mp3\r\n"
              "http://192.0.2.1/b.mp3\r\n#EXTINF:-1,ラジオ\r\nhttp://192.0.2.1/live\r\n");
    auto w = Started();
    QString answer = dir.file(u"in.m3u"_s);
    w->FileDialog = [&](bool, const QString&, const QString&, const QString&, const QString&) {
        return answer;
    };
    w->Action(u"ActionFilePLOpen"_s)->trigger();
    answer = dir.file(u"out.m3u"_s);
    w->Action(u"ActionFilePLSave"_s)->trigger();
    // The saved M3U matches the input byte for byte, so the titles and lengths read on open stay
    // with the list's items.
    EXPECT_EQ(QString::fromUtf8(dir.read(u"out.m3u"_s)),
              u"#EXTM3U\r\n#EXTINF:215,歌手 - 曲\r\nhttp://192.0.2.1/a.mp3\r\n"
              "http://192.0.2.1/b.mp3\r\n#EXTINF:-1,ラジオ\r\nhttp://192.0.2.1/live\r\n"_s);
}

// A list that names nothing the player may play says so, not that the URL it
// came from could not be opened; an entry of a kind never played is named.
TEST_F(OpeningTest, AListWithNothingToPlaySaysSo) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    const QString nothing = u"エラー: プレイリストに再生できる項目がありません"_s;
    const struct {
        const char* what;
        QByteArray body;
        QString told;
    } lists[] = {
        {"no entry", "[playlist]\r\nNumberOfEntries=0\r\n", nothing},
        {"local files only", "[playlist]\r\nFile1=file:///tmp/a.flv\r\nNumberOfEntries=1\r\n",
         nothing},
        {"entries of kinds never played",
         "[playlist]\r\nFile1=ftp://192.0.2.1/a.flv\r\nFile2=gopher://192.0.2.1/b\r\n",
         u"開くことのできない URL です: ftp://192.0.2.1/a.flv"_s},
    };
    auto w = Started();
    // With re-play off, the first stop is final, so the status checked is the list's own message
    // and not a retry's.
    w->FAutoRePlay = false;
    const auto status = [&] { return w->LabelPlayStatus->property("fullText").toString(); };
    int n = 0;
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        // Each case gets its own target, so no reply of an earlier case is reused.
        const QString target = u"/list"_s + QString::number(++n) + u".pls"_s;
        relay.SetReply(target, {200, "audio/x-scpls", l.body, {}});
        w->OpenMedia(relay.Url(target), u"list"_s);
        // Waits for the fetch to be answered and the list to be refused, which ends in Stopped.
        EXPECT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsStopped; }));
        EXPECT_EQ(status(), l.told);
    }
    // The same from a file.
    w->OpenMedia(dir.write(u"list.pls"_s, lists[0].body), u"list.pls"_s);
    // A local list is read as part of OpenMedia, so the stop is already there with no waiting.
    EXPECT_EQ(w->wmp->playState(), wmppsStopped);
    EXPECT_EQ(status(), nothing);
}
