// A directory index through the refresh's hot path: decoding, line split,
// parse with the type and bitrate filter, and 20 favourite rules on every
// channel. Items are index lines; compare the per-line figures across sizes.
// The floor is a memchr scan of the same bytes for "<>" and line breaks;
// "x_floor" is each figure as a multiple of the floor measured in this run.
#include <benchmark/benchmark.h>

#include <QStringList>

#include <sys/resource.h>
#include <time.h>

#include <cstring>
#include <random>

#include "bench/BenchIndexData.h"
#include "core/uzelkCommon.h"
#include "core/uzelkNet.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using bench::kPtn2ch;
using bench::MakeIndex;
using bench::MakeRules;

double ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Separators and line breaks of the body: the least any parser must do.
size_t ScanFloor(const QByteArray& body) {
    const char* p = body.constData();
    const char* end = p + body.size();
    size_t found = 0;
    for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '<', end - at)));) {
        if (++at < end && *at == '>') ++found;
    }
    for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
        ++found;
    return found;
}

// The floor's CPU time per line for this body, over about a tenth of a second.
double FloorNsPerLine(const QByteArray& body, int lines) {
    int rounds = 0;
    const double start = ThreadCpuNs();
    double now = start;
    while (now - start < 1e8 || rounds < 3) {
        benchmark::DoNotOptimize(ScanFloor(body));
        ++rounds;
        now = ThreadCpuNs();
    }
    return (now - start) / rounds / lines;
}

// Runs the loop and sets the figure per line beside the floor's. The floor
// is measured before and after the loop and the two averaged, so that a
// change of load on a shared machine moves both alike.
template <typename Step>
void TimedAgainstFloor(benchmark::State& state, const QByteArray& body, int lines, Step step) {
    const double floorBefore = FloorNsPerLine(body, lines);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const double start = ThreadCpuNs();
    for (auto _ : state)
        step();
    const double perLine =
        (ThreadCpuNs() - start) / static_cast<double>(state.iterations()) / lines;
    getrusage(RUSAGE_THREAD, &after);
    const double floor = (floorBefore + FloorNsPerLine(body, lines)) / 2;
    state.counters["faults_per_line"] = static_cast<double>(after.ru_minflt - before.ru_minflt) /
                                        static_cast<double>(state.iterations()) / lines;
    state.counters["ns_per_line"] = perLine;
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = perLine / floor;
}

// One directory with its index body, the rules and the worker's matcher.
struct Directory {
    TzelkYpItem yp;
    TzelkFavoriteList rules;
    VBRegExp matcher;
    QByteArray body;
    QString text;
    int lines;
    std::unique_ptr<TzelkFavoritePlan> plan;

    explicit Directory(int n) : body(MakeIndex(n)), lines(n) {
        yp.Url = u"http://yp.example/"_s;
        yp.ChType = u"wmv|flv|raw"_s;
        yp.Bitrate = u"0,*"_s;
        MakeRules(rules);
    }
    // As the engine runs it: the previous list is set aside, the new one
    // parsed, then the previous one freed (its cost counts).
    void Parse() {
        TzelkChList previous;
        previous.MoveFrom(yp.ChList);
        // The text's storage is kept from parse to parse, as the engine keeps it.
        TzelkNet::DecodeIndexText(yp, body, text);
        const QString error = TzelkNet::ParseIndexTxt(yp, text, matcher, 1.0);
        benchmark::DoNotOptimize(error);
        previous.Clear();
    }
    // As the engine applies them: the rules made ready once, the plan kept
    // while the rules stay the same.
    void Apply() {
        if (!plan || !plan->MadeFrom(rules)) plan = std::make_unique<TzelkFavoritePlan>(rules);
        for (TzelkChItem* ch : yp.ChList.Items())
            ch->ApplyFavorites(*plan, matcher, kPtn2ch);
    }
    void Report(benchmark::State& state) const {
        state.SetItemsProcessed(state.iterations() * lines);
        state.SetComplexityN(lines);
        state.counters["kept"] = yp.ChList.GetCount();
        // Stays at the number of distinct patterns while the cache holds.
        state.counters["compiled"] = static_cast<double>(matcher.CompileCount());
    }
};

void BM_ScanFloor(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QByteArray body = MakeIndex(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanFloor(body));
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetComplexityN(lines);
}

void BM_Parse(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    // Steady state, as every refresh from the third on: there is a
    // previous list to free, and the memory of two lists has been in use.
    d.Parse();
    d.Parse();
    TimedAgainstFloor(state, d.body, d.lines, [&] { d.Parse(); });
    d.Report(state);
    state.SetBytesProcessed(state.iterations() * d.body.size());
}

void BM_ApplyFavorites(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    d.Parse();
    TimedAgainstFloor(state, d.body, d.lines, [&] { d.Apply(); });
    d.Report(state);
}

// The whole step of one directory, as the fetch worker runs it.
void BM_ParseFilterApply(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    TimedAgainstFloor(state, d.body, d.lines, [&] {
        d.Parse();
        d.Apply();
    });
    d.Report(state);
}

}  // namespace

BENCHMARK(BM_ScanFloor)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Parse)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ApplyFavorites)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseFilterApply)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
