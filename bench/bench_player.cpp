// The player's cost against the engine's own player on the same stream and
// window size: CPU of the player plus the X server, dropped frames, time to
// the first frame, peak memory and memory after repeated open/stop cycles;
// the encode time of a 720p snapshot as JPEG and as PNG; the window's status
// tick, re-play, playlists and memory under failures.
// Runs on the display in DISPLAY, else on an Xvfb of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/HeapRetention.h"
#include "player/WindowsMediaPlayerEx.h"
#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"
#include "player/ufrmMain.h"
#include "tests/player/support/FakeRelay.h"
#include "util/uLibForms.h"

#include "bench/BenchPlayerSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace bench;

constexpr int kWidth = 640, kHeight = 360;
pid_t g_xserver = 0;

pid_t XServerPid() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.indexOf(':');
    QFile lock(u"/tmp/.X%1-lock"_s.arg(QString::fromLatin1(display.mid(colon + 1).split('.')[0])));
    if (!lock.open(QIODevice::ReadOnly)) return 0;
    return pid_t(lock.readAll().trimmed().toInt());
}

void BM_PlayerAgainstMpv(benchmark::State& state) {
    const int seconds = int(state.range(0));
    QTemporaryDir dir;
    const QString clip = dir.filePath(u"720p30.flv"_s);
    if (!MakeClip(clip, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                         u"testsrc2=size=1280x720:rate=30:duration=%1"_s.arg(seconds + 10),
                         u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-b:v"_s,
                         u"2000k"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-f"_s, u"flv"_s})) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    const int rate = int(QFileInfo(clip).size() / (seconds + 10)) + 1;
    FakeRelay relay;
    relay.Start();
    relay.SetStream(u"/stream/clip.flv"_s, clip, "video/x-flv", rate);
    const QString url = relay.Url(u"/stream/clip.flv"_s);
    const QString geometry = u"--geometry=%1x%2"_s.arg(kWidth).arg(kHeight);

    for (auto _ : state) {
        QWidget window;
        window.resize(kWidth, kHeight);
        const TVideoRenderPath path = TWindowsMediaPlayerEx::HardwareOpenGLAvailable()
                                          ? TVideoRenderPath::OpenGL
                                          : TVideoRenderPath::Software;
        auto* player = new TWindowsMediaPlayerEx(&window, path, u"null"_s);
        player->setGeometry(0, 0, kWidth, kHeight);
        window.show();
        QElapsedTimer first;
        first.start();
        player->SetURL(url);
        ProcessEventsUntil([&] { return player->playState() == wmppsPlaying; }, 20000);
        const double firstMs = double(first.elapsed());
        const double c0 = SelfCpuSeconds(), x0 = ProcessCpuSeconds(g_xserver);
        Pump(seconds * 1000);
        const double ours = SelfCpuSeconds() - c0 + ProcessCpuSeconds(g_xserver) - x0;
        const double dropped = player->EngineProperty(u"frame-drop-count"_s).toDouble() +
                               player->EngineProperty(u"decoder-frame-drop-count"_s).toDouble();
        const double peak = StatusMiB("VmHWM:");
        for (int i = 0; i < 20; ++i) {
            player->SetURL(url);
            ProcessEventsUntil([&] { return player->playState() == wmppsPlaying; }, 20000);
            player->controls().stop();
            Pump(50);
        }
        const double afterCycles = StatusMiB("VmRSS:");
        delete player;

        const QStringList common{u"--no-config"_s, u"--really-quiet"_s,           u"--ao=null"_s,
                                 geometry,         u"--length=%1"_s.arg(seconds), url};
        // EGL: the GLX probe fails on Xvfb.
        const ChildRun gpu =
            RunMpv(QStringList{u"--vo=gpu"_s, u"--gpu-context=x11egl"_s} + common, g_xserver);
        const ChildRun null = RunMpv(QStringList{u"--vo=null"_s} + common, g_xserver);
        const ChildRun once =
            RunMpv({u"--no-config"_s, u"--really-quiet"_s, u"--ao=null"_s, u"--vo=gpu"_s,
                    u"--gpu-context=x11egl"_s, geometry, u"--frames=1"_s, url},
                   g_xserver);

        state.counters["player_cpu_s"] = ours;
        state.counters["mpv_gpu_cpu_s"] = gpu.cpu + gpu.xcpu;
        state.counters["mpv_null_cpu_s"] = null.cpu + null.xcpu;
        state.counters["ratio_to_mpv_gpu"] = ours / std::max(0.001, gpu.cpu + gpu.xcpu);
        state.counters["dropped_frames"] = dropped;
        state.counters["first_frame_ms"] = firstMs;
        state.counters["mpv_frames1_ms"] = once.wallMs;
        state.counters["peak_rss_mib"] = peak;
        state.counters["rss_after_20_cycles_mib"] = afterCycles;
        state.counters["software_path"] = path == TVideoRenderPath::Software;
    }
}
BENCHMARK(BM_PlayerAgainstMpv)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// A 720p snapshot written as the given type; the encode runs on the main thread.
void BM_SnapShotEncode720p(benchmark::State& state, const QString& type) {
    QTemporaryDir dir;
    const QString source = dir.filePath(u"frame.png"_s);
    if (!MakeClip(source, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=1280x720"_s,
                           u"-frames:v"_s, u"1"_s})) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    // The video's frame as the player holds it.
    const QImage frame = QImage(source).convertToFormat(QImage::Format_RGB32);
    const QString name = dir.filePath(u"snap."_s + type);
    qint64 bytes = 0;
    for (auto _ : state) {
        if (const auto error = SaveBitmapToFile(frame, type, name)) {
            state.SkipWithError(qPrintable(*error));
            return;
        }
        bytes = QFileInfo(name).size();
    }
    state.counters["file_kib"] = double(bytes) / 1024;
}
BENCHMARK_CAPTURE(BM_SnapShotEncode720p, jpg, u"jpg"_s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SnapShotEncode720p, png, u"png"_s)->Unit(benchmark::kMillisecond);

// A relay's channel as a user opens it: the /pls/ answer, the stream and the
// status page, so the window's status line and channel status have data.
struct RelayChannel {
    QTemporaryDir dir;
    FakeRelay relay;
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    QString Stream() const { return u"/stream/"_s + id + u".flv"_s; }
    QString Url() const { return relay.Url(u"/pls/"_s + id); }
    bool Start(const QString& size, int seconds, const QString& bitRate) {
        const QString clip = dir.filePath(u"ch.flv"_s);
        // Video and sound, as a channel carries them.
        if (!MakeClip(
                clip,
                {u"-f"_s,       u"lavfi"_s,
                 u"-i"_s,       u"testsrc2=size=%1:rate=30:duration=%2"_s.arg(size).arg(seconds),
                 u"-f"_s,       u"lavfi"_s,
                 u"-i"_s,       u"sine=frequency=440:duration=%1"_s.arg(seconds),
                 u"-c:v"_s,     u"libx264"_s,
                 u"-preset"_s,  u"veryfast"_s,
                 u"-b:v"_s,     bitRate,
                 u"-pix_fmt"_s, u"yuv420p"_s,
                 u"-c:a"_s,     u"aac"_s,
                 u"-f"_s,       u"flv"_s}) ||
            !relay.Start())
            return false;
        relay.SetStream(Stream(), clip, "video/x-flv", int(QFileInfo(clip).size() / seconds) + 1);
        relay.SetReply(
            u"/pls/"_s + id,
            {200,
             "audio/x-mpegurl",
             "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + relay.Url(Stream()).toUtf8() + "\r\n",
             {}});
        relay.SetReply(u"/html/ja/tovaninfo.html?id="_s + id,
                       {200,
                        "text/html",
                        "<status value=\"RECEIVE\"/><chname value=\"bench\"/>"
                        "<comment value=\"hello\"/><totalListeners value=\"1\"/>"
                        "<totalRelays value=\"0\"/><localListeners value=\"1\"/>"
                        "<localRelays value=\"0\"/>",
                        {}});
        return true;
    }
};

// The player window with the channel status on, shown and initialised.
std::unique_ptr<TtovanMain> StartedWindow(const QString& programDir) {
    TtovanOptions o;
    o.ProgramDir = programDir;
    o.AudioOutput = u"null"_s;
    o.RenderPath = TWindowsMediaPlayerEx::HardwareOpenGLAvailable() ? TVideoRenderPath::OpenGL
                                                                    : TVideoRenderPath::Software;
    auto w = std::make_unique<TtovanMain>(o);
    w->FShowChStatus = true;
    w->show();
    w->resize(kWidth, kHeight + w->FLineHeight);
    ProcessEventsUntil([&] { return w->FInitTimer == nullptr; }, 5000);
    return w;
}

// Counts the engine's media errors, then lets the window react as usual.
void CountMediaErrors(TtovanMain& w, int& errors) {
    auto window = std::move(w.wmp->OnMediaError);
    w.wmp->OnMediaError = [&errors, window] {
        ++errors;
        if (window) window();
    };
}

// The whole window (status line, channel status, rotation) on the relay's
// channel against the engine's own player on the same stream.
void BM_WindowAgainstMpv(benchmark::State& state) {
    const int seconds = int(state.range(0));
    RelayChannel ch;
    if (!ch.Start(u"1280x720"_s, seconds + 10, u"2000k"_s)) {
        state.SkipWithError("ffmpeg or relay failed");
        return;
    }
    const QString geometry = u"--geometry=%1x%2"_s.arg(kWidth).arg(kHeight);
    for (auto _ : state) {
        QTemporaryDir program;
        auto w = StartedWindow(program.path());
        w->OpenMedia(ch.Url(), u"bench"_s);
        ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000);
        const double c0 = SelfCpuSeconds(), x0 = ProcessCpuSeconds(g_xserver);
        Pump(seconds * 1000);
        const double ours = SelfCpuSeconds() - c0 + ProcessCpuSeconds(g_xserver) - x0;
        const bool software = w->wmp->RenderPath() == TVideoRenderPath::Software;
        const bool status = !w->FChStatus->FNoData;
        w.reset();
        const ChildRun gpu = RunMpv({u"--no-config"_s, u"--really-quiet"_s, u"--ao=null"_s,
                                     u"--vo=gpu"_s, u"--gpu-context=x11egl"_s, geometry,
                                     u"--length=%1"_s.arg(seconds), ch.relay.Url(ch.Stream())},
                                    g_xserver);
        state.counters["window_cpu_s"] = ours;
        state.counters["mpv_gpu_cpu_s"] = gpu.cpu + gpu.xcpu;
        state.counters["ratio_to_mpv_gpu"] = ours / std::max(0.001, gpu.cpu + gpu.xcpu);
        state.counters["software_path"] = software;
        state.counters["channel_status_shown"] = status;
    }
}
BENCHMARK(BM_WindowAgainstMpv)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// One tick of the status timer on a playing relay channel: position, the
// rotation (every fifth), the play modes and the caption.
void BM_StatusTick(benchmark::State& state) {
    RelayChannel ch;
    if (!ch.Start(u"320x240"_s, 60, u"300k"_s)) {
        state.SkipWithError("ffmpeg or relay failed");
        return;
    }
    QTemporaryDir program;
    auto w = StartedWindow(program.path());
    w->TimerStatus->stop();
    w->OpenMedia(ch.Url(), u"bench"_s);
    if (!ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000)) {
        state.SkipWithError("the channel did not play");
        return;
    }
    Pump(1500);
    for (auto _ : state)
        w->TimerStatusTimer();
}
BENCHMARK(BM_StatusTick)->Unit(benchmark::kMicrosecond);

// From the relay serving again after a failed request to the first frame of
// the re-play, with the window's own first re-play delay (100 ms).
void BM_RePlayFirstFrame(benchmark::State& state) {
    RelayChannel ch;
    if (!ch.Start(u"640x360"_s, 30, u"600k"_s)) {
        state.SkipWithError("ffmpeg or relay failed");
        return;
    }
    double fromRequest = 0;
    for (auto _ : state) {
        QTemporaryDir program;
        auto w = StartedWindow(program.path());
        int errors = 0;
        CountMediaErrors(*w, errors);
        const int before = ch.relay.CountRequests(ch.Stream());
        ch.relay.SetFailures(ch.Stream(), FakeRelay::Failure::NotFound, 1);
        w->OpenMedia(ch.Url(), u"bench"_s);
        ProcessEventsUntil([&] { return errors > 0; }, 20000);
        QElapsedTimer t;
        t.start();
        ProcessEventsUntil([&] { return ch.relay.CountRequests(ch.Stream()) > before + 1; }, 20000);
        const double request = double(t.nsecsElapsed()) / 1e9;
        ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000);
        const double total = double(t.nsecsElapsed()) / 1e9;
        fromRequest += total - request;
        state.SetIterationTime(total);
    }
    state.counters["request_to_frame_ms"] = 1000 * fromRequest / double(state.iterations());
    // The engine's own player opening the same stream cold, for scale.
    const ChildRun mpv = RunMpv({u"--no-config"_s, u"--really-quiet"_s, u"--ao=null"_s,
                                 u"--vo=null"_s, u"--frames=1"_s, ch.relay.Url(ch.Stream())},
                                g_xserver);
    state.counters["mpv_open_to_frame_ms"] = mpv.wallMs;
}
BENCHMARK(BM_RePlayFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A playlist of n entries (relative file names and URLs) read and saved.
QStringList Entries(int n) {
    QStringList e;
    for (int i = 0; i < n; ++i)
        e << (i % 2 ? u"http://192.0.2.1:8080/stream/%1.flv"_s.arg(i)
                    : u"music/曲 %1.mp3"_s.arg(i));
    return e;
}

void BM_PlaylistRead(benchmark::State& state) {
    const int n = int(state.range(0));
    const QByteArray bytes = state.range(1) ? WplPlaylistBytes(Entries(n))
                                            : M3uPlaylistBytes(PlaylistItemsOf(Entries(n)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPlaylistEntries(bytes, u"/home/u/list.m3u"_s));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlaylistRead)
    ->ArgNames({"entries", "wpl"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_PlaylistSave(benchmark::State& state) {
    const int n = int(state.range(0));
    const QList<TPlaylistItem> entries = PlaylistItemsOf(Entries(n));
    QTemporaryDir dir;
    const QString file = dir.filePath(state.range(1) ? u"list.wpl"_s : u"list.m3u"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(SavePlaylistFile(file, entries));
}
BENCHMARK(BM_PlaylistSave)
    ->ArgNames({"entries", "wpl"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Reading a 16 MB list of short lines into its first 10,000 entries, as the
// fetch worker does (a close meanwhile waits for it).
void BM_LargeListRead(benchmark::State& state) {
    const bool pls = state.range(0) != 0;
    QByteArray list = pls ? "[playlist]\r\n" : "";
    for (int i = 0; list.size() < kMaxPlaylistBytes - 64; ++i)
        list += pls ? "File" + QByteArray::number(i % 100000) + "=a\r\n" : QByteArray("a\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPlaylist(list, u"http://192.0.2.1/big"_s));
    state.SetBytesProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_LargeListRead)->ArgName("pls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 16 MB list of short lines fetched as a user opens it (M3U, then PLS;
// run each alone for figures of its own): the memory it takes (VmHWM above
// the RSS before, reset for the run), what stays taken once its entries
// play, and the main thread's longest step meanwhile.
void BM_LargeListFetched(benchmark::State& state) {
    const bool pls = state.range(0) != 0;
    QByteArray list = pls ? "[playlist]\r\n" : "";
    for (int i = 0; list.size() < kMaxPlaylistBytes - 64; ++i)
        list += pls ? "File" + QByteArray::number(i % 100000) + "=a\r\n" : QByteArray("a\n");
    // Served by a process of its own (this program, see main), so that no
    // memory of the server's counts.
    QTemporaryDir dir;
    const QString name = pls ? u"big.pls"_s : u"big.m3u"_s;
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
        state.SkipWithError("cannot write the list");
        return;
    }
    file.close();
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {u"--serve-list"_s, file.fileName()});
    QByteArray banner;
    ProcessEventsUntil(
        [&] {
            banner += server.readAllStandardOutput();
            return banner.contains('\n');
        },
        10000);
    const QString base = QString::fromUtf8(banner.trimmed());
    if (!base.startsWith(u"http://"_s)) {
        state.SkipWithError("the list's server did not start");
        return;
    }
    QWidget window;
    window.resize(320, 240);
    window.show();
    for (auto _ : state) {
        auto player = std::make_unique<TWindowsMediaPlayerEx>(&window, TVideoRenderPath::Software,
                                                              u"null"_s);
        // What the engine takes for its first open is not the list's.
        player->SetURL(base + u"/small.m3u"_s);
        ProcessEventsUntil([&] { return !player->currentPlaylist().isEmpty(); }, 10000);
        ProcessEventsUntil([&] { return player->playState() == wmppsStopped; }, 10000);
        Pump(500);
        QFile clear(u"/proc/self/clear_refs"_s);
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // VmHWM starts again here
        clear.close();
        const double before = StatusMiB("VmRSS:");
        QElapsedTimer step;
        qint64 longest = 0;
        player->SetURL(base + u"/"_s + name);
        while (player->currentPlaylist().isEmpty() && player->playState() != wmppsStopped) {
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, step.elapsed());
            QThread::msleep(1);
        }
        const double peak = StatusMiB("VmHWM:");
        state.counters["entries"] = double(player->currentPlaylist().size());
        ProcessEventsUntil([&] { return player->playState() == wmppsStopped; }, 10000);
        Pump(500);
        state.counters["list_mib"] = double(list.size()) / (1024 * 1024);
        state.counters["rss_before_mib"] = before;
        state.counters["peak_above_before_mib"] = peak - before;
        state.counters["peak_per_list_byte"] = (peak - before) * 1024 * 1024 / double(list.size());
        state.counters["rss_kept_mib"] = StatusMiB("VmRSS:") - before;
        state.counters["main_thread_longest_ms"] = double(longest);
    }
    server.kill();
    server.waitForFinished();
}
BENCHMARK(BM_LargeListFetched)
    ->ArgName("pls")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Memory of a window whose relay keeps failing: after 10, 100 and 300
// media errors and re-plays.
void BM_RssAfterFailures(benchmark::State& state) {
    RelayChannel ch;
    if (!ch.Start(u"320x240"_s, 10, u"300k"_s)) {
        state.SkipWithError("ffmpeg or relay failed");
        return;
    }
    ch.relay.SetFailures(ch.Stream(), FakeRelay::Failure::NotFound, 1000000);
    for (auto _ : state) {
        QTemporaryDir program;
        auto w = StartedWindow(program.path());
        int errors = 0;
        CountMediaErrors(*w, errors);
        w->FMaxAutoRePlayCount = 1000;
        w->TimerRetry->setInterval(20);
        w->FRetryNextMs = 20;
        w->OpenMedia(ch.Url(), u"bench"_s);
        ProcessEventsUntil([&] { return errors >= 10; }, 60000);
        Pump(200);
        const double after10 = StatusMiB("VmRSS:");
        ProcessEventsUntil([&] { return errors >= 100; }, 120000);
        Pump(200);
        const double after100 = StatusMiB("VmRSS:");
        // Growth that goes on past 100 would be a leak, not warm-up.
        ProcessEventsUntil([&] { return errors >= 300; }, 300000);
        Pump(200);
        const double after300 = StatusMiB("VmRSS:");
        state.counters["rss_after_10_mib"] = after10;
        state.counters["rss_after_100_mib"] = after100;
        state.counters["rss_after_300_mib"] = after300;
        state.counters["growth_mib"] = after100 - after10;
        state.counters["errors"] = errors;
    }
}
BENCHMARK(BM_RssAfterFailures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// "--serve-list FILE": serves FILE under its name and "a" as /small.m3u
// until stopped; prints the server's URL.
int ServeList(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    FakeRelay relay;
    if (!relay.Start()) return 1;
    relay.SetReply(u"/"_s + QFileInfo(file).fileName(), {200, "text/plain", file.readAll(), {}});
    relay.SetReply(u"/small.m3u"_s, {200, "text/plain", "a\n", {}});
    std::printf("%s\n", qPrintable(relay.Url()));
    std::fflush(stdout);
    for (;;)
        pause();
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve-list") == 0) return ServeList(argc, argv);
    pid_t own = 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) own = StartXvfb(120, "1280x1024x24");
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qargc = 1;
    QApplication app(qargc, argv);
    std::setlocale(LC_NUMERIC, "C");
    g_xserver = XServerPid();
    MapLargeBlocksApart();  // as the player's main does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (own > 0) {
        kill(own, SIGTERM);
        waitpid(own, nullptr, 0);
    }
    return 0;
}
