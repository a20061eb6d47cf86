/*
 * Holds the name and icon file of each rank, and the splitter that cuts a text at a separator.
 */
#include "core/uzelkCommon.h"

using namespace Qt::Literals::StringLiterals;

// Both tables are in TzelkRank order with rkNone first, so a rank's value indexes them directly.
const std::array<QString, 9> RankNames = {
    u"変化なし"_s, u"ランクアップ"_s, u"ランクダウン"_s, u"新着(前回)"_s, u"新着"_s,
    u"Change"_s,   u"Idle"_s,         u"Relaying"_s,     u"Playing"_s,
};

const std::array<QString, 9> RankIconFiles = {
    u"None.ico"_s,   u"Up.ico"_s,   u"Down.ico"_s,     u"PreNew.ico"_s,  u"New.ico"_s,
    u"Change.ico"_s, u"Idle.ico"_s, u"Relaying.ico"_s, u"Playing.ico"_s,
};

// ---- Helpers

QStringList SplitDelimited(const QString& text, QStringView separator) {
    QStringList pieces;
    if (separator.isEmpty()) {
        if (!text.isEmpty()) pieces.append(text);
        return pieces;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) break;
        pieces.append(text.mid(start, at - start));
        start = at + separator.size();
    }
    // A trailing separator adds no empty last piece: "a,,b," cut at "," gives "a", "", "b", and an
    // empty text gives no pieces.
    if (start < text.size()) pieces.append(text.mid(start));
    return pieces;
}
