// The web view: BM_CreateView is the first view of the process (the engine
// starts with it) up to its first loadFinished, with the resident memory it
// added; BM_BuildPage builds the page from the default templates
// for N channels (items are channels; the per-item time should stay flat
// from 1,000 to 10,000). BM_LoadPage hands the page to the view in each
// delivery as the program does on a rebuild (stream: from memory under the
// program's scheme; temp_file: written to temp.html and loaded from there)
// and, in the same rounds, loads that temp.html in a bare QWebEngineView:
// the medians of three rounds in ms, and each delivery's over the bare one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

#include "browser/uzelkYpLike.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommon.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class Fixture {
public:
    explicit Fixture(int channels) {
        QDir(dir.path()).mkpath(u"templates"_s);
        const QDir source(QStringLiteral(ZELK_TEMPLATES_DIR));
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), dir.filePath(u"templates/"_s + name));
        TzelkCommonServices services;
        services.ProgramFile = dir.filePath(u"zelk2"_s);
        common = std::make_unique<TzelkCommon>(services);
        setting = std::make_unique<TzelkSetting>(dir.filePath(u"zelk2.ini"_s),
                                                 [] { return TzelkFont{}; });
        common->SetSetting(setting.get());
        (void)common->InitColumns();
        for (int i = 0; i < channels; ++i) {
            auto c = std::make_unique<TzelkChItem>();
            c->Name = u"チャンネル %1 &amp; 配信"_s.arg(i);
            c->Hash = u"%1"_s.arg(i, 32, 16, QChar(u'0')).toUpper();
            c->Genre = u"ゲーム"_s;
            c->Description = u"説明文 %1"_s.arg(i);
            c->Listeners = i % 50;
            c->Relays = i % 7;
            c->Bitrate = 500;
            c->ChType = u"FLV"_s;
            c->ContactURL = u"http://example.org/%1"_s.arg(i);
            c->StreamURL = u"http://localhost:7144/pls/"_s + c->Hash + u"?tip=127.0.0.1:7144"_s;
            c->Playing = u"曲名 - 歌手"_s;
            c->Comment = u"コメント"_s;
            c->Rank = static_cast<TzelkRank>(i % 5);
            rows << c.get();
            list.Add(std::move(c));
        }
    }
    QString build() {
        TzelkLiteFilter filter(TzelkLiteMode{});
        return BuildYpLikePage(*common, list, rows, filter);
    }

    QTemporaryDir dir;
    std::unique_ptr<TzelkCommon> common;
    std::unique_ptr<TzelkSetting> setting;
    TzelkChList list;
    QList<TzelkChItem*> rows;
};

double ResidentKb() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

// Until the view's next loadFinished, in ms.
double LoadMs(QWebEngineView& view, const std::function<void()>& load) {
    bool done = false;
    const QMetaObject::Connection c = QObject::connect(
        view.page(), &QWebEnginePage::loadFinished, [&done] { done = true; });
    QElapsedTimer t;
    t.start();
    load();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(c);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_CreateView(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        const double before = ResidentKb();
        auto view = std::make_unique<TzelkYpLikeView>(dir.path());
        view->show();
        LoadMs(*view, [&] { view->LoadFromStream(u"<html><body>zelk</body></html>"_s); });
        state.counters["resident_kb_added"] = ResidentKb() - before;
    }
}
// Only the first view pays for the engine's start.
BENCHMARK(BM_CreateView)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildPage(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString page = f.build();
        bytes = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["page_chars"] = double(bytes);
}
BENCHMARK(BM_BuildPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadPage(benchmark::State& state) {
    constexpr int kRounds = 3;
    Fixture f(static_cast<int>(state.range(0)));
    const QString page = f.build();
    const QString file = f.dir.filePath(u"templates/temp.html"_s);
    const QString templates = f.dir.filePath(u"templates"_s);
    TzelkYpLikeView stream(f.dir.path());
    TzelkYpLikeView temp(f.dir.path());
    // An engine with nothing of the program's: its own off-the-record
    // profile, as the view has, and no scheme, guard or script.
    QWebEngineProfile bareProfile;
    QWebEngineView bare;
    bare.setPage(new QWebEnginePage(&bareProfile, &bare));
    for (QWebEngineView* view : {static_cast<QWebEngineView*>(&stream),
                                 static_cast<QWebEngineView*>(&temp), &bare}) {
        view->resize(1000, 700);
        view->show();
    }
    const auto loadStream = [&] { stream.LoadFromStream(page, templates); };
    const auto loadTemp = [&] {
        (void)TzelkYpLikeView::WriteTempFile(file, page);
        temp.NavigateFile(file);
    };
    const auto loadBare = [&] { bare.load(QUrl::fromLocalFile(file)); };
    // The first load of each view is no rebuild: the program's are reloads.
    LoadMs(temp, loadTemp);
    LoadMs(stream, loadStream);
    LoadMs(bare, loadBare);
    std::vector<double> streamMs, tempMs, bareMs;
    for (auto _ : state) {
        // Taken in turns, so that the machine's load weighs on all three alike.
        for (int round = 0; round < kRounds; ++round) {
            bareMs.push_back(LoadMs(bare, loadBare));
            streamMs.push_back(LoadMs(stream, loadStream));
            tempMs.push_back(LoadMs(temp, loadTemp));
        }
    }
    state.counters["bare_ms"] = Median(bareMs);
    state.counters["stream_ms"] = Median(streamMs);
    state.counters["temp_file_ms"] = Median(tempMs);
    state.counters["stream_ratio"] = Median(streamMs) / Median(bareMs);
    state.counters["temp_file_ratio"] = Median(tempMs) / Median(bareMs);
    state.counters["page_bytes"] = double(page.toUtf8().size());
}
BENCHMARK(BM_LoadPage)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
