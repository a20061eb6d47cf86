// The visual-styles binding. Linux has no such library: it stands bound,
// and styles count as active, so the bars draw themselves the themed way.
#pragma once

void InitUxThemeRT();
void FreeUxThemeRT();
bool UxThemeLoaded();
// Non-zero: a theme is active, and the program takes part in it.
int IsThemeActive();
int IsAppThemed();
// Loaded, and both of the above non-zero.
bool VisualStylesActive();
