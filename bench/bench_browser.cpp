// The browser's list work at 10,000 and 24,000 channels, offscreen: the
// whole finish step of a refresh (fills, sorts, after-sort steps,
// notifications), the first click sort by the channel name after a refresh
// and the later ones, start-up to the first paint of the list, and the
// resident memory with the lists filled. Each step prints its mean and its
// slowest call (main-thread CPU time and wall time): the window must never
// freeze for a frame. And one repaint and one tip of a list whose texts are
// 1 MB each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QToolTip>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "bench/BenchProgramDir.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkNet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using bench::ProgramDir;

std::unique_ptr<TzelkMain> MakeMain(const ProgramDir& dir) {
    TzelkMainOptions o;
    o.ProgramFile = dir.Program();
    o.NotifyDevices = [](TzelkMain&) { return TzelkNotifyDevices{}; };
    o.ShowError = [](const QString&) {};
    auto main = std::make_unique<TzelkMain>(std::move(o));
    main->TimerInitialize.stop();
    return main;
}

void AddChannels(TzelkChList& list, int count, int seed) {
    static const char16_t* const kWords[] = {u"ゲーム", u"雑談", u"音楽", u"アニメ",
                                             u"作業",   u"配信", u"実況", u"ラジオ"};
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<TzelkChItem>();
        const int k = (i * 7919 + seed) % 100003;  // distinct for every count used
        c->Name = QString::fromUtf16(kWords[k % 8]) + u' ' + QString::number(k);
        c->Hash = QString::number(k + seed * 1000000, 16).rightJustified(32, u'0');
        c->Genre = QString::fromUtf16(kWords[(k / 8) % 8]);
        c->Description = u"説明 &amp; テキスト "_s + QString::number(i);
        c->Listeners = k % 300;
        c->Relays = k % 30;
        c->Bitrate = 300 + k % 1500;
        c->BitrateText = QString::number(c->Bitrate) + u" kb/s"_s;
        c->ChType = k % 50 == 0 ? u"RAW"_s : (k % 3 ? u"FLV"_s : u"WMV"_s);
        c->Rank = static_cast<TzelkRank>(k % 6);
        c->TimeStamp = 46000 + k / 1440.0;
        c->ContactURL = u"http://example.com/"_s + QString::number(k);
        list.Add(std::move(c));
    }
}

// The slowest of the timed calls of one benchmark, CPU and wall time.
class SlowestCall {
public:
    void Start() {
        wall_.start();
        cpu_ = ThreadCpuNs();
    }
    void Stop() {
        slowestCpu_ = std::max(slowestCpu_, ThreadCpuNs() - cpu_);
        slowestWall_ = std::max(slowestWall_, wall_.nsecsElapsed());
    }
    void Report(benchmark::State& state) const {
        state.counters["slowest_cpu_ms"] = static_cast<double>(slowestCpu_) / 1e6;
        state.counters["slowest_ms"] = static_cast<double>(slowestWall_) / 1e6;
    }

private:
    static qint64 ThreadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    QElapsedTimer wall_;
    qint64 cpu_ = 0;
    qint64 slowestCpu_ = 0;
    qint64 slowestWall_ = 0;
};

// The now list's channels and a log a fifth of its size.
void AddRefresh(TzelkMain& main, int channels) {
    AddChannels(main.Net().ChList, channels, 1);
    AddChannels(main.Net().ChListLog, channels / 5, 2);
}

// The fetch worker's share of a refresh (sort keys, notification texts and
// batches), made untimed before each NetFinished as a run makes it off the
// main thread.
void PrepareOnWorker(TzelkMain& main) {
    main.Net().Prepared = main.PrepareRefresh()(main.Net().ChList, main.Net().ChListLog);
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_NetFinished(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddRefresh(*main, static_cast<int>(state.range(0)));
    PrepareOnWorker(*main);
    main->NetFinished();  // the first sort and style
    SlowestCall slowest;
    for (auto _ : state) {
        state.PauseTiming();
        main->NotifyMgr().Queue.Clear();
        PrepareOnWorker(*main);
        state.ResumeTiming();
        slowest.Start();
        main->NetFinished();
        slowest.Stop();
    }
    slowest.Report(state);
    state.counters["rows"] = main->ListViewNow->Model().rowCount();
    state.counters["resident_KiB"] = static_cast<double>(ResidentKiB());
}
BENCHMARK(BM_NetFinished)->Arg(10000)->Arg(24000)->Unit(benchmark::kMillisecond);

// Each refresh sorts by listeners, so the click needs the names' order anew.
void BM_FirstClickSortByNameAfterRefresh(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddRefresh(*main, static_cast<int>(state.range(0)));
    main->NetFinished();
    const int name = main->FindColumn(*main->ListViewNow, u"チャンネル名"_s);
    const int listeners = main->FindColumn(*main->ListViewNow, u"リスナー/リレー"_s);
    SlowestCall slowest;
    for (auto _ : state) {
        state.PauseTiming();
        main->ListViewColumnClick(listeners);
        PrepareOnWorker(*main);
        main->NetFinished();
        main->NotifyMgr().Queue.Clear();
        state.ResumeTiming();
        slowest.Start();
        main->ListViewColumnClick(name);
        slowest.Stop();
    }
    slowest.Report(state);
}
BENCHMARK(BM_FirstClickSortByNameAfterRefresh)
    ->Arg(10000)
    ->Arg(24000)
    ->Unit(benchmark::kMillisecond);

void BM_ClickSortByName(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddRefresh(*main, static_cast<int>(state.range(0)));
    main->NetFinished();
    const int name = main->FindColumn(*main->ListViewNow, u"チャンネル名"_s);
    main->ListViewColumnClick(name);  // the first click after the refresh
    SlowestCall slowest;
    for (auto _ : state) {
        slowest.Start();
        main->ListViewColumnClick(name);
        slowest.Stop();
    }
    slowest.Report(state);
}
BENCHMARK(BM_ClickSortByName)->Arg(10000)->Arg(24000)->Unit(benchmark::kMillisecond);

// The worker's share itself, for the length of a refresh.
void BM_RefreshWorkerShare(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddRefresh(*main, static_cast<int>(state.range(0)));
    main->NetFinished();
    for (auto _ : state)
        benchmark::DoNotOptimize(main->PrepareRefresh()(main->Net().ChList, main->Net().ChListLog));
}
BENCHMARK(BM_RefreshWorkerShare)->Arg(10000)->Arg(24000)->Unit(benchmark::kMillisecond);

void BM_StartUpToFirstPaint(benchmark::State& state) {
    ProgramDir dir;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto main = MakeMain(dir);
        bool painted = false;
        struct Filter : QObject {
            bool* painted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) *painted = true;
                return false;
            }
        } filter;
        filter.painted = &painted;
        main->ListViewNow->viewport()->installEventFilter(&filter);
        main->show();
        while (!painted)
            QCoreApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        main->ListViewNow->viewport()->removeEventFilter(&filter);
    }
}
BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A directory that sends 1 MB names, descriptions and comments: one repaint
// of the list on screen and one tip over a name, each on the main thread.
void AddHugeChannels(TzelkChList& list, int count, qsizetype size) {
    const QString unit = u"長い説明 &amp; <b>text</b> "_s;
    QString huge;
    while (huge.size() < size)
        huge += unit;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<TzelkChItem>();
        c->Name = QString::number(i) + huge;
        c->Description = huge + QString::number(i);
        c->Comment = huge;
        c->Genre = u"雑談"_s;
        c->Hash = QString::number(i + 1, 16).rightJustified(32, u'0');
        c->Listeners = i;
        c->ChType = u"FLV"_s;
        c->ContactURL = u"http://example.com/"_s + QString::number(i);
        list.Add(std::move(c));
    }
}

std::unique_ptr<TzelkMain> ShowHugeList(const ProgramDir& dir, qsizetype size) {
    auto main = MakeMain(dir);
    AddHugeChannels(main->Net().ChList, 40, size);
    main->NetFinished();
    main->show();
    QWidget* viewport = main->ListViewNow->viewport();
    viewport->repaint();  // the cells' texts are made once per fill
    QCoreApplication::processEvents();
    return main;
}

void BM_RepaintHugeFields(benchmark::State& state) {
    ProgramDir dir;
    auto main = ShowHugeList(dir, state.range(0));
    QWidget* viewport = main->ListViewNow->viewport();
    for (auto _ : state)
        viewport->repaint();
    state.counters["rows_shown"] =
        main->ListViewNow->rowAt(viewport->height() - 1) - main->ListViewNow->rowAt(0) + 1;
}
// The argument is the length of each text: 1 MB, and an ordinary one to compare.
BENCHMARK(BM_RepaintHugeFields)->Arg(1 << 20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_TipHugeFields(benchmark::State& state) {
    ProgramDir dir;
    auto main = ShowHugeList(dir, state.range(0));
    TzelkListView& view = *main->ListViewNow;
    const int name = main->FindColumn(view, u"チャンネル名"_s);
    int row = 0;
    for (auto _ : state) {
        const QPoint at = view.visualRect(view.Model().index(row, name)).center();
        QHelpEvent tip(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(view.viewport(), &tip);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        row = (row + 1) % 20;  // a new text each time
    }
    state.counters["tip_chars"] = QToolTip::text().size();
}
BENCHMARK(BM_TipHugeFields)->Arg(1 << 20)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
