// The browser's private memory over many refreshes of a churning directory:
// the main window (offscreen, shown) refreshes one directory served on
// 127.0.0.1 through the real path (the fetch worker, the merge and the fill
// of both lists on the main thread). At every fetch after the first 5 % of
// the channels end and as many begin (Japanese texts, one channel in 40 with
// long ones); the engine's clock moves a minute a refresh, so the log of
// ended channels fills its one-hour window after 60 refreshes.
//
// Prints, per refresh, the private dirty memory of the process (smaps_rollup),
// the heap the program holds in blocks, the heap the allocator keeps, and
// the refresh's wall time for a look (nothing is checked). Without arguments it
// runs two processes of its own: 20,000 channels for 12 refreshes and 2,000
// channels for 80.
//   bench_refresh_memory [--channels N] [--refreshes N] [--hold-log]
// --hold-log keeps ended channels in the log for the whole run (no expiry).
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchProgramDir.h"
#include "browser/uzelkMain.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"

extern char** environ;

using namespace Qt::Literals::StringLiterals;

namespace {

// A directory whose channels come and go, served as index.txt.
class ChurningDirectory {
public:
    explicit ChurningDirectory(int channels) : rng_(7) {
        for (int i = 0; i < channels; ++i)
            channels_.push_back(makeChannel());
        render();
    }

    // A twentieth of the channels end, as many new ones begin, and the
    // listener counts move (so lines change places).
    void Advance() {
        const size_t churn = std::max<size_t>(1, channels_.size() / 20);
        for (size_t k = 0; k < churn; ++k)
            channels_[rng_() % channels_.size()] = makeChannel();
        for (Channel& c : channels_)
            c.listeners = std::max(0, c.listeners + int(rng_() % 11) - 5);
        std::stable_sort(channels_.begin(), channels_.end(),
                         [](const Channel& a, const Channel& b) { return a.listeners > b.listeners; });
        render();
    }

    const std::string& Body() const { return body_; }

private:
    struct Channel {
        int serial = 0;
        int listeners = 0;
        unsigned r = 0;
    };

    Channel makeChannel() { return {next_++, int(rng_() % 400), static_cast<unsigned>(rng_())}; }

    static QString Repeat(const QString& unit, int times) {
        QString s;
        for (int i = 0; i < times; ++i)
            s += unit;
        return s;
    }

    void render() {
        static const QStringList kNames = {u"【初見歓迎】ゲーム実況"_s, u"まったり雑談配信"_s,
                                           u"歌枠&amp;お絵かき"_s,      u"深夜のラジオ"_s,
                                           u"ＦＰＳ練習"_s,             u"作業用BGM"_s};
        static const QStringList kGenres = {u"ゲーム"_s, u"雑談"_s, u"音楽"_s, u""_s};
        static const QString kLong = Repeat(u"長い説明文 &amp; ネタバレ注意 "_s, 120);
        QString text;
        for (const Channel& c : channels_) {
            const unsigned r = c.r;
            // One channel in 40 has long texts (a description of some 2,000
            // characters and a long comment).
            const bool longFields = c.serial % 40 == 0;
            const QStringList f = {
                kNames[r % kNames.size()] + u' ' + QString::number(c.serial),
                u"%1"_s.arg(c.serial, 32, 16, QChar(u'0')).toUpper(),
                u"203.0.113.%1:7144"_s.arg(r % 250),
                u"http://jbbs.example/bbs/read.cgi/game/%1/"_s.arg(r % 100000),
                kGenres[(r >> 3) % kGenres.size()],
                longFields ? kLong : u"今日は&quot;%1&quot;をやります"_s.arg(kNames[(r >> 5) % 6]),
                QString::number(c.listeners),
                QString::number(r % 50),
                QString::number(300 + (r % 8) * 200),
                (r & 16) ? u"FLV"_s : u"WMV"_s,
                u"曲名 %1"_s.arg(r % 97),
                u""_s,
                (r & 1) ? u"アーティスト"_s : u""_s,
                u""_s,
                u"%E3%83%86%E3%82%B9%E3%83%88"_s,
                u"%1:%2"_s.arg(r % 12).arg(r % 60, 2, 10, QChar(u'0')),
                u"click"_s,
                longFields ? kLong.left(600) : ((r & 2) ? u"初見さん歓迎"_s : u""_s),
                (r & 4) ? u"1"_s : u"0"_s,
            };
            text += f.join(u"<>"_s);
            text += u"\r\n"_s;
        }
        body_ = text.toStdString();
    }

    std::mt19937 rng_;
    int next_ = 1;
    std::vector<Channel> channels_;
    std::string body_;
};

// The directory's server in a process of its own, so its memory is not
// counted: each fetch after the first finds the directory advanced once.
class ServerProcess {
public:
    explicit ServerProcess(int channels) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            Serve(channels, fds[1]);
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], &port_, sizeof port_) != sizeof port_) std::abort();
        close(fds[0]);
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    QString Url() const { return u"http://127.0.0.1:%1/yp/"_s.arg(port_); }

private:
    static void Serve(int channels, int portPipe) {
        ChurningDirectory directory(channels);
        bool served = false;
        httplib::Server server;
        server.new_task_queue = [] { return new httplib::ThreadPool(1); };
        server.Get("/yp/index.txt", [&](const httplib::Request&, httplib::Response& res) {
            if (served) directory.Advance();
            served = true;
            res.set_content(directory.Body(), "text/plain; charset=utf-8");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        if (write(portPipe, &port, sizeof port) != sizeof port) _exit(1);
        close(portPipe);
        server.listen_after_bind();
    }

    pid_t pid_ = 0;
    int port_ = 0;
};

using bench::ProgramDir;

struct Memory {
    double privateMB = 0;  // what the process has written of its own
    double inUseMB = 0;    // the heap's blocks that are allocated
    double keptMB = 0;     // the heap the allocator holds, in use or not
};

Memory Measure() {
    Memory m;
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    long kb = 0;
    while (rollup >> key) {
        // Clean private pages are the program's own code read from disk.
        if (key == "Private_Dirty:") {
            rollup >> kb;
            m.privateMB += kb / 1024.0;
        }
    }
    const struct mallinfo2 info = mallinfo2();
    m.inUseMB = double(info.uordblks + info.hblkhd) / (1 << 20);
    m.keptMB = double(info.arena + info.hblkhd) / (1 << 20);
    return m;
}

int RunOne(const ServerProcess& server, int channels, int refreshes, bool holdLog) {
    ProgramDir dir;
    TDateTime now = 46000.5;
    TzelkMainOptions o;
    o.ProgramFile = dir.Program();
    o.NotifyDevices = [](TzelkMain&) { return TzelkNotifyDevices{}; };
    o.ShowError = [](const QString&) {};
    o.Clock = [&now] { return now; };
    auto main = std::make_unique<TzelkMain>(std::move(o));
    main->TimerInitialize.stop();
    TzelkSetting& setting = main->Setting();
    if (holdLog) setting.LogRangeHour = 0;
    auto yp = std::make_unique<TzelkYpItem>();
    yp->Enabled = true;
    yp->Title = u"YP"_s;
    yp->Url = server.Url();
    yp->ChType = u"wmv|flv|raw"_s;
    yp->Bitrate = u"0,*"_s;
    yp->Utf2Sjis = true;
    setting.YpList.Add(std::move(yp));
    main->resize(1280, 800);
    main->show();
    QCoreApplication::processEvents();

    std::printf("%d channels, 5 %% churn, %d refreshes, log window %s\n", channels, refreshes,
                holdLog ? "unlimited" : "1 hour");
    std::printf("%8s %8s %8s %12s %12s %12s %8s\n", "refresh", "listed", "log", "p_dirty_MB",
                "heap_use_MB", "heap_kept_MB", "ms");
    std::vector<Memory> figures;
    for (int r = 1; r <= refreshes; ++r) {
        now += kOneMinute;
        main->Net().SetManual(true);
        QElapsedTimer took;
        took.start();
        main->StartRefresh();
        while (main->Common().Refreshing)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 ms = took.elapsed();
        main->TimerRefresh.stop();
        // The notices would have been shown during the minute.
        main->NotifyMgr().Queue.Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const Memory m = Measure();
        figures.push_back(m);
        std::printf("%8d %8d %8d %12.1f %12.1f %12.1f %8lld\n", r, main->Net().ChList.GetCount(),
                    main->Net().ChListLog.GetCount(), m.privateMB, m.inUseMB, m.keptMB,
                    static_cast<long long>(ms));
        std::fflush(stdout);
    }
    if (refreshes >= 10) {
        const auto per = [&](double Memory::*field) {
            return (figures[9].*field - figures[2].*field) / 7;
        };
        std::printf("growth a refresh, 3rd to 10th: private %.1f MB, heap in use %.1f MB\n",
                    per(&Memory::privateMB), per(&Memory::inUseMB));
    }
    std::printf("private after %d refreshes: %.1f MB (heap in use %.1f MB)\n\n", refreshes,
                figures.back().privateMB, figures.back().inUseMB);
    return 0;
}

int RunChild(const char* self, int channels, int refreshes) {
    const std::string c = std::to_string(channels), r = std::to_string(refreshes);
    const char* argv[] = {self, "--channels", c.c_str(), "--refreshes", r.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0)
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int channels = 0, refreshes = 12;
    bool holdLog = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--channels") && i + 1 < argc)
            channels = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--refreshes") && i + 1 < argc)
            refreshes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--hold-log"))
            holdLog = true;
    }
    if (channels <= 0) {
        std::fflush(stdout);
        const int a = RunChild(argv[0], 20000, 12);
        const int b = RunChild(argv[0], 2000, 80);
        return a || b;
    }
    ServerProcess server(channels);  // forked before any thread starts
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunOne(server, channels, std::max(1, refreshes), holdLog);
}
