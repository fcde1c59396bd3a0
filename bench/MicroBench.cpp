// Micro-benchmarks of the hot paths: the line readers over a file in the page cache,
// the marker search over a buffer, and each command's line handler on lines it ignores
// and on lines it takes. The input is a generated corpus (see corpus/Corpus.h).
#include "connections/OpenConnections.h"
#include "corpus/Corpus.h"
#include "detect/ParseLogLine.h"
#include "logs/LineReader.h"
#include "logs/MarkerSet.h"
#include "platform/FileServices.h"
#include "reports/ActorReport.h"
#include "reports/CheatPackageReport.h"
#include "reports/CorruptPackageReport.h"
#include "reports/KeybindReport.h"
#include "reports/PackageTable.h"
#include "reports/UnknownPackageReport.h"
#include "store/DataStore.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tovra;

// A quiet host: the benchmarks measure the core, not a window.
class NullHost final : public Host {
  public:
    // Every override discards its arguments, so handlers that report through the host spend no
    // time on output.
    void ShowMessage(std::string_view, std::string_view, Buttons) override {}
    // Any request for a file name is answered with no name, as if the user had cancelled.
    std::optional<std::string> AskFileName(const FileRequest&) override { return std::nullopt; }
    void Show(Shown, std::string_view) override {}
    void SetProgressRange(Progress, int, int) override {}
    void SetProgressStep(Progress, int) override {}
    void SetProgressPosition(Progress, int) override {}
    void StepProgress(Progress) override {}
};

// One 32 MiB corpus file, written once per process into a temporary directory.
struct Corpus {
    // The directory made by mkdtemp; the destructor removes it after unlinking the one file
    // inside.
    std::string dir;
    std::string path;
    // Holds the lines exactly as LineReader returned them, joined with nothing in between. Search
    // scans this buffer, and the size of this buffer is the byte count that every reader and
    // search benchmark reports.
    std::string bytes;
    // The same lines kept one by one, for Select and for the handler benchmarks.
    std::vector<std::string> lines;

    // Writes the single file and reads it back once through LineReader, so the in-memory copies
    // match what the readers see.
    Corpus() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
        // not a string literal.
        char pattern[] = "/tmp/tovra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        bench::CorpusOptions options;
        options.totalBytes = 32u << 20;
        options.files = 1;
        bench::WriteCorpus(dir, options);
        // With files set to 1, WriteCorpus writes only index 0, and its "Server-%05d.log" pattern
        // gives this name.
        path = dir + "/Server-00000.log";
        FileHandle file(::open(path.c_str(), O_RDONLY));
        LineReader reader(file.Get());
        std::string_view line;
        while (reader.Next(line)) {
            bytes.append(line);
            lines.emplace_back(line);
        }
    }
    // For the static in TheCorpus this runs at process exit. rmdir needs an empty directory, so
    // the file is unlinked first.
    ~Corpus() {
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }

    // The lines that hold marker, or (with holding false) those that do not.
    std::vector<std::string> Select(std::string_view marker, bool holding) const {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            // Comparing the found flag with holding lets one loop return either side of the split.
            if ((line.find(marker) != std::string::npos) == holding) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// The function-local static builds the corpus on first use. Each benchmark calls this before its
// timed loop, so the cost of writing the file never lands inside a measurement.
const Corpus& TheCorpus() {
    static const Corpus corpus;
    return corpus;
}

// These ten markers feed the marked reader, the marker searches and the per-path search.
// BM_ParseLogLine_Ignored keeps only the lines that MayHold rejects for the MarkerSet built from
// them.
const std::vector<std::string_view> kParseMarkers = {"#### - Player Name",
                                                     "#### - Player IP",
                                                     "#### - Method",
                                                     "#### - Misc        : Illegal Menu Mod is",
                                                     "#### - Action      :",
                                                     "[Cheat Keybind Info",
                                                     "[Cheat ",
                                                     "[Corrupt ",
                                                     "[Bad CRC]",
                                                     "Client IP "};

// Each iteration reopens the file so every pass starts at offset zero and uses default options.
// Summing the line sizes gives DoNotOptimize a value, so the loop is not optimized away.
void BM_LineReader(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        FileHandle file(::open(corpus.path.c_str(), O_RDONLY));
        LineReader reader(file.Get());
        std::string_view line;
        std::size_t count = 0;
        while (reader.Next(line)) {
            count += line.size();
        }
        benchmark::DoNotOptimize(count);
    }
    // The byte count per pass is the size of the stored corpus, the same figure the other readers
    // use, so their rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes.size()));
}
BENCHMARK(BM_LineReader)->UseRealTime();

// With markedOnly set, Next only returns lines that the marker set selects. The reader keeps a
// pointer to markers, so the set must outlive the loop; here it is the caller's temporary, which
// lasts until this function returns.
void MarkedReader(benchmark::State& state, const MarkerSet& markers) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        FileHandle file(::open(corpus.path.c_str(), O_RDONLY));
        LineReader::Options options;
        options.markers = &markers;
        options.markedOnly = true;
        options.readAhead = true;
        LineReader reader(file.Get(), std::move(options));
        std::string_view line;
        std::size_t count = 0;
        while (reader.Next(line)) {
            count += line.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes.size()));
}
void BM_MarkedLines_Parse(benchmark::State& state) {
    MarkedReader(state, MarkerSet(kParseMarkers));
}
void BM_MarkedLines_Unknown(benchmark::State& state) {
    MarkedReader(state, MarkerSet{"[Unknown Package Info]"});
}
BENCHMARK(BM_MarkedLines_Parse)->UseRealTime(); // two threads
BENCHMARK(BM_MarkedLines_Unknown)->UseRealTime();

// The search alone, over the corpus in memory.
void Search(benchmark::State& state, const MarkerSet& markers) {
    // Searches the stored buffer directly, so no file reads are timed, only FindLines.
    const std::string& bytes = TheCorpus().bytes;
    std::vector<MarkerSet::LineSpan> lines;
    for (auto _ : state) {
        // clear keeps the vector's capacity, so after the first pass the spans are stored without
        // reallocating.
        lines.clear();
        markers.FindLines(bytes.data(), bytes.data() + bytes.size(), lines);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_MarkerSearch_Parse(benchmark::State& state) {
    Search(state, MarkerSet(kParseMarkers));
}
void BM_MarkerSearch_OneMarker(benchmark::State& state) {
    Search(state, MarkerSet{"[Unknown Package Info]"});
}
void BM_MarkerSearch_NetComeGo(benchmark::State& state) {
    Search(state, MarkerSet{"NetComeGo: Open "});
}
BENCHMARK(BM_MarkerSearch_Parse);
BENCHMARK(BM_MarkerSearch_OneMarker);
BENCHMARK(BM_MarkerSearch_NetComeGo);

// The parse markers' search through each instruction-set path this processor has
// (the argument: 0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512).
void BM_MarkerSearch_Parse_Path(benchmark::State& state) {
    // The benchmark argument is cast straight to SearchPath, so 0 to 3 must keep the order named
    // in the comment above.
    const auto path = static_cast<SearchPath>(state.range(0));
    // When the processor lacks the path, the run is reported as skipped and returns before any
    // timing.
    if (!SetSearchPath(path)) {
        state.SkipWithError("not on this processor");
        return;
    }
    state.SetLabel(std::string(SearchPathName(path)));
    Search(state, MarkerSet(kParseMarkers));
    // Restores the last entry of SupportedSearchPaths, so the benchmarks that follow do not keep
    // running on the forced path.
    SetSearchPath(SupportedSearchPaths().back());
}
BENCHMARK(BM_MarkerSearch_Parse_Path)->DenseRange(0, 3);

// A handler over a set of lines; after the first pass the tables hold what it found.
void Handler(benchmark::State& state, const std::vector<std::string>& lines,
             const std::function<void(DataStore&, std::string_view)>& handle) {
    // One store is shared by every iteration. Only the first pass meets empty tables; later passes
    // handle the same lines against tables already filled.
    DataStore store;
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += line.size();
    }
    for (auto _ : state) {
        for (const std::string& line : lines) {
            handle(store, line);
        }
    }
    // Items are lines, so the report gives a per-line rate next to the byte rate.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ParseLogLine_Ignored(benchmark::State& state) {
    // Built once per process, outside any timed loop, from the lines that the parse markers'
    // prefilter would skip.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const MarkerSet markers(kParseMarkers);
        for (const std::string& line : TheCorpus().lines) {
            if (!markers.MayHold(line)) {
                out.push_back(line);
            }
        }
        return out;
    }();
    // host and dropped live across all iterations, and the lambda captures them by reference.
    NullHost host;
    DroppedRecords dropped;
    Handler(state, lines, [&](DataStore& store, std::string_view line) {
        ParseLogLine(store, host, line, dropped);
    });
}
void BM_ParseLogLine_ClientIP(benchmark::State& state) {
    static const std::vector<std::string> lines = TheCorpus().Select("Client IP ", true);
    NullHost host;
    DroppedRecords dropped;
    Handler(state, lines, [&](DataStore& store, std::string_view line) {
        ParseLogLine(store, host, line, dropped);
    });
}
void BM_ParseLogLine_Findings(benchmark::State& state) {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        // The lines are gathered one marker at a time, so a line holding two of these markers is
        // handled twice per pass.
        for (const char* marker : {"[Cheat ", "[Corrupt ", "[Bad CRC]", "#### - "}) {
            // Select returns a fresh vector, so its strings can be moved out rather than copied.
            for (std::string& line : TheCorpus().Select(marker, true)) {
                out.push_back(std::move(line));
            }
        }
        return out;
    }();
    NullHost host;
    DroppedRecords dropped;
    Handler(state, lines, [&](DataStore& store, std::string_view line) {
        ParseLogLine(store, host, line, dropped);
    });
}
BENCHMARK(BM_ParseLogLine_Ignored);
BENCHMARK(BM_ParseLogLine_ClientIP);
BENCHMARK(BM_ParseLogLine_Findings);

void ReportHandler(benchmark::State& state, std::string_view marker, bool holding,
                   const std::function<void(DataStore&, std::string_view)>& handle) {
    // The line set is selected on every call of the benchmark function, outside the timed loop.
    const std::vector<std::string> lines = TheCorpus().Select(marker, holding);
    Handler(state, lines, handle);
}

// Each use defines two benchmarks for one handler: _Ignored runs over the corpus lines without the
// marker, and _Taken over those with it. Call becomes the lambda body, with store and line in
// scope.
#define TOVRA_REPORT_BENCH(Name, Marker, Call)                                                     \
    void BM_##Name##_Ignored(benchmark::State& state) {                                            \
        ReportHandler(state, Marker, false, [](DataStore & store, std::string_view line) Call);    \
    }                                                                                              \
    void BM_##Name##_Taken(benchmark::State& state) {                                              \
        ReportHandler(state, Marker, true, [](DataStore & store, std::string_view line) Call);     \
    }                                                                                              \
    BENCHMARK(BM_##Name##_Ignored);                                                                \
    BENCHMARK(BM_##Name##_Taken)

TOVRA_REPORT_BENCH(UnknownPackageLine, "[Unknown Package Info]",
                   { ParseUnknownPackageLine(store, line); });
// bad is a fresh local on each call. The handler's return value goes through DoNotOptimize so the
// call is kept.
TOVRA_REPORT_BENCH(CorruptPackageLine, "[Corrupt Package Info]", {
    std::string_view bad;
    benchmark::DoNotOptimize(ParseCorruptPackageLine(store, line, bad));
});
TOVRA_REPORT_BENCH(CheatPackageLine, "[Cheat Package Info]",
                   { ParseCheatPackageLine(store, line); });
TOVRA_REPORT_BENCH(ConsoleTimeoutLine, kConsoleTimeoutMarker,
                   { ParseActorLine(store, line, kConsoleTimeoutMarker); });
TOVRA_REPORT_BENCH(AllCheatsLine, kAllCheatsMarker,
                   { ParseActorLine(store, line, kAllCheatsMarker); });
TOVRA_REPORT_BENCH(KeybindLine, kKeybindMarker, { ParseKeybindLine(store, line, kKeybindMarker); });
TOVRA_REPORT_BENCH(CheatKeybindLine, kCheatKeybindMarker,
                   { ParseKeybindLine(store, line, kCheatKeybindMarker); });

// Every iteration builds a new, empty ConnectionTable and feeds it all corpus lines, whether or
// not they hold an open marker. HandleLine's results are kept alive through DoNotOptimize.
void BM_OpenConnectionLine(benchmark::State& state) {
    const std::vector<std::string>& lines = TheCorpus().lines;
    for (auto _ : state) {
        ConnectionTable table;
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(table.HandleLine(line));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_OpenConnectionLine);

} // namespace

BENCHMARK_MAIN();
