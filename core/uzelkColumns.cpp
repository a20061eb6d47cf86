/*
 * Holds the fixed table of list columns and converts between a column's key and its caption by a
 * linear, case-insensitive search over it. A name the table lacks gives nullptr or an empty
 * string.
 */
#include "core/uzelkColumns.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {
// The order here is the order ColumnTable gives, and the numbers are the default widths.
const std::array<TzelkColumn, 18> kColumns = {{
    {u"Diff"_s, u"!"_s, 20},
    {u"No"_s, u"No"_s, 40},
    {u"ChannelName"_s, u"チャンネル名"_s, 240},
    {u"Description"_s, u"詳細"_s, 240},
    {u"Listener"_s, u"リスナー/リレー"_s, 50},
    {u"Bitrate"_s, u"ビットレート"_s, 50},
    {u"Type"_s, u"種別"_s, 50},
    {u"TimeStamp"_s, u"取得時刻"_s, 100},
    {u"ContactURL"_s, u"コンタクトURL"_s, 50},
    {u"StreamURL"_s, u"ストリームURL"_s, 50},
    {u"DirectStreamURL"_s, u"ダイレクトストリームURL"_s, 50},
    {u"ChatURL"_s, u"チャットURL"_s, 50},
    {u"StatisticsURL"_s, u"統計URL"_s, 50},
    {u"Hash"_s, u"ハッシュ"_s, 50},
    {u"Description2"_s, u"詳細(Playingなし)"_s, 50},
    {u"Playing"_s, u"Playing"_s, 50},
    {u"YpAddr"_s, u"YpAddr"_s, 50},
    {u"BroadcastTime"_s, u"配信時間"_s, 50},
}};
}  // namespace

std::span<const TzelkColumn> ColumnTable() {
    return kColumns;
}

const TzelkColumn* FindColumnByKey(const QString& key) {
    // The first row whose key equals the argument ignoring case, so "channelname" finds
    // ChannelName.
    for (const TzelkColumn& c : kColumns)
        if (c.Key.compare(key, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

const TzelkColumn* FindColumnByCaption(const QString& caption) {
    for (const TzelkColumn& c : kColumns)
        if (c.Caption.compare(caption, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

QString ColumnCaptionOfKey(const QString& key) {
    const TzelkColumn* c = FindColumnByKey(key);
    return c ? c->Caption : QString();
}

QString ColumnKeyOfCaption(const QString& caption) {
    const TzelkColumn* c = FindColumnByCaption(caption);
    return c ? c->Key : QString();
}

QStringList DefaultColumnCaptions() {
    QStringList captions;
    // Captions are looked up from keys, so they follow the table; a key not in it would add an
    // empty caption.
    for (const char16_t* key : {u"Diff", u"No", u"ChannelName", u"Description", u"Listener",
                                u"Bitrate", u"Type", u"TimeStamp", u"Hash", u"YpAddr"})
        captions << ColumnCaptionOfKey(QString::fromUtf16(key));
    return captions;
}
