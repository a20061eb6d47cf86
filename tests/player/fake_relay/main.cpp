// A relay on 127.0.0.1 that serves one generated clip as a channel, to try
// the player by hand: prints the channel's URL and serves until stopped.
// "--fail not-found|refused|stalled|garbage N" fails the stream's first N requests.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>

#include "tests/player/support/FakeRelay.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Written by the handler and read by the loop below; a volatile sig_atomic_t is what a handler may
// write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The same id names the stream, the playlist and the info page, so they must agree.
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    // The folder, and the clip in it, go when main returns, so each run makes the clip again.
    QTemporaryDir dir;
    const QString clip = dir.filePath(u"channel.flv"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);
    err << "making a 10-minute clip with ffmpeg..." << Qt::endl;
    if (!MakeClip(
            clip,
            {u"-f"_s,   u"lavfi"_s,   u"-i"_s,       u"testsrc=size=640x360:rate=30:duration=600"_s,
             u"-f"_s,   u"lavfi"_s,   u"-i"_s,       u"sine=frequency=440:duration=600"_s,
             u"-c:v"_s, u"libx264"_s, u"-preset"_s,  u"ultrafast"_s,
             u"-b:v"_s, u"600k"_s,    u"-pix_fmt"_s, u"yuv420p"_s,
             u"-c:a"_s, u"aac"_s,     u"-f"_s,       u"flv"_s})) {
        err << "ffmpeg failed" << Qt::endl;
        return 1;
    }
    // The relay serves on its own threads, so no Qt event loop runs here.
    FakeRelay relay;
    if (!relay.Start()) return 1;
    const QString stream = u"/stream/"_s + id + u".flv"_s;
    // Paced at 110000 bytes per second after a half-second head start.
    relay.SetStream(stream, clip, "video/x-flv", 110000);
    const QStringList args = app.arguments();
    // Both values after the flag must be given; an unknown kind means not-found, and a count that
    // is not a number reads as 0, which fails nothing.
    if (const qsizetype at = args.indexOf(u"--fail"_s); at > 0 && at + 2 < args.size()) {
        const QString kind = args[at + 1];
        const FakeRelay::Failure f = kind == u"refused"_s   ? FakeRelay::Failure::Refused
                                     : kind == u"stalled"_s ? FakeRelay::Failure::Stalled
                                     : kind == u"garbage"_s ? FakeRelay::Failure::Garbage
                                                            : FakeRelay::Failure::NotFound;
        relay.SetFailures(stream, f, args[at + 2].toInt());
    }
    // The playlist holds the stream's full URL, so a player given the printed URL goes on to the
    // stream.
    relay.SetReply(
        u"/pls/"_s + id,
        {200,
         "audio/x-mpegurl",
         "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + relay.Url(stream).toUtf8() + "\r\n",
         {}});
    // Keyed by the exact target with its query, so the id must match.
    relay.SetReply(u"/html/ja/tovaninfo.html?id="_s + id,
                   {200,
                    "text/html",
                    "<status value=\"RECEIVE\"/><chname value=\"Test channel\"/>"
                    "<genre value=\"test\"/><desc value=\"a clip from ffmpeg\"/>"
                    "<comment value=\"hello\"/><totalListeners value=\"1\"/>"
                    "<totalRelays value=\"0\"/><localListeners value=\"1\"/>"
                    "<localRelays value=\"0\"/>",
                    {}});
    out << relay.Url(u"/pls/"_s + id) << Qt::endl;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Returning runs the relay's destructor, which stops and joins its threads.
    while (!g_stop)
        ::sleep(1);
    return 0;
}
