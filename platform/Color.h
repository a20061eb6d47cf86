// The 32-bit colour value: 0x00BBGGRR for a colour, negative for a system
// colour (0xFF000000 + the system colour's index).
#pragma once

#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clBlue = 0xFF0000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);

constexpr bool IsSystemColor(TColor c) {
    return c < 0;
}
