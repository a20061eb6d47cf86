// Generated directory data for the benchmarks: realistic index texts and a
// set of 20 favourite rules.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>

#include "core/uzelkCommon.h"

namespace bench {

using namespace Qt::Literals::StringLiterals;

// An index as directories send it: Japanese names and descriptions,
// entities in the texts, a few info lines of the directory itself.
inline QByteArray MakeIndex(int lines, unsigned seed = 42) {
    // Names carry entities (&amp;, &lt;, &gt;) and full-width letters, so decoding and the rules'
    // matching have real work; the static lists are built once per process and shared by every
    // call.
    static const QStringList kNames = {
        u"【初見歓迎】ゲーム実況"_s,
        u"まったり雑談配信"_s,
        u"歌枠&amp;お絵かき"_s,
        u"テスト配信"_s,
        u"&lt;高画質&gt;レース"_s,
        u"Radio Night"_s,
        u"深夜のラジオ"_s,
        u"ＦＰＳ練習"_s,
        u"作業用BGM"_s,
    };
    // The empty genre leaves one channel in five without a genre.
    static const QStringList kGenres = {u"ゲーム"_s, u"雑談"_s, u"音楽"_s, u""_s, u"Game"_s};
    // WMV is listed twice, so pick draws it two times in five.
    static const QStringList kTypes = {u"WMV"_s, u"FLV"_s, u"MKV"_s, u"RAW"_s, u"WMV"_s};
    // A fixed seed gives the same body on every run; different seeds give different directories
    // with the same shape.
    std::mt19937 rng(seed);
    auto pick = [&rng](const QStringList& l) {
        // A 32-bit draw modulo the list's size picks an index from 0 to size-1; the list must not
        // be empty.
        return l[static_cast<qsizetype>(rng() % static_cast<unsigned>(l.size()))];
    };
    QString text;
    for (int n = 0; n < lines; ++n) {
        QStringList f;
        if (n % 40 == 0) {
            f = {u"◆お知らせ (info)"_s,
                 u"00000000000000000000000000000000"_s,
                 u""_s,
                 u"http://yp.example/info.html"_s,
                 u"お知らせ"_s,
                 u"メンテナンスは&quot;毎週火曜&quot;です"_s,
                 u"-9"_s,
                 u"-9"_s,
                 u"0"_s,
                 u"RAW"_s,
                 u""_s,
                 u""_s,
                 u""_s,
                 u""_s,
                 u"%E2%97%86info"_s,
                 u"00:00"_s,
                 u"click"_s,
                 u""_s,
                 u"0"_s};
        } else {
            // One draw per line feeds the address, the counts and the bit choices below, so these
            // fields vary together.
            const unsigned r = rng();
            // The hash is r as 8 hex digits and then n as 24, upper-cased: 32 characters that
            // differ for every line, since n does. The bitrate is 300 + (r%8)*200, from 300 to
            // 1700.
            f = {pick(kNames) + u' ' + QString::number(n),
                 u"%1%2"_s.arg(r, 8, 16, QChar(u'0')).arg(n, 24, 16, QChar(u'0')).toUpper(),
                 u"203.0.113.%1:7144"_s.arg(r % 250),
                 u"http://jbbs.example/bbs/read.cgi/game/%1/"_s.arg(r % 100000),
                 pick(kGenres),
                 u"今日は&quot;%1&quot;をやります%2"_s.arg(pick(kNames),
                                                           (r & 8) ? u" &amp; 雑談"_s : QString()),
                 QString::number(r % 300),
                 QString::number(r % 50),
                 QString::number(300 + (r % 8) * 200),
                 pick(kTypes),
                 u"曲名 %1"_s.arg(r % 97),
                 u""_s,
                 (r & 1) ? u"アーティスト"_s : u""_s,
                 u""_s,
                 u"%E3%83%86%E3%82%B9%E3%83%88"_s,
                 u"%1:%2"_s.arg(r % 12).arg(r % 60, 2, 10, QChar(u'0')),
                 u"click"_s,
                 (r & 2) ? u"初見さん歓迎"_s : u""_s,
                 (r & 4) ? u"1"_s : u"0"_s};
        }
        // Fields are joined by "<>" and lines end in CRLF, the separators the floor scan counts.
        text += f.join(u"<>"_s);
        text += u"\r\n"_s;
    }
    return text.toUtf8();
}

inline void MakeRules(TzelkFavoriteList& rules) {
    struct Spec {
        QString word;
        bool regExp, name, description, other;
    };
    // Each spec holds the word, whether it is a regular expression, then whether it matches the
    // name, the description and the other fields.
    const Spec specs[] = {
        {u"ゲーム"_s, false, true, true, false},
        {u"雑談"_s, false, false, true, false},
        {u"radio"_s, false, true, false, false},
        {u"&"_s, false, true, false, false},
        {u"<高画質>"_s, false, true, false, false},
        {u"初見"_s, false, false, false, true},
        {u"game/9"_s, false, false, false, true},
        {u"FLV"_s, false, false, false, true},
        {u"ＦＰＳ"_s, false, true, false, false},
        {u"アーティスト"_s, false, false, true, false},
        {u"^【初見歓迎】"_s, true, true, false, false},
        {u"配信 \\d+$"_s, true, true, false, false},
        {u"(歌|お絵かき)"_s, true, true, true, false},
        {u"read\\.cgi/game/1\\d{3}/"_s, true, false, false, true},
        {u"^1\\d\\d$"_s, true, false, false, false},
        {u"曲名 (1|2)\\d"_s, true, false, true, false},
        {u"bgm|ラジオ"_s, true, true, false, false},
        {u"^wmv$"_s, true, false, false, true},
        {u"203\\.0\\.113\\.1\\d\\d"_s, true, false, false, true},
        {u"お知らせ"_s, true, true, true, true},
    };
    int i = 0;
    for (const Spec& s : specs) {
        auto r = std::make_unique<TzelkFavoriteItem>();
        r->Enabled = true;
        r->Word = s.word;
        r->RegExp = s.regExp;
        r->Channel = s.name;
        r->Description = s.description;
        // The "other" flag turns on the comment, contact URL, stream URL and type together.
        r->Comment = r->ContactURL = r->StreamURL = r->ChType = s.other;
        // A rule that matches none of the texts matches the listeners instead, as "^1\d\d$" does
        // for counts from 100 to 199.
        r->Listeners = !(s.name || s.description || s.other);
        // Colour is on for i = 0, 3 … 18; text colour for 0, 5, 10, 15; a sound for 0, 4, 8, 12,
        // 16; only i = 19, the last spec, is kept off the list.
        r->ColorEnabled = i % 3 == 0;
        r->Color = 0x00C0FF + i;
        r->ColorTextEnabled = i % 5 == 0;
        r->FileName = (i % 4 == 0) ? u"hit%1.wav"_s.arg(i) : QString();
        r->ListDisable = i == 19;
        rules.Add(std::move(r));
        ++i;
    }
}

// Every generated contact URL contains jbbs.example, so this pattern matches each ordinary line.
inline const QString kPtn2ch = u"(2ch\\.net|jbbs\\.example|shitaraba)"_s;

}  // namespace bench
