// Clips made once per test run by ffmpeg into a folder of the run.
#pragma once

#include <QString>

// A solid colour, 160x120, seconds long, H.264 in MP4 (colour as ffmpeg names it).
QString ColourClip(const QString& colour, int seconds = 3);
// The same in FLV (H.264 + AAC) and in ASF (WMV2 + WMA2), as relays stream them.
QString FlvClip(const QString& colour, int seconds = 3);
QString AsfClip(const QString& colour, int seconds = 3);
// Red over blue, top half red, for checking the picture is not upside down.
QString RedOverBlueClip();
// 160x120 in Matroska with a subtitle track showing text for the whole clip.
QString SubtitleClip(const QString& text);
// A sine tone only, in M4A.
QString AudioClip(int seconds = 3);
