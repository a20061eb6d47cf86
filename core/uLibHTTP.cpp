/*
 * Decodes the six entities of kEntities and encodes the six characters they stand for. Both
 * decoders share one left-to-right scan and differ only in whether a name's letters match
 * regardless of ASCII case. HtmlEncode maps each character on its own, so encoding and then
 * decoding gives back the text.
 */
#include "core/uLibHTTP.h"

#include <array>

#include "platform/TextToolkit.h"

namespace {

// A name, with its ampersand and semicolon, and the one character it decodes to.
struct Entity {
    QStringView name;
    char16_t ch;
};

// The six entities and their characters.
constexpr std::array<Entity, 6> kEntities = {{
    {u"&lt;", u'<'},
    {u"&gt;", u'>'},
    {u"&nbsp;", u' '},
    {u"&quot;", u'"'},
    {u"&#039;", u'\''},
    {u"&amp;", u'&'},
}};

// Whether name starts at pos in text, and false when it would run past the end. With foldCase only
// the text side is lowered, so the lower-case names match "&LT;" as well as "&lt;".
bool MatchesAt(QStringView text, qsizetype pos, QStringView name, bool foldCase) {
    if (pos + name.size() > text.size()) return false;
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t a = text[pos + k].unicode(), b = name[k].unicode();
        if (foldCase ? AsciiLower(a) != b : a != b) return false;
    }
    return true;
}

// One left-to-right pass. Entities cannot overlap and what a replacement
// inserts never forms part of another, so this gives what replacing each
// entity in turn (the ampersand last) gives: every entity decoded once.
void DecodeAppend(QStringView text, bool foldCase, QString& out) {
    qsizetype i = text.indexOf(u'&');
    if (i < 0) {
        out.append(text);
        return;
    }
    out.append(text.left(i));
    while (i < text.size()) {
        if (text[i] == u'&') {
            const Entity* hit = nullptr;
            for (const Entity& e : kEntities)
                if (MatchesAt(text, i, e.name, foldCase)) {
                    hit = &e;
                    break;
                }
            if (hit) {
                out.append(QChar(hit->ch));
                i += hit->name.size();
                continue;
            }
        }
        // An ampersand that starts no entity is copied as it stands, because the search for the
        // next one begins after it. Example: "a&amp;lt;" gives "a", then "&" for "&amp;", then
        // "lt;" copied, so the result is "a&lt;".
        const qsizetype next = text.indexOf(u'&', i + 1);
        const qsizetype end = next < 0 ? text.size() : next;
        out.append(text.mid(i, end - i));
        i = end;
    }
}

QString Decode(const QString& text, bool foldCase) {
    // Text with no ampersand comes back unchanged. Decoding never lengthens a text, so the source
    // size is enough to reserve.
    if (!text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size());
    DecodeAppend(text, foldCase, out);
    return out;
}

}  // namespace

QString HtmlDecode(const QString& text) {
    return Decode(text, true);
}

void HtmlDecodeAppend(QStringView text, QString& out) {
    DecodeAppend(text, true, out);
}

QString HtmlDecodeW(const QString& text) {
    return Decode(text, false);
}

QString HtmlEncode(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out.append(u"&amp;");
                break;
            case u'<':
                out.append(u"&lt;");
                break;
            case u'>':
                out.append(u"&gt;");
                break;
            case u' ':
                out.append(u"&nbsp;");
                break;
            case u'"':
                out.append(u"&quot;");
                break;
            case u'\'':
                out.append(u"&#039;");
                break;
            default:
                out.append(c);
        }
    }
    return out;
}
