// UTF-16 string helpers of the utility units: the upper-case mapping used for
// case-insensitive keys and masks, and the wildcard matcher of file masks.
#pragma once

#include <QString>

// Upper case by the simple one-to-one Unicode mapping of each code point, so
// a key never changes its length ("ß" stays "ß", as on Windows).
QString WideUpperCase(const QString& s);

// "*" matches any run of characters, "?" exactly one, anything else itself
// (exact case). The mask must cover S from the 1-based Index to its end.
// Throws std::invalid_argument for an empty mask and std::out_of_range for an
// Index outside 1..S.size() (an empty S only matches the mask "*").
bool StrMatchesW(const QString& Mask, const QString& S, int Index = 1);
