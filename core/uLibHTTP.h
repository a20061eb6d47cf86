// The six HTML entities that directories send in channel texts, decoded
// where texts are shown or compared and encoded for comparison with raw texts.
#pragma once

#include <QString>

// The browser's decoder: entities matched without regard to ASCII case.
QString HtmlDecode(const QString& text);
// The same, appended to out: for callers that reuse one buffer.
void HtmlDecodeAppend(QStringView text, QString& out);
// The player's decoder: entities matched exactly as written, in lower case.
QString HtmlDecodeW(const QString& text);
QString HtmlEncode(const QString& text);
