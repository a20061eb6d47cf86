/*
 * Tests TProfileIniFile, a reader and writer of sectioned key=value text files, using temporary
 * files made by TestTempDir. Each test writes a file's bytes, opens the file with TProfileIniFile,
 * and checks either reads (ReadString, ReadInteger, ReadBool, KeyExists, SectionKeys) or queued
 * changes (WriteString, EraseSection, DeleteKey). Queued changes reach disk only through Commit.
 * Commit applies the pending writes to the file as it stands on disk at commit time. A failed
 * Commit returns a reason and keeps the writes pending. Integer parsing is also checked against
 * the free function ProfileStrToIntDef.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ProfileIniFile.h"
#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Passed as the default, so a test can tell an absent key from a present but empty one; comparing
// an expectation with it also decides whether KeyExists must be true.
const QString kMissing = u"<missing>"_s;

// One read check: what labels a failure, and expected is either the value or kMissing when the key
// must be absent.
struct ReadCase {
    const char* what;
    QString section;
    QString key;
    QString expected;
};
}  // namespace

TEST(ProfileIniFile, ReadsLikeTheProfileFunctions) {
    TestTempDir dir;
    // The file mixes CRLF, LF and lone CR line ends, and holds a key before any header, comment
    // lines, a line with no '=', keys that differ only in case, and a second header that matches
    // Main once trimmed and case-folded, so each rule in the table has its own line to hit.
    const QString path = dir.write(u"a.ini"_s,
                                   "stray=before any section\r\n"
                                   "[Main]\r\n"
                                   "Plain=abc\r\n"
                                   "  Spaced  =   padded value   \r\n"
                                   "Double=\"  quoted  \"\r\n"
                                   "Single=' x '\r\n"
                                   "Twice=\"\"inner\"\"\r\n"
                                   "Half=\"open\r\n"
                                   "Empty=\r\n"
                                   "Semi=a;b ; c\r\n"
                                   "Eq=a=b\r\n"
                                   ";Commented=1\r\n"
                                   "  ;Indented=1\r\n"
                                   "no equals sign here\r\n"
                                   "Dup=first\r\n"
                                   "DUP=second\r\n"
                                   "Wide=\xE3\x80\x80\xE5\x85\xA8\xE8\xA7\x92\xE3\x80\x80\n"
                                   "Lf=lf\n"
                                   "Cr=cr\r"
                                   "[ main ]\n"
                                   "Other=in the second Main\n"
                                   "[Next] trailing text\n"
                                   "k=v");
    // Reads never change the object, so one const instance serves every case.
    const TProfileIniFile ini(path);
    // Each row names the rule it shows; for example Twice holds two quote pairs, only the outer
    // pair is removed, and one quote stays at each end of inner.
    const ReadCase cases[] = {
        {"plain", u"Main"_s, u"Plain"_s, u"abc"_s},
        {"names ignore ASCII case", u"MAIN"_s, u"plain"_s, u"abc"_s},
        {"names and values trimmed", u"Main"_s, u"Spaced"_s, u"padded value"_s},
        {"double quotes removed", u"Main"_s, u"Double"_s, u"  quoted  "_s},
        {"single quotes removed", u"Main"_s, u"Single"_s, u" x "_s},
        {"only one pair removed", u"Main"_s, u"Twice"_s, u"\"inner\""_s},
        {"a lone quote stays", u"Main"_s, u"Half"_s, u"\"open"_s},
        {"empty is not the default", u"Main"_s, u"Empty"_s, QString()},
        {"no inline comment", u"Main"_s, u"Semi"_s, u"a;b ; c"_s},
        {"value holds =", u"Main"_s, u"Eq"_s, u"a=b"_s},
        {"comment line", u"Main"_s, u";Commented"_s, kMissing},
        {"indented comment line", u"Main"_s, u";Indented"_s, kMissing},
        {"first duplicate key wins", u"Main"_s, u"dup"_s, u"first"_s},
        {"full-width blanks are text", u"Main"_s, u"Wide"_s, u"\u3000全角\u3000"_s},
        {"LF line end", u"Main"_s, u"Lf"_s, u"lf"_s},
        {"CR line end", u"Main"_s, u"Cr"_s, u"cr"_s},
        {"first duplicate section wins", u"Main"_s, u"Other"_s, kMissing},
        {"header text after ]", u"next"_s, u"k"_s, u"v"_s},
        {"lines before any section", QString(), u"stray"_s, kMissing},
        {"missing section", u"None"_s, u"k"_s, kMissing},
    };
    // The Empty key reads as an empty string and still counts as present, because only kMissing
    // means absent.
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, kMissing), c.expected) << c.what;
        EXPECT_EQ(ini.KeyExists(c.section, c.key), c.expected != kMissing) << c.what;
    }
    // Keys keep their written case and file order; DUP, a case-folded duplicate of Dup, is listed
    // once, while comment lines, the line with no '=' and Other from the second Main header do not
    // appear.
    EXPECT_EQ(ini.SectionKeys(u"main"_s),
              (QStringList{u"Plain"_s, u"Spaced"_s, u"Double"_s, u"Single"_s, u"Twice"_s, u"Half"_s,
                           u"Empty"_s, u"Semi"_s, u"Eq"_s, u"Dup"_s, u"Wide"_s, u"Lf"_s, u"Cr"_s}));
    // The header '[Next] trailing text' still names Next, and here it is matched in upper case.
    EXPECT_TRUE(ini.SectionExists(u"NEXT"_s));
    EXPECT_FALSE(ini.SectionExists(u"Nothing"_s));
    // A readable file does not set ReadFailed, however odd its content.
    EXPECT_FALSE(ini.ReadFailed());
}

TEST(ProfileIniFile, IntegersAndBooleans) {
    struct Case {
        QString text;
        int expected;  // with default 77
    };
    // Values are 32-bit: hex beyond 0x7FFFFFFF wraps to a negative number, so $FF000005 reads as
    // -16777211 and 0xFFFFFFFF as -1. Decimal 2147483648 and hex needing more than 32 bits fall
    // back to 77. Leading zeros do not count toward the width, as 0x00000000A giving 10 shows.
    const Case cases[] = {
        {u"12"_s, 12},
        {u"-5"_s, -5},
        {u"+7"_s, 7},
        {u"0x1F"_s, 31},
        {u"0X1f"_s, 31},
        {u"$1F"_s, 31},
        {u"$FF000005"_s, -16777211},
        {u"0xFFFFFFFF"_s, -1},
        {u"0x00000000A"_s, 10},
        {u"2147483647"_s, 2147483647},
        {u"-2147483648"_s, -2147483647 - 1},
        {u"2147483648"_s, 77},
        {u"0x100000000"_s, 77},
        {u"-16777211"_s, -16777211},
        {u"12abc"_s, 77},
        {u"abc"_s, 77},
        {u""_s, 77},
        {u"0x"_s, 77},
        {u"$"_s, 77},
        {u"-"_s, 77},
        {u"-$5"_s, 77},
        {u"1.5"_s, 77},
        {u"１２"_s, 77},
    };
    TestTempDir dir;
    // Every value is written with a blank before and after it, so each case also checks that reads
    // trim before parsing; keys are named k0, k1 and so on by index.
    QByteArray text = "[N]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + QByteArray::number(qulonglong(i)) + "= " + cases[i].text.toUtf8() + " \n";
    const TProfileIniFile ini(dir.write(u"n.ini"_s, text));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString key = u"k"_s + QString::number(i);
        EXPECT_EQ(ini.ReadInteger(u"N"_s, key, 77), cases[i].expected)
            << cases[i].text.toStdString();
        // The direct call must give the same result as the file read, case for case.
        EXPECT_EQ(ProfileStrToIntDef(cases[i].text, 77), cases[i].expected)
            << cases[i].text.toStdString();
        // A Boolean is an integer read: any number but 0 is true, no number the default.
        const bool number = cases[i].expected != 77;
        EXPECT_EQ(ini.ReadBool(u"N"_s, key, false), number && cases[i].expected != 0);
        EXPECT_EQ(ini.ReadBool(u"N"_s, key, true), !number || cases[i].expected != 0);
    }
    // An absent key returns the given default unchanged.
    EXPECT_EQ(ini.ReadInteger(u"N"_s, u"none"_s, -3), -3);
}

TEST(ProfileIniFile, WrittenValuesReadBackUnchanged) {
    // Each value is one the reader would otherwise alter: leading or trailing blanks it trims,
    // outer quotes it strips, or a ';' or '[' at the start. The writer must store each in a form
    // that ReadString returns exactly.
    const QString values[] = {
        u"plain"_s,       u""_s,         u"  lead"_s,         u"trail  "_s,     u"\tTab"_s,
        u"\"quoted\""_s,  u"'single'"_s, u"\"half"_s,         u"x\""_s,         u"'"_s,
        u";semi"_s,       u"a=b"_s,      u"[not a header]"_s, u"日本語 ～\\"_s, u"\u3000全角"_s,
        u"\"  both  '"_s,
    };
    TestTempDir dir;
    const QString path = dir.file(u"w.ini"_s);
    {
        // Scoped so that this writer is gone before a second instance opens the file.
        TProfileIniFile ini(path);
        for (size_t i = 0; i < std::size(values); ++i)
            ini.WriteString(u"V"_s, u"k"_s + QString::number(i), values[i]);
        // ASSERT ends the test if the save fails, since the reads below would then check nothing.
        ASSERT_TRUE(ini.Commit());
    }
    // A fresh instance sees only what Commit put on disk, not the writer's state in memory.
    const TProfileIniFile ini(path);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(ini.ReadString(u"V"_s, u"k"_s + QString::number(i), kMissing), values[i]);
    // Written as UTF-8.
    EXPECT_TRUE(dir.read(u"w.ini"_s).contains(u"日本語"_s.toUtf8()));
}

TEST(ProfileIniFile, LineBreaksInsideAValueNeverStartALine) {
    TestTempDir dir;
    const QString path = dir.file(u"b.ini"_s);
    TProfileIniFile ini(path);
    // CRLF, LF and CR inside the value each become a single blank on write, so the text that looks
    // like a header and a key stays part of the value.
    ini.WriteString(u"S"_s, u"k"_s, u"one\r\n[Evil]\ninjected=1\rend"_s);
    ASSERT_TRUE(ini.Commit());
    const TProfileIniFile back(path);
    EXPECT_EQ(back.ReadString(u"S"_s, u"k"_s, {}), u"one [Evil] injected=1 end"_s);
    EXPECT_FALSE(back.SectionExists(u"Evil"_s));
    // The exact bytes also show the writer's layout: the header, then key=value, with LF line
    // ends.
    EXPECT_EQ(dir.read(u"b.ini"_s), QByteArray("[S]\nk=one [Evil] injected=1 end\n"));
}

TEST(ProfileIniFile, ANulInsideAValueIsWrittenAsABlank) {
    TestTempDir dir;
    const QString path = dir.file(u"n.ini"_s);
    // Each NUL becomes one blank, so the length is kept: two NULs give two blanks.
    const QString values[] = {QString(QChar(u'\0')), u"a\0b"_s, u"\0\0"_s};
    const QString expected[] = {u" "_s, u"a b"_s, u"  "_s};
    TProfileIniFile ini(path);
    for (size_t i = 0; i < std::size(values); ++i)
        ini.WriteString(u"S"_s, u"k"_s + QString::number(i), values[i]);
    ASSERT_TRUE(ini.Commit());
    const TProfileIniFile back(path);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(back.ReadString(u"S"_s, u"k"_s + QString::number(i), kMissing), expected[i]);
    EXPECT_FALSE(dir.read(u"n.ini"_s).contains('\0'));
}

TEST(ProfileIniFile, SaveKeepsWhatItDoesNotWrite) {
    TestTempDir dir;
    // '[erased]' repeats Erased in another case; as a later duplicate it is never reached by
    // reads, and EraseSection removes it as well, since the expected file has no Hidden.
    const QString path = dir.write(u"k.ini"_s,
                                   "; a comment at the top\r\n"
                                   "[First]\r\n"
                                   "A = 1\r\n"
                                   "; about B\r\n"
                                   "b=2\r\n"
                                   "\r\n"
                                   "[Erased]\r\n"
                                   "Old0=x\r\n"
                                   "Old1=y\r\n"
                                   "\r\n"
                                   "[Foreign]\r\n"
                                   "Keep=me\r\n"
                                   "[erased]\r\n"
                                   "Hidden=z\r\n");
    TProfileIniFile ini(path);
    // Names match regardless of case, so this rewrites b=2 in place and keeps the key's written
    // case 'b'.
    ini.WriteString(u"first"_s, u"B"_s, u"two"_s);
    // A new key goes after the section's last key and before its blank line.
    ini.WriteInteger(u"First"_s, u"C"_s, -16777211);
    // Erase followed by a write leaves Erased holding only New0, at the section's old place in the
    // file.
    ini.EraseSection(u"Erased"_s);
    ini.WriteBool(u"Erased"_s, u"New0"_s, true);
    // A section not in the file is appended at the end, after a blank line.
    ini.WriteString(u"Added"_s, u"K"_s, u"v"_s);
    // Erasing an absent section and deleting an absent key leave the output unchanged.
    ini.EraseSection(u"Gone"_s);
    ini.DeleteKey(u"Foreign"_s, u"Nothing"_s);
    // Reads of the same object see the writes before they are committed.
    EXPECT_EQ(ini.ReadString(u"First"_s, u"b"_s, {}), u"two"_s);
    EXPECT_FALSE(ini.KeyExists(u"Erased"_s, u"Old0"_s));
    ASSERT_TRUE(ini.Commit());
    // On save CRLF becomes LF, while comments, blank lines and the spacing in 'A = 1' stay as
    // written.
    const QByteArray first =
        "; a comment at the top\n"
        "[First]\n"
        "A = 1\n"
        "; about B\n"
        "b=two\n"
        "C=-16777211\n"
        "\n";
    const QByteArray rest =
        "[Foreign]\n"
        "Keep=me\n"
        "\n"
        "[Added]\n"
        "K=v\n";
    // The Boolean true is stored as 1.
    EXPECT_EQ(dir.read(u"k.ini"_s), first + "[Erased]\nNew0=1\n\n" + rest);

    // An erased section that nobody writes again leaves the file.
    TProfileIniFile again(path);
    // With no later write, the erased section and its blank line are removed entirely.
    again.EraseSection(u"Erased"_s);
    ASSERT_TRUE(again.Commit());
    EXPECT_EQ(dir.read(u"k.ini"_s), first + rest);
}

TEST(ProfileIniFile, DeleteKeyTakesEveryDuplicate) {
    TestTempDir dir;
    const QString path = dir.write(u"d.ini"_s, "[S]\nk=1\nother=x\nK=2\n");
    TProfileIniFile ini(path);
    // Section and key match regardless of case, so both k=1 and K=2 are deleted.
    ini.DeleteKey(u"s"_s, u"K"_s);
    // No older value comes to light once the first is gone.
    EXPECT_EQ(ini.ReadString(u"S"_s, u"k"_s, kMissing), kMissing);
    ASSERT_TRUE(ini.Commit());
    EXPECT_EQ(dir.read(u"d.ini"_s), QByteArray("[S]\nother=x\n"));
}

TEST(ProfileIniFile, CommitAppliesItsWritesToTheFileAsItIsNow) {
    TestTempDir dir;
    const QString path = dir.write(u"t.ini"_s, "[A]\nx=1\n");
    TProfileIniFile mine(path);
    // mine loads the file before other saves; B still survives, because Commit applies mine's
    // writes to the file found at commit time, not to the copy loaded at construction.
    mine.WriteString(u"A"_s, u"mine"_s, u"m"_s);
    {
        // Another writer saves in between.
        TProfileIniFile other(path);
        other.WriteString(u"B"_s, u"theirs"_s, u"t"_s);
        ASSERT_TRUE(other.Commit());
    }
    ASSERT_TRUE(mine.Commit());
    const TProfileIniFile back(path);
    EXPECT_EQ(back.ReadString(u"A"_s, u"mine"_s, {}), u"m"_s);
    EXPECT_EQ(back.ReadString(u"B"_s, u"theirs"_s, {}), u"t"_s);
    // x, present before either writer, survives both saves.
    EXPECT_EQ(back.ReadString(u"A"_s, u"x"_s, {}), u"1"_s);
}

TEST(ProfileIniFile, ReadsEveryEncodingAUserMayBring) {
    const QString text = u"[日本]\r\n名前=チャンネル～\r\n"_s;
    // A hand-built UTF-16 little-endian copy: the byte-order mark, then each UTF-16 unit with its
    // low byte first.
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    // The same text as CP932, as UTF-8, as UTF-8 with a byte-order mark, and as UTF-16; the reader
    // must detect each.
    const QByteArray encodings[] = {EncodeCp932(text), text.toUtf8(),
                                    "\xEF\xBB\xBF" + text.toUtf8(), utf16};
    TestTempDir dir;
    for (const QByteArray& bytes : encodings) {
        // Each round writes e.ini afresh, replacing the previous round's output.
        TProfileIniFile ini(dir.write(u"e.ini"_s, bytes));
        EXPECT_EQ(ini.ReadString(u"日本"_s, u"名前"_s, {}), u"チャンネル～"_s);
        // Saved again, the file becomes UTF-8 with the same content.
        ini.WriteString(u"日本"_s, u"追加"_s, u"x"_s);
        ASSERT_TRUE(ini.Commit());
        // Whatever the input encoding, the saved file is UTF-8 with LF line ends and no byte-order
        // mark.
        EXPECT_EQ(dir.read(u"e.ini"_s), u"[日本]\n名前=チャンネル～\n追加=x\n"_s.toUtf8());
    }
}

TEST(ProfileIniFile, FailedCommitKeepsTheOldFile) {
    const QByteArray old = "[Keep]\nvalue=old\n";
    TestTempDir dir;
    // A name so long that no temporary file can be made beside it: this
    // fails for root too.
    const QString longName = QString(250, u'n');
    // reason, when non-zero, is the errno whose strerror text the error must equal exactly.
    struct Case {
        const char* what;
        QString name;
        bool readOnlyFolder;
        bool readOnlyFile = false;
        int reason = 0;  // the system's, where it is known
    };
    std::vector<Case> cases = {{"no room for the temporary file", longName, false},
                               // refused by its mode, for root too
                               {"read-only file", u"mode.ini"_s, false, true, EACCES}};
    // A folder without write permission does not stop root, so that case runs only for other
    // users.
    if (::geteuid() != 0) cases.push_back({"read-only folder", u"ro.ini"_s, true});
    for (const Case& c : cases) {
        const QString path = dir.write(c.name, old);
        // With owner read and execute only, existing entries can be opened but none can be created
        // or renamed.
        if (c.readOnlyFolder) QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (c.readOnlyFile) QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther);
        TProfileIniFile ini(path);
        // The erase and write give Commit real changes, since a Commit with nothing to write
        // succeeds without touching the file.
        ini.EraseSection(u"Keep"_s);
        ini.WriteString(u"Keep"_s, u"value"_s, u"new"_s);
        QString error;
        EXPECT_FALSE(ini.Commit(&error)) << c.what;
        // Why, for the caller to word.
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // The error must carry only the reason, without that wording, which is left to the caller.
        EXPECT_FALSE(error.contains(u"書き込めません"_s)) << c.what;
        if (c.reason) {
            EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(c.reason))) << c.what;
        }
        // After a failure the writes stay pending, so Commit can be tried again.
        EXPECT_TRUE(ini.HasPendingWrites()) << c.what;
        if (c.readOnlyFolder)
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // In every case the original bytes are untouched.
        EXPECT_EQ(dir.read(c.name), old) << c.what;
    }
}

TEST(ProfileIniFile, UnreadableFileIsNeverReplaced) {
    TestTempDir dir;
    // A folder where the file should be: it cannot be read, so the writes
    // cannot be merged into it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"x.ini"_s));
    TProfileIniFile ini(dir.file(u"x.ini"_s));
    // A path that exists but cannot be read sets ReadFailed, and reads fall back to their
    // defaults.
    EXPECT_TRUE(ini.ReadFailed());
    EXPECT_EQ(ini.ReadString(u"A"_s, u"b"_s, u"def"_s), u"def"_s);
    ini.WriteString(u"A"_s, u"b"_s, u"c"_s);
    QString error;
    // Commit refuses instead of replacing content it could not read, and the directory is left as
    // it was.
    EXPECT_FALSE(ini.Commit(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.file(u"x.ini"_s)).isDir());
}

TEST(ProfileIniFile, MissingFileReadsEmptyAndCommitCreatesIt) {
    TestTempDir dir;
    const QString path = dir.file(u"new.ini"_s);
    TProfileIniFile ini(path);
    // An absent file is not a read failure; it reads as empty.
    EXPECT_FALSE(ini.ReadFailed());
    EXPECT_EQ(ini.ReadInteger(u"A"_s, u"n"_s, 5), 5);
    EXPECT_TRUE(ini.Commit());  // nothing to write: no file is made
    EXPECT_FALSE(QFile::exists(path));
    ini.WriteInteger(u"A"_s, u"n"_s, 6);
    ini.WriteInteger(u"B"_s, u"n"_s, 7);
    ASSERT_TRUE(ini.Commit());
    EXPECT_FALSE(ini.HasPendingWrites());
    // Sections are written in the order they were first written, separated by one blank line, with
    // none after the last.
    EXPECT_EQ(dir.read(u"new.ini"_s), QByteArray("[A]\nn=6\n\n[B]\nn=7\n"));
}
