// The player's cost against the engine's own player on the same stream and
// window size: CPU of the player plus the X server, dropped frames, time to
// the first frame, peak memory and memory after repeated open/stop cycles;
// the encode time of a 720p snapshot as JPEG and as PNG.
// Runs on the display in DISPLAY, else on an Xvfb of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <clocale>
#include <csignal>

#include "player/WindowsMediaPlayerEx.h"
#include "tests/player/support/FakeRelay.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWidth = 640, kHeight = 360;
pid_t g_xserver = 0;

double ProcessCpuSeconds(pid_t pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double StatusMiB(const char* key) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}

pid_t XServerPid() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.indexOf(':');
    QFile lock(u"/tmp/.X%1-lock"_s.arg(QString::fromLatin1(display.mid(colon + 1).split('.')[0])));
    if (!lock.open(QIODevice::ReadOnly)) return 0;
    return pid_t(lock.readAll().trimmed().toInt());
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct ChildRun {
    double cpu = 0, xcpu = 0, wallMs = 0;
};

// Runs the engine's own player; CPU from its rusage, the X server's from /proc.
ChildRun RunMpv(const QStringList& args) {
    ChildRun r;
    const double x0 = ProcessCpuSeconds(g_xserver);
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<QByteArray> store{"mpv"};
        for (const QString& a : args)
            store.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (auto& s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp("mpv", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    r.wallMs = double(t.elapsed());
    r.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.xcpu = ProcessCpuSeconds(g_xserver) - x0;
    return r;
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
        PumpUntil([&] { return player->playState() == wmppsPlaying; }, 20000);
        const double firstMs = double(first.elapsed());
        const double c0 = SelfCpuSeconds(), x0 = ProcessCpuSeconds(g_xserver);
        Pump(seconds * 1000);
        const double ours = SelfCpuSeconds() - c0 + ProcessCpuSeconds(g_xserver) - x0;
        const double dropped = player->EngineProperty(u"frame-drop-count"_s).toDouble() +
                               player->EngineProperty(u"decoder-frame-drop-count"_s).toDouble();
        const double peak = StatusMiB("VmHWM:");
        for (int i = 0; i < 20; ++i) {
            player->SetURL(url);
            PumpUntil([&] { return player->playState() == wmppsPlaying; }, 20000);
            player->controls().stop();
            Pump(50);
        }
        const double afterCycles = StatusMiB("VmRSS:");
        delete player;

        const QStringList common{u"--no-config"_s, u"--really-quiet"_s,           u"--ao=null"_s,
                                 geometry,         u"--length=%1"_s.arg(seconds), url};
        // EGL: the GLX probe fails on Xvfb.
        const ChildRun gpu = RunMpv(QStringList{u"--vo=gpu"_s, u"--gpu-context=x11egl"_s} + common);
        const ChildRun null = RunMpv(QStringList{u"--vo=null"_s} + common);
        const ChildRun once =
            RunMpv({u"--no-config"_s, u"--really-quiet"_s, u"--ao=null"_s, u"--vo=gpu"_s,
                    u"--gpu-context=x11egl"_s, geometry, u"--frames=1"_s, url});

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

}  // namespace

int main(int argc, char** argv) {
    pid_t own = 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        int n = 120;
        while (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)))
            ++n;
        own = fork();
        if (own == 0) {
            const QByteArray d = ":" + QByteArray::number(n);
            execlp("Xvfb", "Xvfb", d.constData(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", nullptr);
            _exit(127);
        }
        qputenv("DISPLAY", ":" + QByteArray::number(n));
        for (int i = 0; i < 50 && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); ++i)
            usleep(100000);
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qargc = 1;
    QApplication app(qargc, argv);
    std::setlocale(LC_NUMERIC, "C");
    g_xserver = XServerPid();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (own > 0) {
        kill(own, SIGTERM);
        waitpid(own, nullptr, 0);
    }
    return 0;
}
