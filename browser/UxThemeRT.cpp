/*
 * Stub binding: both theme queries always return 1, so VisualStylesActive follows only the loaded
 * flag, which starts true, is cleared by FreeUxThemeRT and set by InitUxThemeRT.
 */
#include "browser/UxThemeRT.h"

namespace {
bool loaded = true;
}  // namespace

void InitUxThemeRT() {
    loaded = true;
}

void FreeUxThemeRT() {
    loaded = false;
}

bool UxThemeLoaded() {
    return loaded;
}

int IsThemeActive() {
    return 1;
}

int IsAppThemed() {
    return 1;
}

bool VisualStylesActive() {
    return UxThemeLoaded() && IsThemeActive() && IsAppThemed();
}
