// One whole refresh: 10 enabled directories served by a loopback server,
// 20 favourite rules, a local relay reporting 50 channels. BM_RefreshRun is
// the whole run, its three steps on the benchmark thread (so its CPU time is
// the run's), BM_RefreshFinish the finish step on the main thread alone. Items are channels of all
// directories; compare the per-item figures across sizes.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchIndexData.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kDirectories = 10;
constexpr int kRelayed = 50;

class Fixture {
public:
    explicit Fixture(int channelsPerDirectory)
        : setting(dir.filePath(u"zelk2.ini"_s), [] {
              return TzelkFont{u"Sans"_s, 9};
          }) {
        for (int d = 0; d < kDirectories; ++d)
            bodies.push_back(bench::MakeIndex(channelsPerDirectory, 100 + d).toStdString());
        relayXml = MakeRelayAnswer(bodies[0]);
        server.Get(R"(/yp(\d+)/index\.txt)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       res.set_content(bodies[std::stoul(req.matches[1])], "text/plain");
                   });
        server.Get("/admin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(relayXml, "text/xml");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);

        setting.Load();
        for (int d = 0; d < kDirectories; ++d) {
            auto yp = std::make_unique<TzelkYpItem>();
            yp->Enabled = true;
            yp->Title = u"YP %1"_s.arg(d);
            yp->Url = base + u"/yp%1/"_s.arg(d);
            yp->ChType = u"wmv|flv|raw"_s;
            yp->Bitrate = u"0,*"_s;
            setting.YpList.Add(std::move(yp));
        }
        bench::MakeRules(setting.FavoriteList);
        setting.Ptn2ch = bench::kPtn2ch;
        setting.LocalChInfo = true;
        setting.LocalChInfoAddr = base + u"/admin?cmd=viewxml"_s;
        net = std::make_unique<TzelkNet>(setting);
        net->Reload();
        net->SetManual(true);
        Run();  // the previous lists are loaded from now on, as in daily use
    }
    ~Fixture() {
        net.reset();
        server.stop();
        thread.join();
    }

    // The whole run: begin and finish on this thread, the body too.
    void Run() {
        Begin();
        net->JvThreadFinish();
    }
    void Begin() {
        net->JvThreadBegin();
        net->JvThreadExecute(stop);
    }
    void Finish() { net->JvThreadFinish(); }
    int Channels() const {
        int n = 0;
        for (const TzelkYpItem* yp : setting.YpList.Items())
            n += yp->ChList.GetCount();
        return n;
    }

private:
    static std::string MakeRelayAnswer(const std::string& index) {
        TzelkYpItem yp;
        VBRegExp re;
        (void)TzelkNet::ParseIndexTxt(yp, QString::fromStdString(index), re, 1.0);
        std::string xml = "<peercast><channels_relayed total=\"50\">";
        for (int i = 0; i < kRelayed && i < yp.ChList.GetCount(); ++i) {
            const char* status = i % 3 == 0 ? "RECEIVE" : i % 3 == 1 ? "IDLE" : "CONNECT";
            xml += "<channel id=\"" + yp.ChList.GetItem(i)->Hash.toStdString() +
                   "\" name=\"x\"><relay listeners=\"" + std::to_string(i % 4) +
                   "\" relays=\"1\" status=\"" + status + "\"/><host ip=\"10.0.0.1\"/></channel>";
        }
        return xml + "</channels_relayed></peercast>";
    }

    QTemporaryDir dir;
    TzelkSetting setting;
    std::vector<std::string> bodies;
    std::string relayXml;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stop{false};
    std::unique_ptr<TzelkNet> net;
};

void Report(benchmark::State& state, const Fixture& f) {
    state.SetItemsProcessed(state.iterations() * f.Channels());
    state.SetComplexityN(f.Channels());
    state.counters["channels"] = f.Channels();
}

void BM_RefreshRun(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
        f.Run();
    Report(state, f);
}

void BM_RefreshFinish(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.Begin();
        state.ResumeTiming();
        f.Finish();
    }
    Report(state, f);
}

}  // namespace

BENCHMARK(BM_RefreshRun)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// Each timed finish needs a whole untimed run first: a fixed count.
BENCHMARK(BM_RefreshFinish)
    ->Iterations(20)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
