/*
 * Makes test media by running ffmpeg through MakeClip into one temporary folder that lasts for the
 * process. Each maker builds a file name from its parameters, and since MakeClip returns at once
 * when the file exists, a later call with the same parameters reuses that file. Colour supplies
 * the generated inputs, and callers append codec and container options. A failed make returns an
 * empty string.
 */
#include "tests/player/support/Clips.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/player/support/FakeRelay.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString ClipDir() {
    // Made on first call and removed when the process ends, so every clip of the run shares it.
    static QTemporaryDir dir;
    return dir.path();
}

QString Make(const QString& name, const QStringList& args) {
    const QString path = QDir(ClipDir()).filePath(name);
    return MakeClip(path, args) ? path : QString();
}

QStringList Colour(const QString& colour, int seconds, bool audio) {
    QStringList a{u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"color=c=%1:s=160x120:r=25:d=%2"_s.arg(colour).arg(seconds)};
    if (audio)
        a << u"-f"_s << u"lavfi"_s << u"-i"_s
          << u"sine=frequency=440:sample_rate=44100:duration=%1"_s.arg(seconds);
    return a;
}

}  // namespace

QString ColourClip(const QString& colour, int seconds) {
    return Make(
        u"%1-%2.mp4"_s.arg(colour).arg(seconds),
        Colour(colour, seconds, false) + QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                                                     u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s});
}

QString FlvClip(const QString& colour, int seconds) {
    return Make(
        u"%1-%2.flv"_s.arg(colour).arg(seconds),
        Colour(colour, seconds, true) + QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                                                    u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                                                    u"-c:a"_s, u"aac"_s, u"-f"_s, u"flv"_s});
}

QString AsfClip(const QString& colour, int seconds) {
    return Make(u"%1-%2.wmv"_s.arg(colour).arg(seconds),
                Colour(colour, seconds, true) +
                    QStringList{u"-c:v"_s, u"wmv2"_s, u"-c:a"_s, u"wmav2"_s, u"-f"_s, u"asf"_s});
}

QString RedOverBlueClip() {
    return Make(
        u"red-over-blue.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"color=c=blue:s=160x120:r=25:d=3[b];color=c=red:s=160x60:r=25:d=3[r];"
         u"[b][r]overlay=0:0"_s,
         u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s});
}

QString AudioClip(int seconds) {
    return Make(
        u"tone-%1.m4a"_s.arg(seconds),
        {u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"sine=frequency=440:sample_rate=44100:duration=%1"_s.arg(seconds), u"-c:a"_s, u"aac"_s});
}

QString SubtitleClip(const QString& text) {
    // The first 8 hex digits of the text's MD5 name both files, so the same text reuses its clip.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    const QString srt = QDir(ClipDir()).filePath(u"subtitle-%1.srt"_s.arg(key));
    QFile f(srt);
    if (!f.open(QIODevice::WriteOnly)) return {};
    // One cue from 0 to 5 seconds, the length of the grey clip.
    f.write("1\n00:00:00,000 --> 00:00:05,000\n" + text.toUtf8() + "\n\n");
    f.close();
    // Video from the generated input, subtitles from the SRT file; the default disposition lets a
    // player show the track without choosing it.
    return Make(
        u"subtitle-%1.mkv"_s.arg(key),
        Colour(u"gray"_s, 5, false) +
            QStringList{u"-i"_s, srt, u"-map"_s, u"0:v"_s, u"-map"_s, u"1:s"_s, u"-c:v"_s,
                        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                        u"-c:s"_s, u"srt"_s, u"-disposition:s:0"_s, u"default"_s});
}
