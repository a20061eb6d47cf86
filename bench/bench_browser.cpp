// The browser's list work at 10,000 channels, offscreen: the whole finish
// step of a refresh (fills, sorts, after-sort steps, notifications), a click
// sort by a text column once its collation keys exist, start-up to the
// first paint of the list, and the resident memory with the lists filled;
// and one repaint and one tip of a list whose texts are 1 MB each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>

#include <unistd.h>
#include <fstream>
#include <memory>

#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkNet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A program folder with the real icons and templates and no settings file.
class ProgramDir {
public:
    ProgramDir() {
        for (const QString& sub : {u"icons"_s, u"templates"_s}) {
            QDir().mkpath(dir_.filePath(sub));
            const QDir from(QStringLiteral(ZELK_SOURCE_DIR "/") + sub);
            for (const QString& f : from.entryList(QDir::Files))
                QFile::copy(from.filePath(f), dir_.filePath(sub + u'/' + f));
        }
    }
    QString Program() const { return dir_.filePath(u"zelk2"_s); }

private:
    QTemporaryDir dir_;
};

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
        const int k = (i * 7919 + seed) % 10007;
        c->Name = QString::fromUtf16(kWords[k % 8]) + u' ' + QString::number(k);
        c->Hash = QString::number(k + seed * 100000, 16).rightJustified(32, u'0');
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

long ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_NetFinished(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddChannels(main->Net().ChList, 10000, 1);
    AddChannels(main->Net().ChListLog, 2000, 2);
    main->NetFinished();  // the first sort and style
    for (auto _ : state) {
        main->NetFinished();
        main->NotifyMgr().Queue.Clear();
    }
    state.counters["rows"] = main->ListViewNow->Model().rowCount();
    state.counters["resident_KiB"] = static_cast<double>(ResidentKiB());
}
BENCHMARK(BM_NetFinished)->Unit(benchmark::kMillisecond);

void BM_ClickSortByName(benchmark::State& state) {
    ProgramDir dir;
    auto main = MakeMain(dir);
    AddChannels(main->Net().ChList, 10000, 1);
    main->NetFinished();
    const int name = main->FindColumn(*main->ListViewNow, u"チャンネル名"_s);
    main->ListViewColumnClick(name);  // builds the collation keys of this fill
    for (auto _ : state)
        main->ListViewColumnClick(name);
}
BENCHMARK(BM_ClickSortByName)->Unit(benchmark::kMillisecond);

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
