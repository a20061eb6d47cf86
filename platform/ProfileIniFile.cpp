#include "platform/ProfileIniFile.h"

#include <QFile>

#include <limits>
#include <optional>

#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"
#include "platform/WholeFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

bool HasEnclosingQuotes(QStringView s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front();
}

// One line of a section: a key line, or anything else kept as it stands
// (comments, blanks, text without "=").
struct Line {
    QString raw;
    QString key;     // trimmed, as spelt; empty for a line that is no key
    QString folded;  // the key without ASCII case
    QString value;   // as the profile functions return it

    bool IsKey() const { return !key.isEmpty(); }
    bool IsBlank() const { return TrimAscii(raw).isEmpty(); }

    static Line Parse(QString raw) {
        Line line;
        line.raw = std::move(raw);
        const QStringView t = TrimAscii(line.raw);
        if (t.isEmpty() || t.front() == u';') return line;
        const qsizetype eq = line.raw.indexOf(u'=');
        if (eq < 0) return line;
        line.key = TrimAscii(QStringView(line.raw).left(eq)).toString();
        line.folded = AsciiLower(line.key);
        QStringView v = TrimAscii(QStringView(line.raw).mid(eq + 1));
        if (HasEnclosingQuotes(v)) v = v.mid(1, v.size() - 2);
        line.value = v.toString();
        return line;
    }
};

// The text of a value such that the reader returns value itself; a line
// break cannot be kept and becomes a blank.
QString EncodeValue(const QString& value) {
    const QString v = LineBreaksToBlanks(value);
    if (TrimAscii(v).size() != v.size() || HasEnclosingQuotes(v)) return u'"' + v + u'"';
    return v;
}

struct Section {
    QString name;
    QString folded;
    QString header;
    std::vector<Line> lines;
    // Erased in this transaction; its place is kept so that rewriting it
    // leaves the file's order alone. Not written while nothing revives it.
    bool erased = false;

    const Line* FindKey(const QString& foldedKey) const {
        for (const Line& l : lines)
            if (l.IsKey() && l.folded == foldedKey) return &l;
        return nullptr;
    }
    // Where a new key goes: after the last line that is not blank, so a blank
    // line before the next section stays there.
    qsizetype EndOfContent() const {
        qsizetype i = static_cast<qsizetype>(lines.size());
        while (i > 0 && lines[static_cast<size_t>(i - 1)].IsBlank())
            --i;
        return i;
    }
};

}  // namespace

int ProfileStrToIntDef(QStringView text, int def) {
    return ReadIntDef(text, def, IntSyntax::Profile);
}

struct TProfileIniFile::Op {
    enum Kind { Write, EraseSection, DeleteKey } kind;
    QString section;
    QString key;
    QString value;
};

struct TProfileIniFile::Document {
    std::vector<Line> prelude;  // lines before the first section; never read
    std::vector<Section> sections;

    static Document Parse(const QString& text) {
        Document doc;
        std::vector<Line>* target = &doc.prelude;
        for (const QString& raw : SplitTextLines(text)) {
            const QStringView t = TrimAscii(raw);
            if (t.startsWith(u'[')) {
                Section s;
                QStringView name = t.mid(1);
                const qsizetype close = name.indexOf(u']');
                if (close >= 0) name = name.left(close);
                s.name = TrimAscii(name).toString();
                s.folded = AsciiLower(s.name);
                s.header = raw;
                doc.sections.push_back(std::move(s));
                target = &doc.sections.back().lines;
            } else {
                target->push_back(Line::Parse(raw));
            }
        }
        return doc;
    }

    QString Serialize() const {
        QString out;
        for (const Line& l : prelude)
            out += l.raw + u'\n';
        for (const Section& s : sections) {
            if (s.erased) continue;
            out += s.header + u'\n';
            for (const Line& l : s.lines)
                out += l.raw + u'\n';
        }
        return out;
    }

    const Section* Find(const QString& foldedName) const {
        for (const Section& s : sections)
            if (s.folded == foldedName) return &s;
        return nullptr;
    }
    Section* Find(const QString& foldedName) {
        return const_cast<Section*>(std::as_const(*this).Find(foldedName));
    }

    // The lines that end the written file, so a new section can be set
    // apart from them by a blank line.
    std::vector<Line>* LastWrittenLines() {
        for (auto it = sections.rbegin(); it != sections.rend(); ++it)
            if (!it->erased) return &it->lines;
        return &prelude;
    }

    Section& SectionForWrite(const QString& name) {
        const QString folded = AsciiLower(name);
        if (Section* s = Find(folded)) {
            s->erased = false;
            return *s;
        }
        std::vector<Line>* last = LastWrittenLines();
        const bool nothingWritten = last == &prelude && prelude.empty();
        if (!nothingWritten && (last->empty() || !last->back().IsBlank()))
            last->push_back(Line::Parse(QString()));
        Section s;
        s.name = name;
        s.folded = folded;
        s.header = u'[' + name + u']';
        sections.push_back(std::move(s));
        return sections.back();
    }

    void Apply(const Op& op) {
        switch (op.kind) {
            case Op::Write: {
                Section& s = SectionForWrite(op.section);
                const QString folded = AsciiLower(op.key);
                for (Line& l : s.lines) {
                    if (l.IsKey() && l.folded == folded) {
                        l = Line::Parse(l.key + u'=' + EncodeValue(op.value));
                        return;
                    }
                }
                s.lines.insert(s.lines.begin() + s.EndOfContent(),
                               Line::Parse(op.key + u'=' + EncodeValue(op.value)));
                return;
            }
            case Op::EraseSection: {
                // Every section of that name goes: a later duplicate must not
                // come to light once the first is gone.
                const QString folded = AsciiLower(op.section);
                bool first = true;
                for (auto it = sections.begin(); it != sections.end();) {
                    if (it->folded != folded) {
                        ++it;
                        continue;
                    }
                    if (!first) {
                        it = sections.erase(it);
                        continue;
                    }
                    first = false;
                    // Trailing blank lines stay, as the separator before the
                    // next section.
                    it->lines.erase(it->lines.begin(), it->lines.begin() + it->EndOfContent());
                    it->erased = true;
                    ++it;
                }
                return;
            }
            case Op::DeleteKey: {
                Section* s = Find(AsciiLower(op.section));
                if (!s) return;
                const QString folded = AsciiLower(op.key);
                std::erase_if(s->lines,
                              [&](const Line& l) { return l.IsKey() && l.folded == folded; });
                return;
            }
        }
    }
};

namespace {

// The file's text, or nullopt when it exists but cannot be read.
std::optional<QString> ReadFileText(const QString& fileName) {
    QFile f(fileName);
    if (!f.exists()) return QString();
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return DecodeText(bytes);
}

}  // namespace

TProfileIniFile::TProfileIniFile(QString fileName)
    : fileName_(std::move(fileName)), doc_(std::make_unique<Document>()) {
    Reload();
}

TProfileIniFile::~TProfileIniFile() = default;

void TProfileIniFile::Reload() {
    const std::optional<QString> text = ReadFileText(fileName_);
    readFailed_ = !text;
    *doc_ = Document::Parse(text.value_or(QString()));
    for (const Op& op : pending_)
        doc_->Apply(op);
}

QString TProfileIniFile::ReadString(const QString& section, const QString& key,
                                    const QString& def) const {
    const Section* s = doc_->Find(AsciiLower(section));
    if (!s) return def;
    const Line* l = s->FindKey(AsciiLower(key));
    return l ? l->value : def;
}

int TProfileIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const Section* s = doc_->Find(AsciiLower(section));
    if (!s) return def;
    const Line* l = s->FindKey(AsciiLower(key));
    return l ? ProfileStrToIntDef(l->value, def) : def;
}

bool TProfileIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TProfileIniFile::SectionExists(const QString& section) const {
    const Section* s = doc_->Find(AsciiLower(section));
    return s && !s->erased;
}

QStringList TProfileIniFile::SectionKeys(const QString& section) const {
    QStringList keys;
    const Section* s = doc_->Find(AsciiLower(section));
    if (!s) return keys;
    QStringList seen;
    for (const Line& l : s->lines) {
        if (!l.IsKey() || seen.contains(l.folded)) continue;
        seen << l.folded;
        keys << l.key;
    }
    return keys;
}

bool TProfileIniFile::KeyExists(const QString& section, const QString& key) const {
    const Section* s = doc_->Find(AsciiLower(section));
    return s && s->FindKey(AsciiLower(key));
}

void TProfileIniFile::apply(const Op& op) {
    doc_->Apply(op);
    pending_.push_back(op);
}

void TProfileIniFile::WriteString(const QString& section, const QString& key,
                                  const QString& value) {
    apply({Op::Write, section, key, value});
}

void TProfileIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TProfileIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? u"1"_s : u"0"_s);
}

void TProfileIniFile::EraseSection(const QString& section) {
    apply({Op::EraseSection, section, {}, {}});
}

void TProfileIniFile::DeleteKey(const QString& section, const QString& key) {
    apply({Op::DeleteKey, section, key, {}});
}

bool TProfileIniFile::Commit(QString* error) {
    if (pending_.empty()) return true;
    const auto fail = [&](const QString& reason) {
        qWarning("%s: %s", qUtf8Printable(fileName_), qUtf8Printable(reason));
        if (error) *error = reason;
        return false;
    };
    // What other writers saved since this object read the file is kept:
    // the writes are applied to the file as it is now.
    const std::optional<QString> text = ReadFileText(fileName_);
    if (!text) return fail(u"cannot read the file, so it is not replaced"_s);
    Document doc = Document::Parse(*text);
    for (const Op& op : pending_)
        doc.Apply(op);

    if (const auto reason = SaveWholeFile(fileName_, doc.Serialize().toUtf8()))
        return fail(*reason);
    *doc_ = std::move(doc);
    pending_.clear();
    readFailed_ = false;
    return true;
}
