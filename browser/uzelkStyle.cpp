/*
 * Converts the settings' colour and font values to Qt and back, and supplies the named colour
 * lists that pickers show. Plain colours pack red in the low byte, then green, then blue. System
 * colours carry 0xFF in the top byte with an index below it, and they are resolved through a table
 * that pairs each index with a palette group and role.
 */
#include "browser/uzelkStyle.h"

#include <QGuiApplication>
#include <QScreen>

#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Example: Bgr(255, 128, 0) gives 0x0080FF, with red in the lowest byte.
constexpr TColor Bgr(int r, int g, int b) {
    return (b << 16) | (g << 8) | r;
}
// Marks an index as a system colour by putting 0xFF in the top byte; for example, Sys(5) is
// 0xFF000005.
constexpr TColor Sys(int index) {
    return static_cast<TColor>(0xFF000000u + static_cast<unsigned>(index));
}

const std::array<TzelkNamedColor, 16> kStandard = {{
    {u"Black"_s, Bgr(0, 0, 0)},
    {u"Maroon"_s, Bgr(128, 0, 0)},
    {u"Green"_s, Bgr(0, 128, 0)},
    {u"Olive"_s, Bgr(128, 128, 0)},
    {u"Navy"_s, Bgr(0, 0, 128)},
    {u"Purple"_s, Bgr(128, 0, 128)},
    {u"Teal"_s, Bgr(0, 128, 128)},
    {u"Gray"_s, Bgr(128, 128, 128)},
    {u"Silver"_s, Bgr(192, 192, 192)},
    {u"Red"_s, Bgr(255, 0, 0)},
    {u"Lime"_s, Bgr(0, 255, 0)},
    {u"Yellow"_s, Bgr(255, 255, 0)},
    {u"Blue"_s, Bgr(0, 0, 255)},
    {u"Fuchsia"_s, Bgr(255, 0, 255)},
    {u"Aqua"_s, Bgr(0, 255, 255)},
    {u"White"_s, Bgr(255, 255, 255)},
}};

struct SystemRole {
    TzelkNamedColor Named;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// One row per system colour index the programs know, with the palette
// entry that plays its part on Linux.
const std::array<SystemRole, 30> kSystem = {{
    {{u"Scroll Bar"_s, Sys(0)}, QPalette::Active, QPalette::Button},
    {{u"Background"_s, Sys(1)}, QPalette::Active, QPalette::Dark},
    {{u"Active Caption"_s, Sys(2)}, QPalette::Active, QPalette::Highlight},
    {{u"Inactive Caption"_s, Sys(3)}, QPalette::Inactive, QPalette::Mid},
    {{u"Menu"_s, Sys(4)}, QPalette::Active, QPalette::Window},
    {{u"Window"_s, Sys(5)}, QPalette::Active, QPalette::Base},
    {{u"Window Frame"_s, Sys(6)}, QPalette::Active, QPalette::Shadow},
    {{u"Menu Text"_s, Sys(7)}, QPalette::Active, QPalette::WindowText},
    {{u"Window Text"_s, Sys(8)}, QPalette::Active, QPalette::Text},
    {{u"Caption Text"_s, Sys(9)}, QPalette::Active, QPalette::HighlightedText},
    {{u"Active Border"_s, Sys(10)}, QPalette::Active, QPalette::Window},
    {{u"Inactive Border"_s, Sys(11)}, QPalette::Inactive, QPalette::Window},
    {{u"Application Workspace"_s, Sys(12)}, QPalette::Active, QPalette::Mid},
    {{u"Highlight"_s, Sys(13)}, QPalette::Active, QPalette::Highlight},
    {{u"Highlight Text"_s, Sys(14)}, QPalette::Active, QPalette::HighlightedText},
    {{u"Button Face"_s, Sys(15)}, QPalette::Active, QPalette::Button},
    {{u"Button Shadow"_s, Sys(16)}, QPalette::Active, QPalette::Dark},
    {{u"Gray Text"_s, Sys(17)}, QPalette::Disabled, QPalette::Text},
    {{u"Button Text"_s, Sys(18)}, QPalette::Active, QPalette::ButtonText},
    {{u"Inactive Caption Text"_s, Sys(19)}, QPalette::Inactive, QPalette::WindowText},
    {{u"Button Highlight"_s, Sys(20)}, QPalette::Active, QPalette::Light},
    {{u"3D Dark Shadow"_s, Sys(21)}, QPalette::Active, QPalette::Shadow},
    {{u"3D Light"_s, Sys(22)}, QPalette::Active, QPalette::Midlight},
    {{u"Info Text"_s, Sys(23)}, QPalette::Active, QPalette::ToolTipText},
    {{u"Info Background"_s, Sys(24)}, QPalette::Active, QPalette::ToolTipBase},
    {{u"Hot Light"_s, Sys(26)}, QPalette::Active, QPalette::Link},
    {{u"Gradient Active Caption"_s, Sys(27)}, QPalette::Active, QPalette::Highlight},
    {{u"Gradient Inactive Caption"_s, Sys(28)}, QPalette::Inactive, QPalette::Mid},
    {{u"Menu Highlight"_s, Sys(29)}, QPalette::Active, QPalette::Highlight},
    {{u"Menu Bar"_s, Sys(30)}, QPalette::Active, QPalette::Window},
}};

// Built once at static initialisation from kSystem's Named members, so SystemColorTable can return
// a contiguous span in the same order without a second list kept by hand.
const std::array<TzelkNamedColor, kSystem.size()> kSystemNamed = [] {
    std::array<TzelkNamedColor, kSystem.size()> named;
    for (std::size_t i = 0; i < kSystem.size(); ++i)
        named[i] = kSystem[i].Named;
    return named;
}();

}  // namespace

std::span<const TzelkNamedColor> StandardColorTable() {
    return kStandard;
}

std::span<const TzelkNamedColor> SystemColorTable() {
    return kSystemNamed;
}

QColor ToQColor(TColor color, const QPalette& palette) {
    // A system colour is matched on its full value; one with no row, such as Sys(25), falls back
    // to the active text colour.
    if (IsSystemColor(color)) {
        for (const SystemRole& s : kSystem)
            if (s.Named.Value == color) return palette.color(s.Group, s.Role);
        return palette.color(QPalette::Active, QPalette::Text);
    }
    // Reads the low, middle and high bytes as red, green and blue, the reverse of Bgr.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    // Calls toRgb first, so a colour held as HSV or CMYK still yields its RGB bytes. Alpha is
    // dropped, so the result is always a plain colour.
    const QColor rgb = color.toRgb();
    return Bgr(rgb.red(), rgb.green(), rgb.blue());
}

QFont ToQFont(const TzelkFont& font, const QFont& base) {
    QFont f = base;
    // An empty name or a size of 0 or less keeps the base font's family or size.
    if (!font.Name.isEmpty()) f.setFamily(font.Name);
    if (font.Size > 0) f.setPointSize(font.Size);
    return f;
}

TzelkFont FromQFont(const QFont& font) {
    int points = font.pointSize();
    // A font set in pixels reports a point size of -1. Its points are then pixels times 72 over
    // the screen's vertical logical DPI, so 16 px at 96 DPI is 12 points, and 96 is used when
    // there is no screen.
    if (points <= 0 && font.pixelSize() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        points = static_cast<int>(std::lround(font.pixelSize() * 72.0 / dpi));
    }
    // The floor of 1 also covers a font with neither size set, and a pixel size that rounds to 0.
    return TzelkFont{font.family(), points < 1 ? 1 : points};
}
