/*
 * Upper-cases UTF-16 text by code point and tests text against wildcard masks, where "*" matches
 * any run of units and "?" exactly one.
 */
#include "util/JclStringsW.h"

#include <stdexcept>

QString WideUpperCase(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A valid surrogate pair is mapped as one code point and both units are consumed; a lone
        // surrogate goes through QChar::toUpper and stays as it is.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += QChar::fromUcs4(QChar::toUpper(QChar::surrogateToUcs4(s[i], s[i + 1])));
            ++i;
        } else {
            out += s[i].toUpper();
        }
    }
    return out;
}

bool StrMatchesW(const QString& Mask, const QString& S, int Index) {
    if (Mask.isEmpty()) throw std::invalid_argument("Search string cannot be blank");
    if (Mask == u'*') return true;
    if (S.isEmpty()) return false;
    if (Index < 1 || Index > S.size()) throw std::out_of_range("Argument out of range");

    const qsizetype n = S.size(), m = Mask.size();
    qsizetype s = Index - 1, p = 0;
    // After a mismatch, the mask resumes after its last "*" and the text one
    // character further on than the previous attempt.
    qsizetype starP = -1, starS = 0;
    // Example: mask "a*c" on "abc" matches "a", records the star at text 1, fails "c" against "b",
    // retries the star's tail from text 2, matches "c" and ends with the mask used up.
    while (s < n) {
        if (p < m && Mask[p] == u'*') {
            starP = ++p;
            starS = s;
        } else if (p < m && (Mask[p] == u'?' || Mask[p] == S[s])) {
            ++p;
            ++s;
        } else if (starP >= 0) {
            p = starP;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < m && Mask[p] == u'*')
        ++p;
    return p == m;
}
