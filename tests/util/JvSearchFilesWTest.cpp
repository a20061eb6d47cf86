/*
 * Tests StrMatchesW's wildcard matching and TJvSearchFilesW's folder walk. Before each test, the
 * SearchFolder fixture builds a small tree under a temporary root and points the search at it.
 * Each test then sets DirOption, Options and FileParams or DirParams, calls Search(), and checks
 * Files(), Directories() and the totals, mostly as sets so the walk order is not compared. Tests
 * that call Search() more than once on one object change the settings between calls and expect
 * only the new run's results.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "util/JclStringsW.h"
#include "util/JvSearchFilesW.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Converting to a set drops order and duplicates, so only membership is compared.
QSet<QString> AsSet(const QStringList& l) {
    return QSet<QString>(l.begin(), l.end());
}

// root/a.wmv (3 bytes), root/b.mp3 (5), root/.hidden.wmv, root/sub/c.wmv,
// root/sub/deeper/d.wmv, root/.git/e.wmv
class SearchFolder : public ::testing::Test {
protected:
    // The file sizes (a = 3, b = 5, every other file 1 byte) are what the size criteria and the
    // TotalFileSize sums rest on.
    void SetUp() override {
        QDir(dir.path()).mkpath(u"root/sub/deeper"_s);
        QDir(dir.path()).mkpath(u"root/.git"_s);
        dir.write(u"root/a.wmv"_s, "aaa");
        dir.write(u"root/b.mp3"_s, "bbbbb");
        dir.write(u"root/.hidden.wmv"_s, "h");
        dir.write(u"root/sub/c.wmv"_s, "c");
        dir.write(u"root/sub/deeper/d.wmv"_s, "d");
        dir.write(u"root/.git/e.wmv"_s, "e");
        // The root is set without a trailing "/"; the names passed to OnBeginScanDir end in one,
        // as checked below.
        search.RootDirectory = root();
    }
    QString root() const { return dir.file(u"root"_s); }
    // at("sub/c.wmv") gives <root>/sub/c.wmv, the full form that Files() reports when soStripDirs
    // is not set.
    QString at(const QString& rel) const { return root() + u'/' + rel; }

    TestTempDir dir;
    TJvSearchFilesW search;
};

}  // namespace

TEST(StrMatchesW, Table) {
    struct Case {
        QString mask, s;
        int index;
        bool match;
    };
    // Each case gives a mask, a text, a 1-based start index and the expected match. In "*b?d"
    // against "abcbxd", "*" skips "abc", then "b", "x" and "d" match. In the last case each of the
    // two characters fills one "?".
    const Case cases[] = {
        {u"*.WMV"_s, u"CLIP.WMV"_s, 1, true},
        {u"*.WMV"_s, u"CLIP.WMA"_s, 1, false},
        {u"*.WMV"_s, u"clip.wmv"_s, 1, false},  // exact case
        {u"?"_s, u""_s, 1, false},
        {u"*"_s, u""_s, 1, true},
        {u"*"_s, u"abc"_s, 99, true},  // "*" before the index check
        {u"a"_s, u""_s, 7, false},     // an empty text before it as well
        {u"*b?d"_s, u"abcbxd"_s, 1, true},
        {u"a?c"_s, u"abc"_s, 1, true},
        {u"a?c"_s, u"abcd"_s, 1, false},
        {u"abc"_s, u"ab"_s, 1, false},
        {u"b*"_s, u"abc"_s, 2, true},
        {u"c"_s, u"abc"_s, 3, true},
        {u"**x**"_s, u"x"_s, 1, true},
        {u"a*b*c"_s, u"aXbYbZc"_s, 1, true},
        {u"a*b"_s, u"abx"_s, 1, false},
        {u"*a*"_s, u"bbb"_s, 1, false},
        {u"*.*"_s, u"名前.WMV"_s, 1, true},
        {u"??"_s, u"名前"_s, 1, true},
    };
    // On failure, the streamed message names the mask, the text and the index.
    for (const Case& c : cases)
        EXPECT_EQ(StrMatchesW(c.mask, c.s, c.index), c.match)
            << c.mask.toStdString() << " / " << c.s.toStdString() << " @" << c.index;
}

// An empty mask raises invalid_argument with that exact message, and it does so even when the text
// is empty too.
TEST(StrMatchesW, BlankMaskAndIndexOutOfRangeRaise) {
    try {
        StrMatchesW(QString(), u"abc"_s, 1);
        ADD_FAILURE() << "no error for an empty mask";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Search string cannot be blank");
    }
    EXPECT_THROW(StrMatchesW(QString(), QString(), 1), std::invalid_argument);
    // With a 3-character text only indexes 1 to 3 are accepted; 4 and 0 both raise out_of_range.
    try {
        StrMatchesW(u"a*"_s, u"abc"_s, 4);
        ADD_FAILURE() << "no error for index 4";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Argument out of range");
    }
    EXPECT_THROW(StrMatchesW(u"a*"_s, u"abc"_s, 0), std::out_of_range);
}

TEST_F(SearchFolder, PlayerDropListsTheFolderOwnFilesOnly) {
    // doExcludeSubDirs keeps the walk at the root, and .hidden.wmv is left out without the hidden
    // options, so the only results are a.wmv and b.mp3, with 3 + 5 = 8 bytes.
    search.DirOption = doExcludeSubDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{at(u"a.wmv"_s), at(u"b.mp3"_s)}));
    EXPECT_EQ(search.TotalFiles(), 2);
    EXPECT_EQ(search.TotalFileSize(), 8);
    EXPECT_TRUE(search.Directories().isEmpty());
    EXPECT_FALSE(search.Searching());
}

TEST_F(SearchFolder, SubFoldersAreEnteredButDotFoldersAndLinksAreNot) {
    // loop points back at root. It is listed as a directory but not entered, which is why no file
    // appears twice. link.mp3 is reported as a file.
    ASSERT_TRUE(QFile::link(root(), at(u"sub/loop"_s)));  // back to an ancestor
    ASSERT_TRUE(QFile::link(at(u"b.mp3"_s), at(u"link.mp3"_s)));
    search.Options = TJvSearchOptionsW(soSearchFiles) | soSearchDirs;
    QStringList begun;
    search.OnBeginScanDir = [&](TJvSearchFilesW*, const QString& name) { begun.append(name); };
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()),
              (QSet<QString>{at(u"a.wmv"_s), at(u"b.mp3"_s), at(u"link.mp3"_s), at(u"sub/c.wmv"_s),
                             at(u"sub/deeper/d.wmv"_s)}));
    EXPECT_EQ(search.TotalFileSize(), 3 + 5 + 5 + 1 + 1);  // a link counts what it points at
    EXPECT_EQ(AsSet(search.Directories()),
              (QSet<QString>{at(u"sub"_s), at(u"sub/loop"_s), at(u"sub/deeper"_s)}));
    // Scans begin only for the root and the two real subfolders, each with a trailing "/"; neither
    // loop nor .git is scanned.
    EXPECT_EQ(begun, (QStringList{root() + u'/', at(u"sub/"_s), at(u"sub/deeper/"_s)}));
}

TEST_F(SearchFolder, SystemHiddenEntriesOnlyWhenAsked) {
    // The hidden options bring in .hidden.wmv as well as e.wmv from inside .git.
    search.Options = TJvSearchOptionsW(soSearchFiles) | soIncludeSystemHiddenFiles |
                     soIncludeSystemHiddenDirs | soStripDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{u"a.wmv"_s, u"b.mp3"_s, u".hidden.wmv"_s,
                                                    u"c.wmv"_s, u"d.wmv"_s, u"e.wmv"_s}));
    // With stAttribute and Hidden as tsMustBeSet, only the dot file passes; e.wmv sits in a dot
    // folder but its own name does not start with a dot.
    search.FileParams.Attributes.SetHidden(tsMustBeSet);
    search.FileParams.SetSearchTypes(stAttribute);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), QStringList{u".hidden.wmv"_s});
    // Hidden goes back to tsDontCare first. Normal as tsMustBeSet then keeps every file whose own
    // name is not hidden, e.wmv included.
    search.FileParams.Attributes.SetHidden(tsDontCare);
    search.FileParams.Attributes.SetNormal(tsMustBeSet);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()),
              (QSet<QString>{u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s, u"d.wmv"_s, u"e.wmv"_s}));
}

TEST_F(SearchFolder, ReadOnlyMeansNotWritableForTheUser) {
    // Root ignores permission bits, so a mode without write access would not make the file
    // unwritable for it.
    if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
    ASSERT_TRUE(QFile::setPermissions(at(u"b.mp3"_s), QFile::ReadOwner));
    search.DirOption = doExcludeSubDirs;
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    search.FileParams.Attributes.SetReadOnly(tsMustBeSet);
    search.FileParams.SetSearchTypes(stAttribute);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), QStringList{u"b.mp3"_s});
}

TEST_F(SearchFolder, RecurseDepthLimitsTheLevels) {
    // Depth 1 means the root plus one level below it: c.wmv from sub is found, d.wmv from
    // sub/deeper is not.
    search.RecurseDepth = 1;
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s}));
}

TEST_F(SearchFolder, RootEntriesLeftOut) {
    // soExcludeFilesInRootDir drops a.wmv and b.mp3 while still entering the subfolders.
    search.Options = TJvSearchOptionsW(soSearchFiles) | soExcludeFilesInRootDir | soStripDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{u"c.wmv"_s, u"d.wmv"_s}));

    // With subfolders excluded as well, nothing is left, and OnBeginScanDir is not called even for
    // the root.
    search.DirOption = doExcludeSubDirs;
    int scans = 0;
    search.OnBeginScanDir = [&](TJvSearchFilesW*, const QString&) { ++scans; };
    EXPECT_TRUE(search.Search());
    EXPECT_TRUE(search.Files().isEmpty());
    EXPECT_EQ(scans, 0);

    // A root that fails the folder test is not reported either.
    search.DirOption = doIncludeSubDirs;
    // soCheckRootDirValid tests the root itself against DirParams. "root" fails "S*", so its files
    // go, while sub and sub/deeper still give theirs under doIncludeSubDirs.
    search.Options = TJvSearchOptionsW(soSearchFiles) | soCheckRootDirValid | soStripDirs;
    search.DirParams.SetFileMasks({u"S*"_s});
    search.DirParams.SetSearchTypes(stFileMask);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{u"c.wmv"_s, u"d.wmv"_s}));
}

TEST_F(SearchFolder, InvalidFoldersByDirOption) {
    QDir(dir.path()).mkpath(u"root/other/sub"_s);
    dir.write(u"root/other/o.wmv"_s, "o");
    dir.write(u"root/other/sub/os.wmv"_s, "o");
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    search.DirParams.SetFileMasks({u"sub"_s});  // upper-cased with the names
    search.DirParams.SetSearchTypes(stFileMask);

    // doExcludeInvalidDirs drops the files of a failing folder but still enters its subfolders.
    // Here other and sub/deeper fail, while sub and other/sub pass, so o.wmv and d.wmv go and
    // os.wmv stays.
    search.DirOption = doExcludeInvalidDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()),
              (QSet<QString>{u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s, u"os.wmv"_s}));

    // doExcludeCompleteInvalidDirs skips a failing folder with everything under it, so os.wmv
    // under other goes too.
    search.DirOption = doExcludeCompleteInvalidDirs;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(AsSet(search.Files()), (QSet<QString>{u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s}));
}

TEST_F(SearchFolder, FileCriteria) {
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    TJvSearchParamsW& p = search.FileParams;
    struct Case {
        const char* name;
        TJvSearchTypesW types;
        QStringList masks;
        QSet<QString> files;
    };
    // The bounds apply only when their types are selected. With sizes a = 3, b = 5 and c = d = 1,
    // MinSize 2 leaves a and b, and adding MaxSize 4 leaves only a.
    p.MinSize = 2;
    p.MaxSize = 4;
    // Without stFileMaskCaseSensitive, "*.WMV" matches the lower-case names. With it, "*.WMV"
    // matches nothing and only "b.*" finds b.mp3. Hidden files stay out of every case.
    const Case cases[] = {
        {"mask, any case", stFileMask, {u"*.WMV"_s}, {u"a.wmv"_s, u"c.wmv"_s, u"d.wmv"_s}},
        {"case-sensitive mask",
         TJvSearchTypesW(stFileMask) | stFileMaskCaseSensitive,
         {u"*.WMV"_s, u"b.*"_s},
         {u"b.mp3"_s}},
        {"no masks pass all", stFileMask, {}, {u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s, u"d.wmv"_s}},
        {"min size", stMinSize, {}, {u"a.wmv"_s, u"b.mp3"_s}},
        {"min and max size", TJvSearchTypesW(stMinSize) | stMaxSize, {}, {u"a.wmv"_s}},
    };
    for (const Case& c : cases) {
        p.SetFileMasks(c.masks);
        p.SetSearchTypes(c.types);
        EXPECT_TRUE(search.Search()) << c.name;
        EXPECT_EQ(AsSet(search.Files()), c.files) << c.name;
    }
}

TEST_F(SearchFolder, ChangeTimeCriteria) {
    // a.wmv is dated 2001, before the 2010 cut, while b.mp3 keeps its recent write time, after the
    // cut.
    QFile old(at(u"a.wmv"_s));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)),
                                QFileDevice::FileModificationTime));
    old.close();
    search.DirOption = doExcludeSubDirs;
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    TJvSearchParamsW& p = search.FileParams;
    const TDateTime cut = DateTimeFromQDateTime(QDateTime(QDate(2010, 1, 1), QTime(0, 0)));
    // Both bounds hold the same cut, but only the one named in the search types is applied.
    p.SetLastChangeAfter(cut);
    p.SetLastChangeBefore(cut);
    p.SetSearchTypes(stLastChangeBefore);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), QStringList{u"a.wmv"_s});
    p.SetSearchTypes(stLastChangeAfter);
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), QStringList{u"b.mp3"_s});

    // Kept in the two-second steps of the DOS date form, 1980 to 2107 only.
    const TDateTime odd = DateTimeFromQDateTime(QDateTime(QDate(2010, 1, 1), QTime(0, 0, 3)));
    // 00:00:03 is kept as 00:00:02, the even second below it. The default LastChangeBefore is
    // 1980-01-01, the first date the form can hold, and a date before it raises system_error.
    p.SetLastChangeAfter(odd);
    EXPECT_DOUBLE_EQ(p.LastChangeAfter(), cut + 2 * kOneSecond);
    EXPECT_DOUBLE_EQ(TJvSearchParamsW().LastChangeBefore(),
                     DateTimeFromQDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0))));
    EXPECT_THROW(
        p.SetLastChangeBefore(DateTimeFromQDateTime(QDateTime(QDate(1979, 12, 31), QTime(0, 0)))),
        std::system_error);
}

TEST_F(SearchFolder, SortedListsAndDuplicates) {
    // On a case-sensitive file system these are two files, and stripped of its folder sub/a.wmv
    // has the same name as root's a.wmv.
    dir.write(u"root/sub/A.wmv"_s, "x");
    dir.write(u"root/sub/a.wmv"_s, "x");
    // The sorted order puts "A.wmv" before the lower-case names, so upper case sorts first.
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs | soSorted;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(),
              (QStringList{u"A.wmv"_s, u"a.wmv"_s, u"b.mp3"_s, u"c.wmv"_s, u"d.wmv"_s}));
    // Six files are found (a, b, c, d and the two in sub), but the second stripped "a.wmv" is not
    // stored, so the list holds five.
    EXPECT_EQ(search.TotalFiles(), 6);  // a duplicate is counted, not stored

    search.Options |= soAllowDuplicates;
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), (QStringList{u"A.wmv"_s, u"a.wmv"_s, u"a.wmv"_s, u"b.mp3"_s,
                                           u"c.wmv"_s, u"d.wmv"_s}));

    // soOwnerData stores nothing in Files() and reports each find only through OnFindFile, with
    // full paths because soStripDirs is now off.
    search.Options = TJvSearchOptionsW(soSearchFiles) | soOwnerData;
    int found = 0;
    search.OnFindFile = [&](TJvSearchFilesW*, const QString& name) {
        EXPECT_TRUE(name.startsWith(root())) << name.toStdString();
        ++found;
    };
    EXPECT_TRUE(search.Search());
    EXPECT_TRUE(search.Files().isEmpty());
    EXPECT_EQ(found, 6);
}

TEST_F(SearchFolder, OnCheckReplacesTheCriteria) {
    search.DirOption = doExcludeSubDirs;
    search.Options = TJvSearchOptionsW(soSearchFiles) | soStripDirs;
    search.FileParams.SetSearchTypes(stMinSize);
    search.FileParams.MinSize = 1000;
    // The size rule of 1000 bytes fails every file, so result arrives as false, and the handler's
    // value decides instead; only b.mp3 is 5 bytes.
    search.OnCheck = [](TJvSearchFilesW* s, bool& result) {
        EXPECT_FALSE(result);
        result = s->FindData().Size == 5;
    };
    EXPECT_TRUE(search.Search());
    EXPECT_EQ(search.Files(), QStringList{u"b.mp3"_s});
}

TEST_F(SearchFolder, OneSearchAtATimeAndAbort) {
    // A nested Search() is refused while one runs. Abort after the first file makes the outer
    // Search() return false with a single file counted.
    search.OnFindFile = [](TJvSearchFilesW* s, const QString&) {
        EXPECT_FALSE(s->Search());
        s->Abort();
    };
    EXPECT_FALSE(search.Search());
    EXPECT_EQ(search.TotalFiles(), 1);
    EXPECT_FALSE(search.Searching());

    // An error thrown out of a search ends it.
    search.OnFindFile = nullptr;
    // An empty mask makes StrMatchesW throw inside the walk; Searching() being false afterwards
    // shows the running state is cleared as the error leaves.
    search.FileParams.SetFileMasks({QString()});
    search.FileParams.SetSearchTypes(stFileMask);
    EXPECT_THROW(search.Search(), std::invalid_argument);
    EXPECT_FALSE(search.Searching());
}

TEST(JvSearchFilesW, EmptyAndMissingFolders) {
    TestTempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"empty"_s));
    TJvSearchFilesW search;
    search.RootDirectory = dir.file(u"empty"_s);
    // An empty root is a successful search with no files.
    EXPECT_TRUE(search.Search());
    EXPECT_TRUE(search.Files().isEmpty());

    search.RootDirectory = dir.file(u"missing"_s);
    // A missing root fails the search under the default error response.
    EXPECT_FALSE(search.Search());  // erAbort
    EXPECT_TRUE(search.Files().isEmpty());
    search.ErrorResponse = erIgnore;
    EXPECT_TRUE(search.Search());
    bool asked = false;
    // OnError receives handled already set to true; clearing it turns the ignored error back into
    // a failed search, even with erIgnore.
    search.OnError = [&](TJvSearchFilesW*, bool& handled) {
        EXPECT_TRUE(handled);
        handled = false;
        asked = true;
    };
    EXPECT_FALSE(search.Search());
    EXPECT_TRUE(asked);
    search.OnError = nullptr;
    search.ErrorResponse = erRaise;
    // erRaise throws system_error for the missing root and still leaves Searching() false.
    EXPECT_THROW(search.Search(), std::system_error);
    EXPECT_FALSE(search.Searching());
}
