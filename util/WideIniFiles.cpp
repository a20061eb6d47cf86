/*
 * Keeps INI files in memory as UTF-16 text: TWideMemIniFile reads a whole file once, parses it
 * into a list of sections, each a TTntHashedStringList of "name=value" lines, and on UpdateFile
 * writes it back as UTF-8 with a byte-order mark and CR LF line ends. Lookups go through hash
 * tables that are rebuilt on demand and keyed by the whole line or by the part before "=",
 * upper-cased unless case-sensitive; every change to a list marks both tables stale.
 * TWideCustomIniFile builds typed reads and writes, including integers, hex binary and
 * locale-formatted dates, times and numbers, on ReadString and WriteString. TWideMemIniFileSF is a
 * process-wide registry, keyed by cleaned absolute path, that opens each file once and writes or
 * closes it by name.
 */
#include "util/WideIniFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>

#include <bit>
#include <optional>
#include <stdexcept>

#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"
#include "platform/WholeFile.h"
#include "util/JclStringsW.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Bucket count of each list's line and name tables.
constexpr int kHashBuckets = 256;

void SetError(QString* errorText, const QString& text) {
    if (errorText) *errorText = text;
}

// Blanks and control characters (below 33) only: U+3000 and other Unicode
// spaces are data.
QString TrimLow(QStringView s) {
    return TrimAscii(s, TrimSet::Controls).toString();
}

// CR LF, CR or LF; the text ends at the first NUL.
QStringList SplitLines(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return SplitTextLines(nul < 0 ? QStringView(text) : QStringView(text).left(nul));
}

// The system's short date, but always with a four-digit year, so that a date
// written reads back as itself.
QString DateFormat() {
    QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
    // A two-digit year is widened: "d/M/yy" becomes "d/M/yyyy", while a format already holding
    // "yyyy" stays as it is.
    if (!f.contains(u"yyyy"_s)) f.replace(u"yy"_s, u"yyyy"_s);
    return f;
}

// The system's long time without the zone, which QTime cannot read back.
QString TimeFormat() {
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // Removes the zone letter, so "HH:mm:ss t" becomes "HH:mm:ss"; the trim drops the blank left
    // behind.
    f.remove(u't');
    return f.trimmed();
}

// Decimal numbers in the system's form, without group separators.
QLocale NumberLocale() {
    QLocale locale = QLocale::system();
    // Numbers are written without thousands separators; the decimal separator stays the system's,
    // so 0.5 is "0,5" where the comma is used.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QDate DateOf(TDateTime value) {
    return QDateTimeFromDateTime(value).date();
}
QTime TimeOf(TDateTime value) {
    return QDateTimeFromDateTime(value).time();
}
TDateTime FromDate(const QDate& d) {
    return DateTimeFromQDateTime(QDateTime(d, QTime(0, 0)));
}
TDateTime FromTime(const QTime& t) {
    // A time alone is the fraction of a day: 06:00 is 21,600,000 ms out of 86,400,000, giving
    // 0.25.
    return t.msecsSinceStartOfDay() / 86'400'000.0;
}

// An empty value, or one the conversion rejects, gives Default.
template <typename Parse>
double ReadConverted(const TWideCustomIniFile& ini, const QString& section, const QString& name,
                     double fallback, Parse parse) {
    const QString text = ini.ReadString(section, name, QString());
    // Both a missing key and an empty value read as an empty string, so neither reaches the
    // parser.
    return text.isEmpty() ? fallback : parse(text).value_or(fallback);
}

}  // namespace

// --- TWideStringHash ---------------------------------------------------------

TWideStringHash::TWideStringHash(int Size) : Buckets(static_cast<size_t>(Size > 0 ? Size : 1)) {}

TWideStringHash::~TWideStringHash() {
    // Clear frees each chain item by item before the buckets go.
    Clear();
}

std::uint32_t TWideStringHash::HashOf(const QString& Key) const {
    std::uint32_t h = 0;
    for (QChar ch : Key) {
        const std::uint32_t c = ch.unicode();
        // Each UTF-16 unit mixes in low byte then high byte after a 2-bit rotation: "A" (0x41)
        // gives 0x41, then 0x104, so it lands in bucket 4 of 256.
        h = std::rotl(h, 2) ^ (c & 255u);
        h = std::rotl(h, 2) ^ (c >> 8);
    }
    return h;
}

void TWideStringHash::Add(const QString& Key, int Value) {
    auto& head = Buckets[HashOf(Key) % Buckets.size()];
    auto item = std::make_unique<THashItemW>();
    item->Key = Key;
    item->Value = Value;
    // New items go to the front of their chain, so Find meets the latest-added item for a key
    // first; as the tables add lines in ascending order, a duplicate key finds its last line.
    item->Next = std::move(head);
    head = std::move(item);
}

void TWideStringHash::Clear() {
    // Unlinks one item at a time: a recursive destruction of a long chain
    // could exhaust the stack.
    for (auto& head : Buckets)
        while (head)
            head = std::move(head->Next);
}

// Returns the link holding the item, or the empty link at the end of the chain when no item has
// Key.
std::unique_ptr<THashItemW>* TWideStringHash::Find(const QString& Key) {
    auto* link = &Buckets[HashOf(Key) % Buckets.size()];
    while (*link && (*link)->Key != Key)
        link = &(*link)->Next;
    return link;
}

int TWideStringHash::ValueOf(const QString& Key) {
    const auto* link = Find(Key);
    // -1 means the key is absent.
    return *link ? (*link)->Value : -1;
}

// --- TTntHashedStringList ----------------------------------------------------

TTntHashedStringList::~TTntHashedStringList() = default;

void TTntHashedStringList::checkIndex(int Index) const {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
}

const QString& TTntHashedStringList::Get(int Index) const {
    checkIndex(Index);
    return lines_[static_cast<size_t>(Index)].Text;
}

void TTntHashedStringList::Put(int Index, const QString& S) {
    checkIndex(Index);
    lines_[static_cast<size_t>(Index)].Text = S;
    // Put, like every other change, marks both hash tables stale.
    Changed();
}

TTntHashedStringList* TTntHashedStringList::GetObject(int Index) const {
    checkIndex(Index);
    // The list owns the object; the pointer stays valid while its line exists.
    return lines_[static_cast<size_t>(Index)].Object.get();
}

int TTntHashedStringList::Add(const QString& S) {
    return AddObject(S, nullptr);
}

int TTntHashedStringList::AddObject(const QString& S,
                                    std::unique_ptr<TTntHashedStringList> Object) {
    lines_.push_back({S, std::move(Object)});
    Changed();
    // The new line's index, the last one.
    return Count() - 1;
}

void TTntHashedStringList::Delete(int Index) {
    checkIndex(Index);
    lines_.erase(lines_.begin() + Index);
    Changed();
}

void TTntHashedStringList::Clear() {
    // Clearing an empty list leaves the hash tables valid.
    if (lines_.empty()) return;
    lines_.clear();
    Changed();
}

QStringList TTntHashedStringList::Strings() const {
    QStringList out;
    out.reserve(Count());
    for (const Line& l : lines_)
        out.append(l.Text);
    return out;
}

QString TTntHashedStringList::Names(int Index) const {
    const QString& s = Get(Index);
    const qsizetype eq = s.indexOf(u'=');
    // The name ends at the first "=": "a=b=c" gives "a", and a line without "=" gives an empty
    // name.
    return eq < 0 ? QString() : s.left(eq);
}

void TTntHashedStringList::SetCaseSensitive(bool value) {
    if (caseSensitive_ == value) return;
    // A changed case rule changes every key, so both tables are rebuilt on the next lookup.
    caseSensitive_ = value;
    Changed();
}

void TTntHashedStringList::Changed() {
    ValueHashValid = false;
    NameHashValid = false;
}

QString TTntHashedStringList::hashKey(const QString& s) const {
    return caseSensitive_ ? s : WideUpperCase(s);
}

void TTntHashedStringList::UpdateValueHash() const {
    if (ValueHashValid) return;
    // The table object is kept across rebuilds; only its items are freed.
    if (!ValueHash)
        ValueHash = std::make_unique<TWideStringHash>(kHashBuckets);
    else
        ValueHash->Clear();
    for (int i = 0; i < Count(); ++i)
        ValueHash->Add(hashKey(lines_[static_cast<size_t>(i)].Text), i);
    ValueHashValid = true;
}

void TTntHashedStringList::UpdateNameHash() const {
    if (NameHashValid) return;
    if (!NameHash)
        NameHash = std::make_unique<TWideStringHash>(kHashBuckets);
    else
        NameHash->Clear();
    for (int i = 0; i < Count(); ++i) {
        const QString& s = lines_[static_cast<size_t>(i)].Text;
        const qsizetype eq = s.indexOf(u'=');
        // Lines without "=" stay out of the name table and are never found by name.
        if (eq >= 0) NameHash->Add(hashKey(s.left(eq)), i);
    }
    NameHashValid = true;
}

int TTntHashedStringList::IndexOf(const QString& S) const {
    UpdateValueHash();
    return ValueHash->ValueOf(hashKey(S));
}

int TTntHashedStringList::IndexOfName(const QString& Name) const {
    UpdateNameHash();
    return NameHash->ValueOf(hashKey(Name));
}

// --- TWideCustomIniFile ------------------------------------------------------

int TWideCustomIniFile::ReadInteger(const QString& Section, const QString& Ident,
                                    int Default) const {
    QString text = ReadString(Section, Ident, QString());
    if (text.size() > 2 && (text.startsWith(u"0x"_s) || text.startsWith(u"0X"_s)))
        text.replace(0, 2, u"$"_s);
    // A "0x" prefix with at least one digit after it becomes "$" for the Pascal syntax, so "0x1F"
    // is read as "$1F"; a bare "0x" is left as it is.
    return ReadIntDef(text, Default, IntSyntax::Pascal);
}

void TWideCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value) {
    WriteString(Section, Ident, QString::number(Value));
}

bool TWideCustomIniFile::ReadBool(const QString& Section, const QString& Ident,
                                  bool Default) const {
    // Any nonzero integer reads as true, and the default goes in as 1 or 0.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TWideCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? u"1"_s : u"0"_s);
}

int TWideCustomIniFile::ReadBinaryStream(const QString& Section, const QString& Name,
                                         QIODevice& Stream) const {
    const QString text = ReadString(Section, Name, QString());
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // Reads pairs of hex digits and stops at the first pair that is not hex; an odd last digit is
    // dropped, so "0A1Fz" gives the bytes 0x0A and 0x1F.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.append(static_cast<char>(hi << 4 | lo));
    }
    if (bytes.isEmpty()) return 0;
    const qint64 written = Stream.write(bytes);
    // The result is the number of bytes written, 0 when nothing was decoded or the write failed.
    return written < 0 ? 0 : static_cast<int>(written);
}

void TWideCustomIniFile::WriteBinaryStream(const QString& Section, const QString& Name,
                                           QIODevice& Stream) {
    // Everything left in Stream becomes two upper-case hex digits per byte.
    WriteString(Section, Name, QString::fromLatin1(Stream.readAll().toHex().toUpper()));
}

TDateTime TWideCustomIniFile::ReadDate(const QString& Section, const QString& Name,
                                       TDateTime Default) const {
    return ReadConverted(*this, Section, Name, Default, [](const QString& text) {
        const QDate d = QLocale::system().toDate(text, DateFormat());
        return d.isValid() ? std::optional(FromDate(d)) : std::nullopt;
    });
}

TDateTime TWideCustomIniFile::ReadDateTime(const QString& Section, const QString& Name,
                                           TDateTime Default) const {
    return ReadConverted(*this, Section, Name, Default, [](const QString& text) {
        const QLocale locale = QLocale::system();
        // Midnight is written as the date alone.
        const QDate d = locale.toDate(text, DateFormat());
        // The date alone is tried first, as WriteDateTime writes midnight without a time.
        if (d.isValid()) return std::optional(FromDate(d));
        const QDateTime dt = locale.toDateTime(text, DateFormat() + u' ' + TimeFormat());
        return dt.isValid() ? std::optional(DateTimeFromQDateTime(dt)) : std::nullopt;
    });
}

TDateTime TWideCustomIniFile::ReadTime(const QString& Section, const QString& Name,
                                       TDateTime Default) const {
    return ReadConverted(*this, Section, Name, Default, [](const QString& text) {
        const QTime t = QLocale::system().toTime(text, TimeFormat());
        return t.isValid() ? std::optional(FromTime(t)) : std::nullopt;
    });
}

double TWideCustomIniFile::ReadFloat(const QString& Section, const QString& Name,
                                     double Default) const {
    return ReadConverted(*this, Section, Name, Default, [](const QString& text) {
        bool ok = false;
        const double v = NumberLocale().toDouble(text, &ok);
        return ok ? std::optional(v) : std::nullopt;
    });
}

void TWideCustomIniFile::WriteDate(const QString& Section, const QString& Name, TDateTime Value) {
    WriteString(Section, Name, QLocale::system().toString(DateOf(Value), DateFormat()));
}

void TWideCustomIniFile::WriteDateTime(const QString& Section, const QString& Name,
                                       TDateTime Value) {
    const QLocale locale = QLocale::system();
    QString text = locale.toString(DateOf(Value), DateFormat());
    const QTime t = TimeOf(Value);
    // Midnight is left out, so a plain date reads back through either ReadDate or ReadDateTime.
    if (t != QTime(0, 0)) text += u' ' + locale.toString(t, TimeFormat());
    WriteString(Section, Name, text);
}

void TWideCustomIniFile::WriteFloat(const QString& Section, const QString& Name, double Value) {
    // The shortest form that reads back as the same double: 0.1 is written "0.1", not its full
    // binary expansion.
    WriteString(Section, Name, NumberLocale().toString(Value, 'g', QLocale::FloatingPointShortest));
}

void TWideCustomIniFile::WriteTime(const QString& Section, const QString& Name, TDateTime Value) {
    WriteString(Section, Name, QLocale::system().toString(TimeOf(Value), TimeFormat()));
}

// --- TWideMemIniFile ---------------------------------------------------------

TWideMemIniFile::TWideMemIniFile(const QString& FileName) : TWideCustomIniFile(FileName) {
    // The file is read once here; changes stay in memory until UpdateFile.
    LoadValues();
}

TWideMemIniFile::~TWideMemIniFile() = default;

void TWideMemIniFile::LoadValues() {
    // Cleared first, so a missing or failed file leaves an empty INI.
    Clear();
    if (FileName.isEmpty()) return;
    // Only a plain file: a folder reads as empty, and a pipe or a device
    // would block or never end.
    if (!QFileInfo(FileName).isFile()) return;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A read error is kept so that UpdateFile refuses to overwrite the file.
        loadError_ = file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        loadError_ = file.errorString();
        return;
    }
    // The bytes are decoded by DetectAndDecodeText and split into lines before parsing.
    SetStrings(SplitLines(DetectAndDecodeText(bytes).text));
}

void TWideMemIniFile::Clear() {
    Sections.Clear();
}

TTntHashedStringList* TWideMemIniFile::AddSection(const QString& Section) {
    auto list = std::make_unique<TTntHashedStringList>();
    // New sections follow the file's case rule for their keys.
    list->SetCaseSensitive(GetCaseSensitive());
    auto* raw = list.get();
    // Sections owns the list; the returned pointer stays valid while the section exists.
    Sections.AddObject(Section, std::move(list));
    return raw;
}

void TWideMemIniFile::SetStrings(const QStringList& List) {
    Clear();
    TTntHashedStringList* current = nullptr;
    for (const QString& raw : List) {
        const QString line = TrimLow(raw);
        // Blank lines and ";" comments are dropped and are not written back.
        if (line.isEmpty() || line.front() == u';') continue;
        if (line.front() == u'[' && line.back() == u']') {
            // "[ Music ]" names the section "Music"; a header seen again adds a second section
            // rather than reopening the first.
            current = AddSection(TrimLow(QStringView(line).sliced(1, line.size() - 2)));
            continue;
        }
        // Lines before the first header belong to no section and are dropped.
        if (!current) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Blanks around "=" are removed: "Key = Value" is stored as "Key=Value".
        if (eq >= 0)
            current->Add(TrimLow(QStringView(line).left(eq)) + u'=' +
                         TrimLow(QStringView(line).sliced(eq + 1)));
        else
            current->Add(line);
    }
}

void TWideMemIniFile::GetStrings(QStringList& List) const {
    List.clear();
    for (int i = 0; i < Sections.Count(); ++i) {
        // Each section is written as its header, its lines and one blank line.
        List.append(u'[' + Sections.Get(i) + u']');
        List.append(Sections.GetObject(i)->Strings());
        List.append(QString());
    }
}

QString TWideMemIniFile::ReadString(const QString& Section, const QString& Ident,
                                    const QString& Default) const {
    const int s = Sections.IndexOf(Section);
    if (s < 0) return Default;
    const TTntHashedStringList* lines = Sections.GetObject(s);
    const int k = lines->IndexOfName(Ident);
    if (k < 0) return Default;
    const QString& line = lines->Get(k);
    // The value is everything after the first "="; a line found by name always has one.
    return line.sliced(line.indexOf(u'=') + 1);
}

void TWideMemIniFile::WriteString(const QString& Section, const QString& Ident,
                                  const QString& Value) {
    // Section, name and value pass through LineBreaksToBlanks before they are stored, keeping each
    // entry to one saved line.
    const QString section = LineBreaksToBlanks(Section);
    const QString ident = LineBreaksToBlanks(Ident);
    const int s = Sections.IndexOf(section);
    TTntHashedStringList* lines = s >= 0 ? Sections.GetObject(s) : AddSection(section);
    const QString line = ident + u'=' + LineBreaksToBlanks(Value);
    const int k = lines->IndexOfName(ident);
    // An existing key is replaced where it stands; a new key goes to the end of its section, which
    // is created when absent.
    if (k >= 0)
        lines->Put(k, line);
    else
        lines->Add(line);
}

void TWideMemIniFile::ReadSection(const QString& Section, QStringList& Strings) const {
    Strings.clear();
    const int s = Sections.IndexOf(Section);
    if (s < 0) return;
    const TTntHashedStringList* lines = Sections.GetObject(s);
    for (int i = 0; i < lines->Count(); ++i)
        Strings.append(lines->Names(i));
}

void TWideMemIniFile::ReadSections(QStringList& Strings) const {
    Strings = Sections.Strings();
}

void TWideMemIniFile::ReadSectionValues(const QString& Section, QStringList& Strings) const {
    Strings.clear();
    const int s = Sections.IndexOf(Section);
    if (s >= 0) Strings = Sections.GetObject(s)->Strings();
}

void TWideMemIniFile::EraseSection(const QString& Section) {
    const int s = Sections.IndexOf(Section);
    // Deleting the line frees the section's list with it.
    if (s >= 0) Sections.Delete(s);
}

void TWideMemIniFile::DeleteKey(const QString& Section, const QString& Ident) {
    const int s = Sections.IndexOf(Section);
    if (s < 0) return;
    TTntHashedStringList* lines = Sections.GetObject(s);
    const int k = lines->IndexOfName(Ident);
    if (k >= 0) lines->Delete(k);
}

bool TWideMemIniFile::UpdateFile(QString* errorText) {
    if (!loadError_.isEmpty()) {
        // What could not be read would be lost by a rewrite.
        SetError(errorText,
                 u"%1: not written, it could not be read: %2"_s.arg(FileName, loadError_));
        return false;
    }
    QStringList list;
    GetStrings(list);
    // The UTF-8 byte-order mark comes first, then every line with CR LF.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : list) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    // A reason from SaveWholeFile means failure; it reaches errorText with the file name in front.
    if (const auto reason = SaveWholeFile(FileName, bytes)) {
        SetError(errorText, FileName + u": "_s + *reason);
        return false;
    }
    return true;
}

// --- TWideMemIniFileSF -------------------------------------------------------

TWideMemIniFileSF::~TWideMemIniFileSF() = default;

QString TWideMemIniFileSF::registryKey(const QString& FileName) {
    if (FileName.isEmpty()) return QString();
    // Cleaned absolute paths let "a/../b.ini" and "b.ini" from the same working folder share one
    // entry; an empty name keeps an empty key.
    return QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

int TWideMemIniFileSF::indexOf(const QString& FileName) const {
    const QString key = registryKey(FileName);
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].Key == key) return i;
    return -1;
}

TWideMemIniFile* TWideMemIniFileSF::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
    return items_[static_cast<size_t>(Index)].File.get();
}

TWideMemIniFile* TWideMemIniFileSF::FindFile(const QString& FileName) const {
    const int i = indexOf(FileName);
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].File.get();
}

TWideMemIniFile* TWideMemIniFileSF::GetFile(const QString& FileName) {
    if (TWideMemIniFile* open = FindFile(FileName)) return open;
    // A file not yet open is loaded on first request and owned by the registry.
    items_.push_back({registryKey(FileName), std::make_unique<TWideMemIniFile>(FileName)});
    return items_.back().File.get();
}

bool TWideMemIniFileSF::UpdateFileByName(const QString& FileName, QString* errorText) {
    TWideMemIniFile* open = FindFile(FileName);
    // A name that is not open counts as success.
    return !open || open->UpdateFile(errorText);
}

void TWideMemIniFileSF::UpdateFileByIndex(int Index) {
    // An index out of range is ignored, and a failed write is not reported.
    if (Index >= 0 && Index < Count()) items_[static_cast<size_t>(Index)].File->UpdateFile();
}

bool TWideMemIniFileSF::UpdateAll(QString* errorText) {
    // Stops at the first failure, so later files are not written and errorText describes that one.
    for (const Entry& e : items_)
        if (!e.File->UpdateFile(errorText)) return false;
    return true;
}

bool TWideMemIniFileSF::CloseFile(const QString& FileName, bool Update, QString* errorText) {
    const int i = indexOf(FileName);
    if (i < 0) return true;
    // A file whose write fails stays open, so its changes are not lost.
    if (Update && !items_[static_cast<size_t>(i)].File->UpdateFile(errorText)) return false;
    items_.erase(items_.begin() + i);
    return true;
}

TWideMemIniFileSF& WideMemIniFiles() {
    // Built on the first call and shared by every later one.
    static TWideMemIniFileSF registry;
    return registry;
}
