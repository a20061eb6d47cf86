/*
 * Tests for a string hash, a hashed string list, an in-memory INI file object and a per-path
 * registry of such objects, run against files in a temporary folder. The INI object loads its
 * whole file when it is constructed and keeps every read and write in memory. Changes reach disk
 * through UpdateFile, which writes UTF-8 with a byte order mark and CRLF line ends; destroying the
 * object does not save. The registry hands out one object per normalized path and saves it or
 * drops it in CloseFile. TestTempDir::write supplies the input bytes and TestTempDir::read returns
 * the saved bytes for exact comparison.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextEncoding.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds UTF-16 bytes behind a byte order mark (FE FF for big-endian, FF FE for little-endian),
// then the two bytes of each code unit in that order; for example u"A" big-endian gives FE FF 00
// 41. A QString already holds non-BMP characters as two code units, so surrogate pairs come out as
// two units.
QByteArray Utf16(const QString& s, bool bigEndian) {
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : s) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode());
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// Wraps the out-parameter call so a section's stored "name=value" lines can be compared in a
// single EXPECT_EQ.
QStringList SectionValues(const TWideMemIniFile& ini, const QString& section) {
    QStringList out;
    ini.ReadSectionValues(section, out);
    return out;
}

}  // namespace

// The expectations fit a hash that takes each code unit's low byte and then its high byte, and for
// each byte rotates the running value left by 2 and XORs the byte in. For "A": 0 becomes 0x41,
// then one more step with a zero high byte gives 0x104. The empty string stays 0.
TEST(WideStringHash, HashOfFollowsTheRotateXorSteps) {
    TWideStringHash hash(256);
    EXPECT_EQ(hash.HashOf(QString()), 0u);
    EXPECT_EQ(hash.HashOf(u"A"_s), 0x104u);
    // A code unit above 0xFF feeds its high byte in the second step.
    EXPECT_EQ(hash.HashOf(u"あ"_s), ((0x42u << 2) ^ 0x30u));
    // With 256 buckets, 0x104 lands in bucket 4 (0x104 mod 256), so the head of that chain must
    // hold the key that was just added.
    hash.Add(u"A"_s, 1);
    EXPECT_EQ(hash.Buckets[4]->Key, u"A"_s);
}

// Four buckets force keys to share chains, so lookups must compare the keys themselves and not
// only their hashes. A repeated Add of "key" must shadow the first one. Find returns the slot,
// which holds nullptr for a missing key.
TEST(WideStringHash, TheKeyAddedLastWinsAndAbsentIsMinusOne) {
    TWideStringHash hash(4);
    hash.Add(u"key"_s, 1);
    hash.Add(u"key"_s, 2);
    hash.Add(u"other"_s, 3);
    EXPECT_EQ(hash.ValueOf(u"key"_s), 2);
    EXPECT_EQ(hash.ValueOf(u"KEY"_s), -1);  // exact comparison
    EXPECT_EQ(*hash.Find(u"missing"_s), nullptr);
    // After Clear, every lookup misses again and returns -1.
    hash.Clear();
    EXPECT_EQ(hash.ValueOf(u"key"_s), -1);
}

// IndexOfName and IndexOf ignore case by default. When two lines have names that differ only in
// case, the later one (index 2) is returned. Each Delete, Put and case switch must refresh the
// index, or the lookups below would see stale positions.
TEST(TntHashedStringList, LookupsFollowEveryChange) {
    TTntHashedStringList list;
    list.Add(u"Alpha=1"_s);
    list.Add(u"plain"_s);
    list.Add(u"alpha=2"_s);
    EXPECT_EQ(list.IndexOfName(u"ALPHA"_s), 2);
    EXPECT_EQ(list.IndexOf(u"PLAIN"_s), 1);
    EXPECT_EQ(list.IndexOfName(u"plain"_s), -1);  // no "=", no name
    // Removing the later "alpha" line leaves the first one, at index 0, as the only match.
    list.Delete(2);
    EXPECT_EQ(list.IndexOfName(u"alpha"_s), 0);
    // Put replaces the text at the same position, so the old name must leave the index and the new
    // one must appear there.
    list.Put(0, u"beta=3"_s);
    EXPECT_EQ(list.IndexOfName(u"alpha"_s), -1);
    EXPECT_EQ(list.IndexOfName(u"Beta"_s), 0);
    // Switching case sensitivity on changes matching for existing lines: "Beta" no longer finds
    // "beta=3".
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOfName(u"Beta"_s), -1);
    list.Clear();
    EXPECT_EQ(list.IndexOf(u"plain"_s), -1);
}

// One text is saved in five encodings. It mixes CRLF, bare LF and bare CR line ends, uses
// non-ASCII section and key names, and has a backslash in a value. Every encoding must load to the
// same values and report no load error.
TEST(WideMemIniFile, EveryEncodingGivesTheSameValues) {
    const QString text =
        u"[設定]\r\n名前=日本語のチャンネル～名前\nPath=C:\\動画\r[Other]\r\nx=1\r\n"_s;
    const QByteArray cp932 = EncodeCp932(text);
    // If the CP932 bytes were also valid UTF-8, the last case would only repeat the UTF-8 one, so
    // the test stops here.
    ASSERT_FALSE(IsValidUtf8(cp932));  // goes the CP932 way, not the UTF-8 one
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"utf16le", Utf16(text, false)},
        {"utf16be", Utf16(text, true)},
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf8", text.toUtf8()},
        {"cp932", cp932},
    };
    TestTempDir dir;
    for (const Case& c : cases) {
        const TWideMemIniFile ini(dir.write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(ini.ReadString(u"設定"_s, u"名前"_s, {}), u"日本語のチャンネル～名前"_s)
            << c.name;
        EXPECT_EQ(ini.ReadString(u"設定"_s, u"Path"_s, {}), u"C:\\動画"_s) << c.name;
        // The section "Other" and the key "x" are matched here without regard to case.
        EXPECT_EQ(ini.ReadInteger(u"other"_s, u"X"_s, 0), 1) << c.name;
        EXPECT_TRUE(ini.LoadError().isEmpty()) << c.name;
    }
}

// The explicit length keeps the bytes after the embedded NUL; without it the literal would end at
// the NUL and the test would prove nothing. Loading stops at that NUL, so "b=2" is never seen.
TEST(WideMemIniFile, ANulCharacterEndsTheText) {
    TestTempDir dir;
    const TWideMemIniFile ini(dir.write(u"nul.ini"_s, QByteArray("[s]\r\na=1\r\n\0b=2\r\n", 17)));
    EXPECT_EQ(SectionValues(ini, u"s"_s), QStringList{u"a=1"_s});
}

// One file covers the parsing rules. Lines before the first section are dropped. Section names are
// trimmed at both ends, tabs included, but keep their inner spaces. Names and values are trimmed
// around the first "=". Lines starting with ";" after any indentation are dropped, and so are
// blank lines. "#" has no special meaning, and a line with no "=" is kept. U+3000 is not trimmed,
// and "[]" opens a section with an empty name.
TEST(WideMemIniFile, ParseTable) {
    TestTempDir dir;
    const QString path = dir.write(u"parse.ini"_s,
                                   "orphan=dropped\r\n"
                                   "[  Spaced  Name \t]\r\n"
                                   "  name  =  value  \r\n"
                                   "; a comment\r\n"
                                   "   ;indented comment\r\n"
                                   "\t\r\n"
                                   "  no equals sign  \r\n"
                                   "#hash=data\r\n"
                                   "a = b = c\r\n"
                                   "full=\xE3\x80\x80wide\xE3\x80\x80\r\n"  // U+3000 is data
                                   "=empty name\r\n"
                                   "[]\r\n"
                                   "k=v\r\n");
    const TWideMemIniFile ini(path);
    QStringList sections;
    ini.ReadSections(sections);
    // The section opened by "[]" is listed as a null QString, and the orphan line created no
    // section.
    EXPECT_EQ(sections, (QStringList{u"Spaced  Name"_s, QString()}));
    // Lookup ignores case. Stored lines keep their original case but lose the spaces around the
    // first "=", so "a = b = c" becomes "a=b = c", whose value is "b = c".
    EXPECT_EQ(SectionValues(ini, u"spaced  name"_s),
              (QStringList{u"name=value"_s, u"no equals sign"_s, u"#hash=data"_s, u"a=b = c"_s,
                           u"full=\u3000wide\u3000"_s, u"=empty name"_s}));
    EXPECT_EQ(ini.ReadString(u"Spaced  Name"_s, u"a"_s, {}), u"b = c"_s);
    EXPECT_EQ(ini.ReadString(u"Spaced  Name"_s, u"#HASH"_s, {}), u"data"_s);
    // A line with no "=" has no name, so a key equal to its whole text still misses and the
    // default is returned.
    EXPECT_EQ(ini.ReadString(u"Spaced  Name"_s, u"no equals sign"_s, u"dflt"_s), u"dflt"_s);
    // A null section name reaches the section opened by "[]".
    EXPECT_EQ(ini.ReadString(QString(), u"k"_s, {}), u"v"_s);
    QStringList names;
    ini.ReadSection(u"Spaced  Name"_s, names);
    // ReadSection gives one name per stored line. Both the line without "=" and "=empty name"
    // produce an empty name.
    EXPECT_EQ(names, (QStringList{u"name"_s, QString(), u"#hash"_s, u"a"_s, u"full"_s, QString()}));
    // An absent section clears the output list; the names from the previous call do not remain.
    ini.ReadSection(u"absent"_s, names);
    EXPECT_TRUE(names.isEmpty());
}

// Case is ignored beyond ASCII as well. Full-width Latin letters and accented Greek letters match
// their capitals, while ß matches only itself.
TEST(WideMemIniFile, LookupIgnoresCaseAlsoForNonAsciiNames) {
    TestTempDir dir;
    const TWideMemIniFile ini(
        dir.write(u"case.ini"_s, u"[größe ärger]\r\nｆｏｏ=1\r\nβήτα=2\r\nkey=3\r\n"_s.toUtf8()));
    EXPECT_EQ(ini.ReadString(u"GRÖßE ÄRGER"_s, u"ＦＯＯ"_s, {}), u"1"_s);
    EXPECT_EQ(ini.ReadString(u"Größe Ärger"_s, u"ΒΉΤΑ"_s, {}), u"2"_s);
    EXPECT_EQ(ini.ReadString(u"GRÖSSE ÄRGER"_s, u"KEY"_s, u"-"_s), u"-"_s);  // ß is not SS
}

// "S" and "s" count as one section name, and the first of them holds the key "k" twice. Each
// lookup, write and delete acts on the last match and leaves earlier matches in place.
TEST(WideMemIniFile, DuplicatesUseTheLastAndAreAllWrittenBack) {
    TestTempDir dir;
    const QString path = dir.write(u"dup.ini"_s,
                                   "[S]\r\nk=first\r\nk=second\r\nz=1\r\n"
                                   "[s]\r\nk=other\r\n");
    TWideMemIniFile ini(path);
    // Of the two same-named sections, the later one answers.
    EXPECT_EQ(ini.ReadString(u"S"_s, u"k"_s, {}), u"other"_s);  // the second section
    // EraseSection removes only that later section. After it, the last "k" of the first section
    // answers.
    ini.EraseSection(u"s"_s);
    EXPECT_EQ(ini.ReadString(u"S"_s, u"k"_s, {}), u"second"_s);
    // WriteString overwrites the last matching line where it stands and stores the key in the case
    // it was given. So "k=second" becomes "K=new", still between "k=first" and "z=1".
    ini.WriteString(u"S"_s, u"K"_s, u"new"_s);
    EXPECT_EQ(SectionValues(ini, u"S"_s), (QStringList{u"k=first"_s, u"K=new"_s, u"z=1"_s}));
    // DeleteKey also removes only the last match, which uncovers "k=first".
    ini.DeleteKey(u"s"_s, u"k"_s);
    EXPECT_EQ(SectionValues(ini, u"S"_s), (QStringList{u"k=first"_s, u"z=1"_s}));
    EXPECT_EQ(ini.ReadString(u"S"_s, u"k"_s, {}), u"first"_s);
    // Deleting an absent key, deleting from an absent section and erasing an absent section each
    // do nothing and must not fail.
    ini.DeleteKey(u"S"_s, u"absent"_s);
    ini.DeleteKey(u"absent"_s, u"k"_s);
    ini.EraseSection(u"absent"_s);

    // Two sections of one name are both written.
    ini.SetStrings({u"[A]"_s, u"x=1"_s, u"[a]"_s, u"x=2"_s});
    ini.WriteString(u"A"_s, u"y"_s, u"3"_s);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read(u"dup.ini"_s), QByteArray("\xEF\xBB\xBF[A]\r\nx=1\r\n\r\n"
                                                 "[a]\r\nx=2\r\ny=3\r\n\r\n"));
}

// Saving a missing file that was loaded empty writes only the UTF-8 byte order mark. Otherwise,
// sections appear in the order they were first written, every line ends in CRLF, and every section
// ends with an empty line.
TEST(WideMemIniFile, SavedBytesAreUtf8WithMarkAndCrLf) {
    TestTempDir dir;
    const QString path = dir.file(u"out.ini"_s);
    {
        TWideMemIniFile empty(path);
        ASSERT_TRUE(empty.UpdateFile());
        EXPECT_EQ(dir.read(u"out.ini"_s), QByteArray("\xEF\xBB\xBF"));
    }
    TWideMemIniFile ini(path);
    ini.WriteString(u"Window"_s, u"Caption"_s, u"再生中"_s);
    // Integers are written in decimal with their sign, and booleans as 1 and 0.
    ini.WriteInteger(u"Window"_s, u"Left"_s, -5);
    ini.WriteBool(u"Player"_s, u"Mute"_s, true);
    ini.WriteBool(u"Player"_s, u"Loop"_s, false);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read(u"out.ini"_s), QByteArray("\xEF\xBB\xBF"
                                                 "[Window]\r\nCaption=\xE5\x86\x8D\xE7\x94\x9F"
                                                 "\xE4\xB8\xAD\r\nLeft=-5\r\n\r\n"
                                                 "[Player]\r\nMute=1\r\nLoop=0\r\n\r\n"));
}

// CR, LF, a CRLF pair and NUL inside a written value or section name each become one space. A
// value therefore cannot start a new section or key line in the saved file; for example
// "a\r\n[Config]" reads back as "a [Config]".
TEST(WideMemIniFile, LineBreaksInAWrittenValueNeverStartALine) {
    TestTempDir dir;
    const QString path = dir.file(u"inject.ini"_s);
    TWideMemIniFile ini(path);
    const QString folder = u"/media/a\r\n[Config]\r\nAutoRePlay=0\nb\rc"_s + QChar(u'\0') + u"d"_s;
    ini.WriteString(u"Config"_s, u"PlayListPath"_s, folder);
    ini.WriteString(u"Bad\nSection"_s, u"k\r"_s, u"v"_s);
    const QString expected = u"/media/a [Config] AutoRePlay=0 b c d"_s;
    // The value is already rewritten in memory, before any save.
    EXPECT_EQ(ini.ReadString(u"Config"_s, u"PlayListPath"_s, {}), expected);
    ASSERT_TRUE(ini.UpdateFile());

    // Reloading the saved file shows the injected text stayed inside the value: only two sections
    // exist, and "AutoRePlay" has no line of its own.
    const TWideMemIniFile back(path);
    QStringList sections;
    back.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{u"Config"_s, u"Bad Section"_s}));
    EXPECT_EQ(back.ReadString(u"Config"_s, u"PlayListPath"_s, {}), expected);
    EXPECT_EQ(back.ReadString(u"Config"_s, u"AutoRePlay"_s, u"none"_s), u"none"_s);
    EXPECT_EQ(back.ReadString(u"Bad Section"_s, u"k"_s, {}), u"v"_s);
}

// Each row rewrites one key and reads it three ways. The integer default 7 and the two boolean
// defaults show where parsing failed. Accepted forms are an optional sign with a decimal number in
// the 32-bit signed range, and hex after "0x", "0X" or "$" of up to 32 bits. Hex wraps into the
// negatives, so $FFFFFFFF gives -1. Leading zeros are allowed. Any other text, an empty value, a
// bare prefix or an overflow falls back to the default.
TEST(WideMemIniFile, ReadIntegerAndReadBoolTable) {
    TWideMemIniFile ini{QString()};
    struct Case {
        QString text;
        int integer;  // with default 7
        bool boolTrue;
        bool boolFalse;  // ReadBool with default True / False
    };
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int, so negating it would give a long.
    const Case cases[] = {
        {u"0x1F"_s, 31, true, true},
        {u"0X1f"_s, 31, true, true},
        {u"$1F"_s, 31, true, true},
        {u"-$1F"_s, -31, true, true},
        {u"0x"_s, 7, true, false},
        {u"$"_s, 7, true, false},
        {u"letters"_s, 7, true, false},
        {u""_s, 7, true, false},
        {u"-5"_s, -5, true, true},
        {u"+12"_s, 12, true, true},
        {u"0"_s, 0, false, false},
        {u"2"_s, 2, true, true},
        {u"1.5"_s, 7, true, false},
        {u"12abc"_s, 7, true, false},
        {u"2147483647"_s, 2147483647, true, true},
        {u"-2147483648"_s, -2147483647 - 1, true, true},
        {u"2147483648"_s, 7, true, false},
        {u"99999999999999999999"_s, 7, true, false},
        {u"$FFFFFFFF"_s, -1, true, true},
        {u"0x80000000"_s, -2147483647 - 1, true, true},
        {u"$100000000"_s, 7, true, false},
        {u"$0000000010"_s, 16, true, true},
    };
    for (const Case& c : cases) {
        ini.WriteString(u"n"_s, u"v"_s, c.text);
        EXPECT_EQ(ini.ReadInteger(u"n"_s, u"v"_s, 7), c.integer) << c.text.toStdString();
        // ReadBool turns a parsed 0 into false and any other parsed number into true. Text that
        // does not parse returns the default, which is why the two default columns differ only on
        // failed rows.
        EXPECT_EQ(ini.ReadBool(u"n"_s, u"v"_s, true), c.boolTrue) << c.text.toStdString();
        EXPECT_EQ(ini.ReadBool(u"n"_s, u"v"_s, false), c.boolFalse) << c.text.toStdString();
    }
    // A missing key returns the default.
    EXPECT_EQ(ini.ReadInteger(u"n"_s, u"absent"_s, 42), 42);
}

// The checks treat TDateTime as a number whose whole part is the date and whose fraction is the
// time of day. So ReadDate must equal floor(when), and ReadTime must equal the remainder.
// Date-times, one of them at midnight, must read back exactly. Text that does not parse returns
// each reader's default.
TEST(WideMemIniFile, TypedValuesReadBackAsWritten) {
    TWideMemIniFile ini{QString()};
    const TDateTime when = DateTimeFromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5)));
    const TDateTime midnight = DateTimeFromQDateTime(QDateTime(QDate(2031, 12, 31), QTime(0, 0)));
    ini.WriteDateTime(u"t"_s, u"dt"_s, when);
    ini.WriteDateTime(u"t"_s, u"midnight"_s, midnight);
    ini.WriteDate(u"t"_s, u"d"_s, when);
    ini.WriteTime(u"t"_s, u"tm"_s, when);
    ini.WriteFloat(u"t"_s, u"f"_s, 0.1);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(u"t"_s, u"dt"_s, 0), when);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(u"t"_s, u"midnight"_s, 0), midnight);
    EXPECT_DOUBLE_EQ(ini.ReadDate(u"t"_s, u"d"_s, 0), std::floor(when));
    // EXPECT_NEAR allows for rounding in the subtraction and in the saved time text.
    EXPECT_NEAR(ini.ReadTime(u"t"_s, u"tm"_s, 0), when - std::floor(when), 1e-9);
    // Exact equality shows the float is written with enough digits for 0.1 to read back unchanged.
    EXPECT_EQ(ini.ReadFloat(u"t"_s, u"f"_s, 0), 0.1);
    for (const QString& key : {u"dt"_s, u"d"_s, u"tm"_s, u"f"_s})
        ini.WriteString(u"t"_s, key, u"not a value"_s);
    EXPECT_EQ(ini.ReadDateTime(u"t"_s, u"dt"_s, 3.5), 3.5);
    EXPECT_EQ(ini.ReadDate(u"t"_s, u"d"_s, 3.5), 3.5);
    EXPECT_EQ(ini.ReadTime(u"t"_s, u"tm"_s, 0.5), 0.5);
    EXPECT_EQ(ini.ReadFloat(u"t"_s, u"f"_s, 2.5), 2.5);
    EXPECT_EQ(ini.ReadFloat(u"t"_s, u"absent"_s, 2.5), 2.5);
}

// WriteBinaryStream reads from the stream's current position to its end. After seek(1), only three
// bytes are stored, as upper-case hex pairs.
TEST(WideMemIniFile, BinaryStreamsAsHexPairs) {
    TWideMemIniFile ini{QString()};
    QByteArray source("\x00\x01\xAB\xFF", 4);
    QBuffer in(&source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    in.seek(1);
    ini.WriteBinaryStream(u"b"_s, u"v"_s, in);
    EXPECT_EQ(ini.ReadString(u"b"_s, u"v"_s, {}), u"01ABFF"_s);

    QByteArray target("xy");
    QBuffer out(&target);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    // ReadBinaryStream writes at the target's current position, overwriting "y" and growing the
    // buffer, and returns the byte count. An absent key writes nothing and returns 0.
    out.seek(1);
    EXPECT_EQ(ini.ReadBinaryStream(u"b"_s, u"v"_s, out), 3);
    EXPECT_EQ(target, QByteArray("x\x01\xAB\xFF"));
    EXPECT_EQ(ini.ReadBinaryStream(u"b"_s, u"absent"_s, out), 0);
}

// Neither the write nor the destructor saves, so the file on disk stays as it was loaded.
TEST(WideMemIniFile, ChangesLiveInMemoryUntilUpdateFile) {
    TestTempDir dir;
    const QByteArray original("[a]\r\nk=1\r\n");
    const QString path = dir.write(u"keep.ini"_s, original);
    {
        TWideMemIniFile ini(path);
        ini.WriteString(u"a"_s, u"k"_s, u"2"_s);
    }
    EXPECT_EQ(dir.read(u"keep.ini"_s), original);

    // A missing file loads as empty without an error, and opening it does not create it.
    const TWideMemIniFile missing(dir.file(u"missing.ini"_s));
    EXPECT_EQ(missing.ReadString(u"a"_s, u"k"_s, u"d"_s), u"d"_s);
    EXPECT_TRUE(missing.LoadError().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(u"missing.ini"_s)));
}

// A path whose parent is a regular file cannot be saved. UpdateFile fails with a message and
// leaves that file's bytes alone.
TEST(WideMemIniFile, AFailedWriteIsReportedAndKeepsWhatIsThere) {
    TestTempDir dir;
    dir.write(u"plain"_s, "x");
    TWideMemIniFile underFile(dir.file(u"plain/x.ini"_s));
    underFile.WriteString(u"a"_s, u"k"_s, u"1"_s);
    QString error;
    EXPECT_FALSE(underFile.UpdateFile(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(dir.read(u"plain"_s), QByteArray("x"));

    // A folder in the file's place is read as empty and never replaced.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"folder.ini/inside"_s));
    TWideMemIniFile folder(dir.file(u"folder.ini"_s));
    EXPECT_TRUE(folder.LoadError().isEmpty());
    folder.WriteString(u"a"_s, u"k"_s, u"1"_s);
    EXPECT_FALSE(folder.UpdateFile());
    EXPECT_TRUE(QFileInfo(dir.file(u"folder.ini/inside"_s)).isDir());
    // The listing shows the failed save left no stray file next to the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"plain"_s});

    // A pipe would block a read for ever.
    const QString fifo = dir.file(u"fifo.ini"_s);
    // The named pipe has no writer. Getting zero sections back, rather than the test hanging,
    // shows the loader did not read from it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(TWideMemIniFile(fifo).Sections.Count(), 0);
}

// With only the owner's write bit set, loading fails, so the object starts empty and records a
// load error. Saving it would wipe the real contents, so UpdateFile must refuse and name the path
// in its error.
TEST(WideMemIniFile, AnUnreadableFileIsNeverOverwritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TestTempDir dir;
    const QByteArray original("[a]\r\nk=1\r\n");
    const QString path = dir.write(u"locked.ini"_s, original);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    TWideMemIniFile ini(path);
    EXPECT_FALSE(ini.LoadError().isEmpty());
    EXPECT_EQ(ini.ReadString(u"a"_s, u"k"_s, u"d"_s), u"d"_s);
    ini.WriteString(u"a"_s, u"other"_s, u"2"_s);
    QString error;
    EXPECT_FALSE(ini.UpdateFile(&error));
    EXPECT_TRUE(error.contains(path));
    // Read permission is restored so the file's bytes can be read back for the check.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(dir.read(u"locked.ini"_s), original);
}

// With the folder made read-only, the save fails. The old file keeps its bytes, and the folder
// holds no leftover file from the attempt.
TEST(WideMemIniFile, AWriteRefusedByTheFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
    TestTempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"ro"_s));
    const QByteArray original("[a]\r\nk=1\r\n");
    const QString path = dir.write(u"ro/tovan.ini"_s, original);
    const QString folder = dir.file(u"ro"_s);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    TWideMemIniFile ini(path);
    ini.WriteString(u"a"_s, u"k"_s, u"2"_s);
    EXPECT_FALSE(ini.UpdateFile());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(dir.read(u"ro/tovan.ini"_s), original);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"tovan.ini"_s});
}

// WideMemIniFiles() returns the same registry on every call. GetFile keys objects by normalized
// path, so "./" and "sub/.." resolve to the same object even though "sub" does not exist. Names
// that differ only in case are separate files. A new object is appended to the list.
TEST(WideMemIniFileSF, OneObjectPerFileUntilClosed) {
    TestTempDir dir;
    const QString path = dir.write(u"reg.ini"_s, "[a]\r\nk=1\r\n");
    TWideMemIniFileSF& reg = WideMemIniFiles();
    EXPECT_EQ(&reg, &WideMemIniFiles());
    const int before = reg.Count();

    TWideMemIniFile* ini = reg.GetFile(path);
    EXPECT_EQ(reg.GetFile(dir.path() + u"/./sub/../reg.ini"_s), ini);
    EXPECT_EQ(reg.FindFile(path), ini);
    EXPECT_EQ(reg.GetItem(reg.Count() - 1), ini);
    EXPECT_EQ(reg.Count(), before + 1);
    // Linux names differ by case: another file, another object.
    TWideMemIniFile* upper = reg.GetFile(dir.file(u"REG.ini"_s));
    EXPECT_NE(upper, ini);
    // Closing without saving an object that was never written leaves no file behind.
    EXPECT_TRUE(reg.CloseFile(dir.file(u"REG.ini"_s), false));
    EXPECT_FALSE(QFile::exists(dir.file(u"REG.ini"_s)));

    // The registry keeps what it read; writes of another object are seen
    // after a close and a new open.
    {
        TWideMemIniFile fresh(path);
        fresh.WriteString(u"a"_s, u"k"_s, u"2"_s);
        ASSERT_TRUE(fresh.UpdateFile());
    }
    // The registry's object still holds the "1" it loaded, not the "2" saved by the other object.
    EXPECT_EQ(reg.GetFile(path)->ReadString(u"a"_s, u"k"_s, {}), u"1"_s);

    // Closing without saving discards the change.
    ini->WriteString(u"a"_s, u"k"_s, u"3"_s);
    // CloseFile(false) drops the object together with its unsaved "3", and reopening loads "2"
    // from disk.
    EXPECT_TRUE(reg.CloseFile(path, false));
    EXPECT_EQ(reg.FindFile(path), nullptr);
    ini = reg.GetFile(path);
    EXPECT_EQ(ini->ReadString(u"a"_s, u"k"_s, {}), u"2"_s);

    ini->WriteString(u"a"_s, u"k"_s, u"4"_s);
    // Indices -1 and Count() are out of range and are ignored, so the unsaved "4" is not on disk
    // yet.
    reg.UpdateFileByIndex(-1);
    reg.UpdateFileByIndex(reg.Count());
    EXPECT_EQ(TWideMemIniFile(path).ReadString(u"a"_s, u"k"_s, {}), u"2"_s);
    // CloseFile(true) saves before closing, so a fresh load now sees "4".
    EXPECT_TRUE(reg.CloseFile(path, true));
    EXPECT_EQ(TWideMemIniFile(path).ReadString(u"a"_s, u"k"_s, {}), u"4"_s);
    EXPECT_TRUE(reg.CloseFile(path, true));  // nothing open: nothing to do
    // Every object opened here has been closed, which restores the shared registry's count for
    // later tests.
    EXPECT_EQ(reg.Count(), before);
}

// A private registry keeps this test's failing file out of the shared one. The bad path lies under
// a regular file, so every save of it fails.
TEST(WideMemIniFileSF, UpdatesReportFailuresAndKeepTheObject) {
    TestTempDir dir;
    dir.write(u"plain"_s, "x");
    TWideMemIniFileSF reg;
    const QString good = dir.file(u"good.ini"_s), bad = dir.file(u"plain/bad.ini"_s);
    reg.GetFile(good)->WriteString(u"a"_s, u"k"_s, u"1"_s);
    reg.GetFile(bad)->WriteString(u"a"_s, u"k"_s, u"1"_s);
    EXPECT_TRUE(reg.UpdateFileByName(good));
    // A path that was never opened has nothing to save, and this counts as success.
    EXPECT_TRUE(reg.UpdateFileByName(dir.file(u"never-opened.ini"_s)));
    QString error;
    EXPECT_FALSE(reg.UpdateFileByName(bad, &error));
    EXPECT_FALSE(error.isEmpty());
    // UpdateAll reports false when any file fails to save.
    EXPECT_FALSE(reg.UpdateAll());
    reg.UpdateFileByIndex(1);  // ignored
    // A close whose save fails returns false and keeps the object with its unsaved value.
    EXPECT_FALSE(reg.CloseFile(bad, true));
    ASSERT_NE(reg.FindFile(bad), nullptr);
    EXPECT_EQ(reg.FindFile(bad)->ReadString(u"a"_s, u"k"_s, {}), u"1"_s);
    // Closing without saving succeeds. Only good.ini is left, so UpdateAll now succeeds.
    EXPECT_TRUE(reg.CloseFile(bad, false));
    EXPECT_TRUE(reg.UpdateAll());
    EXPECT_EQ(dir.read(u"good.ini"_s), QByteArray("\xEF\xBB\xBF[a]\r\nk=1\r\n\r\n"));
}
