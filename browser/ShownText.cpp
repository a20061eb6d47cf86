/*
 * Cuts long texts down for display. CutForShow bounds one string by UTF-16 units, and
 * CutLinesForShow applies the same cut to each LF-ended line and stops after a line count; both go
 * through AppendCut, which appends the kept prefix and an ellipsis. CutLinesToWidth instead elides
 * each line by its pixel width in a given font.
 */
#include "browser/ShownText.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

void AppendCut(QString& out, QStringView text, qsizetype max) {
    if (text.size() <= max) {
        out += text;
        return;
    }
    // A negative max is treated as 0, so only "…" is appended.
    qsizetype n = std::max<qsizetype>(max, 0);
    // A cut that would end on a high surrogate drops it so no half pair is shown, e.g. max 3 over
    // a text whose units 2 and 3 form a pair keeps units 0 and 1.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    out += text.first(n);
    out += u'…';
}

}  // namespace

QString CutForShow(const QString& text, qsizetype max) {
    if (text.size() <= max) return text;
    QString out;
    AppendCut(out, text, max);
    return out;
}

QString CutLinesForShow(const QString& text, qsizetype maxLines, qsizetype maxChars) {
    QString out;
    qsizetype start = 0;
    for (qsizetype line = 0;; ++line) {
        // Reached only after maxLines lines, each followed by a newline; "…" is added only when
        // text remains, e.g. maxLines 2 turns "a\nb\nc" into "a\nb\n…" but leaves "a\nb" and
        // "a\nb\n" as they are.
        if (line == maxLines) {
            if (start < text.size()) out += u'…';
            break;
        }
        const qsizetype newline = text.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        AppendCut(out, QStringView(text).sliced(start, end - start), maxChars);
        if (newline < 0) break;
        out += u'\n';
        start = newline + 1;
    }
    return out;
}

QString CutLinesToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(text.size());
    for (qsizetype start = 0;;) {
        const qsizetype newline = text.indexOf(u'\n', start);
        // A length of -1 takes the rest of the text as the last line.
        const QString line = text.mid(start, newline < 0 ? -1 : newline - start);
        // Only lines wider than width are elided; the rest are copied as they are, with the line
        // breaks put back between them.
        out += metrics.horizontalAdvance(line) > width
                   ? metrics.elidedText(line, Qt::ElideRight, width)
                   : line;
        if (newline < 0) break;
        out += u'\n';
        start = newline + 1;
    }
    return out;
}
