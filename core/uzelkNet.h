// The directory fetch engine. The parsing of a directory's index text lives
// here as static routines, so the worker and the tests call them without a
// network and without an engine object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/uzelkCommon.h"
#include "platform/DateTime.h"
#include "platform/VBRegExp.h"

class TzelkNet {
public:
    // The engine's own matcher; used only on the fetch worker.
    VBRegExp RegExp;

    // The index body as text: UTF-8 (leniently, a BOM dropped) when the
    // directory's Utf2Sjis flag is on, else CP932. Never fails.
    static QString DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body);

    // Lines at CR LF, a lone CR or a lone LF; a break at the very end makes
    // no extra empty line.
    static QStringList SplitIndexLines(const QString& text);

    // Appends the wanted channels of the lines, in line order, to yp.ChList
    // (the caller empties it first). Every channel carries parseTime.
    // Returns why the directory's type pattern cannot be used, or an empty
    // text; with a bad pattern nothing is appended, so the caller can tell
    // the failure from a directory that lists nothing.
    [[nodiscard]] static QString ParseIndexTxt(TzelkYpItem& yp, const QStringList& lines,
                                               VBRegExp& regExp, TDateTime parseTime);

    // The directory's filter: typeMatcher holds the type pattern (as
    // ParseIndexTxt sets it); the bounds are the two texts of the bitrate
    // window, lower inclusive, upper exclusive, open when not a number >= 0.
    static bool ChannelWanted(const TzelkChItem& channel, const QString& lowBound,
                              const QString& highBound, VBRegExp& typeMatcher);
};
