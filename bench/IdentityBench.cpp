// Identities at full capacity: building them and searching them.
#include "IdentityData.h"
#include "identities/Identities.h"
#include "identities/IdentitySearch.h"

#include <benchmark/benchmark.h>

#include <limits>

namespace tovra::bench {
namespace {

const DataStore& FullStore() {
    static const DataStore store = [] {
        DataStore s;
        FillFullTables(s);
        return s;
    }();
    return store;
}

const Identities& FullIdentities() {
    static const Identities identities = Identities::Build(FullStore());
    return identities;
}

void BM_BuildIdentities(benchmark::State& state) {
    const DataStore& store = FullStore();
    for (auto _ : state) {
        Identities identities = Identities::Build(store);
        benchmark::DoNotOptimize(identities.IdentityCount());
    }
    const Identities& built = FullIdentities();
    state.counters["addresses"] = built.AddressCount();
    state.counters["names"] = built.NameCount();
    state.counters["identities"] = built.IdentityCount();
}
// The build runs on two threads: the wall time is what counts.
BENCHMARK(BM_BuildIdentities)->Unit(benchmark::kMillisecond)->UseRealTime();

// Smaller tables, around the size from which the build takes a second thread, built
// as it chooses (0) and on one thread (1).
void BM_BuildSmallIdentities(benchmark::State& state) {
    DataStore store;
    FillTables(store, static_cast<int>(state.range(0)));
    Identities::SetTwoThreadsFrom(state.range(1) == 0 ? 0
                                                      : std::numeric_limits<std::size_t>::max());
    for (auto _ : state) {
        Identities identities = Identities::Build(store);
        benchmark::DoNotOptimize(identities.IdentityCount());
    }
    Identities::SetTwoThreadsFrom(0);
}
BENCHMARK(BM_BuildSmallIdentities)
    ->ArgsProduct({{500, 2000, 4096, 8000, 16000, 35000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void Search(benchmark::State& state, const char* query) {
    const Identities& identities = FullIdentities();
    std::size_t found = 0;
    for (auto _ : state) {
        const SearchResult result = SearchIdentities(identities, query);
        found = result.Identities.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(Search, OneName, "name1234_7xx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, Substring, "e1234")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, Wildcards, "alt*12?_?c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, CommonName, "player1")->Unit(benchmark::kMillisecond);
// No literal to look for first: every name is matched by the pattern.
BENCHMARK_CAPTURE(Search, OnlyWildcards, "?*?")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, Address, "10.0.7.12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, AddressPrefix, "10.0.")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tovra::bench

BENCHMARK_MAIN();
