// A directory index through the refresh's hot path: decoding, line split,
// parse with the type and bitrate filter, and 20 favourite rules on every
// channel. Items are index lines; compare the per-line figures across sizes.
#include <benchmark/benchmark.h>

#include <QStringList>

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

// One directory with its index body, the rules and the worker's matcher.
struct Directory {
    TzelkYpItem yp;
    TzelkFavoriteList rules;
    VBRegExp matcher;
    QByteArray body;
    int lines;

    explicit Directory(int n) : body(MakeIndex(n)), lines(n) {
        yp.Url = u"http://yp.example/"_s;
        yp.ChType = u"wmv|flv|raw"_s;
        yp.Bitrate = u"0,*"_s;
        MakeRules(rules);
    }
    void Parse() {
        yp.ChList.Clear();
        const QString error =
            TzelkNet::ParseIndexTxt(yp, TzelkNet::DecodeIndexText(yp, body), matcher, 1.0);
        benchmark::DoNotOptimize(error);
    }
    void Apply() {
        for (TzelkChItem* ch : yp.ChList.Items())
            ch->ApplyFavorites(rules, matcher, kPtn2ch);
    }
    void Report(benchmark::State& state) const {
        state.SetItemsProcessed(state.iterations() * lines);
        state.SetComplexityN(lines);
        state.counters["kept"] = yp.ChList.GetCount();
        // Stays at the number of distinct patterns while the cache holds.
        state.counters["compiled"] = static_cast<double>(matcher.CompileCount());
    }
};

void BM_Parse(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    for (auto _ : state)
        d.Parse();
    d.Report(state);
    state.SetBytesProcessed(state.iterations() * d.body.size());
}

void BM_ApplyFavorites(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    d.Parse();
    for (auto _ : state)
        d.Apply();
    d.Report(state);
}

// The whole step of one directory, as the fetch worker runs it.
void BM_ParseFilterApply(benchmark::State& state) {
    Directory d(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        d.Parse();
        d.Apply();
    }
    d.Report(state);
}

}  // namespace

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
