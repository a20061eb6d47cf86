#include "core/uLibHTTP.h"

#include <array>

namespace {

struct Entity {
    const char16_t* name;
    char16_t ch;
};

// Decoding order: the ampersand last, so every entity is decoded once.
constexpr std::array<Entity, 6> kEntities = {{
    {u"&lt;", u'<'},
    {u"&gt;", u'>'},
    {u"&nbsp;", u' '},
    {u"&quot;", u'"'},
    {u"&#039;", u'\''},
    {u"&amp;", u'&'},
}};

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

bool MatchesAt(const QString& text, qsizetype pos, QStringView name, bool foldCase) {
    if (pos + name.size() > text.size()) return false;
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t a = text[pos + k].unicode(), b = name[k].unicode();
        if (foldCase ? AsciiLower(a) != b : a != b) return false;
    }
    return true;
}

// One left-to-right pass per entity; what a pass inserts is not scanned again.
QString Decode(const QString& text, bool foldCase) {
    if (!text.contains(u'&')) return text;
    QString cur = text;
    for (const Entity& e : kEntities) {
        const QStringView name(e.name);
        QString out;
        out.reserve(cur.size());
        qsizetype i = 0;
        while (i < cur.size()) {
            if (cur[i] == u'&' && MatchesAt(cur, i, name, foldCase)) {
                out.append(QChar(e.ch));
                i += name.size();
            } else {
                out.append(cur[i]);
                ++i;
            }
        }
        cur = std::move(out);
    }
    return cur;
}

}  // namespace

QString HtmlDecode(const QString& text) {
    return Decode(text, true);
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
