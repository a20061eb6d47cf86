// The player window's view modes at 1920 x 1080 against the engine's own
// player at the same size: full screen and a 200 % zoom (CPU of the player
// plus the X server, dropped frames), the start to the first frame with a
// kept full-screen style, peak memory, and 5 s of continuous resizing.
// Runs on an Xvfb of its own (1920 x 1080) with openbox.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <clocale>
#include <csignal>

#include "player/ufrmMain.h"
#include "tests/player/support/FakeRelay.h"
#include "util/WideIniFiles.h"

#include "bench/BenchPlayerSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace bench;

// Length in seconds of each measured window and of mpv's run; clips are encoded three times as
// long (24 s), so the full-screen and resize phases end before the stream runs out.
constexpr int kSeconds = 8;
// The Xvfb's pid, set in main before any benchmark runs; its CPU is added to the player's so
// drawing done in the X server counts too.
pid_t g_xserver = 0;

double Cpu() {
    return SelfCpuSeconds() + ProcessCpuSeconds(g_xserver);
}

// Encodes a test clip with ffmpeg into its own temporary folder and serves it through FakeRelay;
// if encoding fails, ok stays false, the relay is never started and url stays empty.
struct Stream {
    QTemporaryDir dir;
    FakeRelay relay;
    QString url;
    bool ok = false;
    Stream(const QString& size) {
        const QString clip = dir.filePath(u"clip.flv"_s);
        ok = MakeClip(clip, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                             u"testsrc2=size=%1:rate=30:duration=%2"_s.arg(size).arg(kSeconds * 3),
                             u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-b:v"_s,
                             u"2000k"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-f"_s, u"flv"_s});
        if (!ok) return;
        relay.Start();
        relay.SetStream(u"/stream/clip.flv"_s, clip, "video/x-flv",
                        int(QFileInfo(clip).size() / (kSeconds * 3)) + 1);
        url = relay.Url(u"/stream/clip.flv"_s);
    }
};

std::unique_ptr<TtovanMain> Window(const QString& folder, const QString& url) {
    // Closes any open tovan.ini of this folder first, so the new window starts from the file on
    // disk, such as the style the benchmark writes.
    WideMemIniFiles().CloseFile(QDir(folder).filePath(u"tovan.ini"_s), false);
    TtovanOptions o;
    o.Arguments = {url};
    o.ProgramDir = folder;
    o.AudioOutput = u"null"_s;
    // OpenGL only where it is available, otherwise software, so the run works on an Xvfb without
    // GL.
    o.RenderPath = TWindowsMediaPlayerEx::HardwareOpenGLAvailable() ? TVideoRenderPath::OpenGL
                                                                    : TVideoRenderPath::Software;
    auto w = std::make_unique<TtovanMain>(o);
    w->show();
    return w;
}

// Both counters only grow during playback, so callers read them before and after a window and take
// the difference.
double Dropped(TtovanMain& w) {
    return w.wmp->EngineProperty(u"frame-drop-count"_s).toDouble() +
           w.wmp->EngineProperty(u"decoder-frame-drop-count"_s).toDouble();
}

// Full screen from a kept style, then the same stream at 200 % of 960 x 540.
void BM_ViewModesAgainstMpv(benchmark::State& state) {
    // 960 x 540 is chosen so that a 200 % zoom gives 1920 x 1080, the whole screen.
    Stream hd(u"1280x720"_s), half(u"960x540"_s);
    if (!hd.ok || !half.ok) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir folder;
        QFile ini(QDir(folder.path()).filePath(u"tovan.ini"_s));
        // Kept full-screen style, so the window opens full screen; if the file cannot be written,
        // the wait below runs to its 20 s limit.
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Style]\r\nVisualKeep=1\r\nVisualKeepFullScreen=1\r\n");
        ini.close();
        QElapsedTimer first;
        first.start();
        auto w = Window(folder.path(), hd.url);
        ProcessEventsUntil(
            [&] { return w->wmp->playState() == wmppsPlaying && w->FFullScreenMode; }, 20000);
        // Timed from before the window is built, so construction is included.
        state.counters["first_frame_full_screen_ms"] = double(first.elapsed());
        Pump(1000);
        // Width and height packed in one counter: 1920 x 1080 reads 19201080.
        state.counters["full_screen_size"] = w->width() * 10000.0 + w->height();
        double c0 = Cpu(), d0 = Dropped(*w);
        Pump(kSeconds * 1000);
        const double full = Cpu() - c0;
        state.counters["full_screen_cpu_s"] = full;
        state.counters["full_screen_dropped"] = Dropped(*w) - d0;

        // 5 s of resizing between two sizes, a step every 20 ms.
        w->Action(u"ActionVisualFullScreen"_s)->trigger();
        Pump(500);
        c0 = Cpu();
        d0 = Dropped(*w);
        QElapsedTimer t;
        t.start();
        for (int i = 0; t.elapsed() < 5000; ++i) {
            // Fifty 16:9 steps from 640 x 360 up to 1032 x 556, then back to the start, one step
            // every 20 ms.
            w->SetClientSize(640 + (i % 50) * 8, 360 + (i % 50) * 4);
            Pump(20);
        }
        state.counters["resize_5s_cpu_s"] = Cpu() - c0;
        state.counters["resize_5s_dropped"] = Dropped(*w) - d0;
        w->close();
        w.reset();

        // A folder with no ini, so this window starts without the kept style.
        QTemporaryDir plain;
        w = Window(plain.path(), half.url);
        ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000);
        w->Action(u"ActionStretch200"_s)->trigger();
        Pump(1000);
        state.counters["zoom_200_size"] =
            w->wmp->GetVideoSize().width() * 10000.0 + w->wmp->GetVideoSize().height();
        c0 = Cpu();
        d0 = Dropped(*w);
        Pump(kSeconds * 1000);
        const double zoom = Cpu() - c0;
        state.counters["zoom_200_cpu_s"] = zoom;
        state.counters["zoom_200_dropped"] = Dropped(*w) - d0;
        // VmHWM is the peak since the process started, so it covers both windows.
        state.counters["peak_rss_mib"] = StatusMiB("VmHWM:");
        w->close();
        w.reset();

        const QStringList common{
            u"--no-config"_s, u"--really-quiet"_s,       u"--ao=null"_s,
            u"--vo=gpu"_s,    u"--gpu-context=x11egl"_s, u"--length=%1"_s.arg(kSeconds)};
        // RunMpv is given the X server's pid so its run also reports the server's CPU (xcpu).
        const ChildRun mpvFull = RunMpv(common + QStringList{u"--fs"_s, hd.url}, g_xserver);
        const ChildRun mpvZoom =
            RunMpv(common + QStringList{u"--geometry=1920x1080"_s, half.url}, g_xserver);
        state.counters["mpv_full_screen_cpu_s"] = mpvFull.cpu + mpvFull.xcpu;
        state.counters["mpv_1920x1080_cpu_s"] = mpvZoom.cpu + mpvZoom.xcpu;
        // The 0.001 floor keeps the ratio finite when mpv reports no CPU.
        state.counters["ratio_full_screen"] = full / std::max(0.001, mpvFull.cpu + mpvFull.xcpu);
        state.counters["ratio_zoom_200"] = zoom / std::max(0.001, mpvZoom.cpu + mpvZoom.xcpu);
    }
}
BENCHMARK(BM_ViewModesAgainstMpv)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // A screen of the wanted size with a window manager, whatever display is set.
    const pid_t x = StartXvfb(150, "1920x1080x24");
    g_xserver = x;
    const pid_t wm = fork();
    if (wm == 0) {
        execlp("openbox", "openbox", nullptr);
        _exit(127);
    }
    // Gives openbox half a second to start before Qt connects.
    usleep(500000);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt sees only the program name; the benchmark's own flags are left for benchmark::Initialize.
    int qargc = 1;
    QApplication app(qargc, argv);
    // QApplication takes the locale from the environment; numbers go back to the C format so
    // decimals print with a point.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window manager is stopped before the X server, each waited for so neither is left
    // behind.
    for (const pid_t p : {wm, x}) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
    }
    return 0;
}
