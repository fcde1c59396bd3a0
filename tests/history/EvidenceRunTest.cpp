// The evidence a parse run gathers, as the history keeps it: every finding and
// sighting with its log, line, offset and time, through several logs with CR LF and
// LF-only lines, read in blocks whose seams fall anywhere; the history of logs read
// again, grown and rotated.
#include "commands/ParseLogFiles.h"
#include "detect/ParseLogLine.h"
#include "evidence/RunEvidence.h"
#include "history/History.h"
#include "logs/LineReader.h"
#include "logs/PerFileLoop.h"
#include "playerlist/DroppedRecords.h"
#include "store/DataStore.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tovra {
namespace {

using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

// text followed by number: appended, as the optimiser's overlap check trips on
// "literal" + std::to_string(n).
std::string WithNumber(std::string text, std::uint64_t number) {
    text += std::to_string(number);
    return text;
}

// The player table's connection lines read as parse reads them, with run gathering
// their sightings.
struct PlayerLines {
    explicit PlayerLines(RunEvidence& run) { store.Evidence = &run; }
    PlayerLines(const PlayerLines&) = delete;
    PlayerLines& operator=(const PlayerLines&) = delete;
    ~PlayerLines() { store.Evidence = nullptr; }
    void Read(const std::string& line) { ParseLogLine(store, host, line, dropped, prepared); }

    DataStore store;
    ScriptedHost host;
    DroppedRecords dropped;
    PreparedLines prepared;
};

// A log made of lines, with what the test needs to know of each.
struct Log {
    std::vector<std::string> lines;
    std::string end; // "\r\n" or "\n"

    std::string Bytes() const {
        std::string bytes;
        for (const std::string& line : lines) {
            bytes += line + end;
        }
        return bytes;
    }
    // The 1-based number and the offset of the nth line (1-based) that holds text.
    std::pair<std::uint64_t, std::uint64_t> Place(std::string_view text, int nth = 1) const {
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos && --nth == 0) {
                return {i + 1, offset};
            }
            offset += lines[i].size() + end.size();
        }
        ADD_FAILURE() << "no line holds " << text;
        return {0, 0};
    }
};

const std::string kFiller(90, 'x');

Log LogA() {
    return {{"Log: Log file open, 01/14/06 20:11:02", "Log: Kilo] Client IP 192.168.1.20:7777",
             kFiller, "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 192.168.1.20:7777",
             kFiller + kFiller, "[Cheat Keybind Info] Kilo, 192.168.1.20:7777, F1=aimbot on",
             kFiller, "Log: Kilo] Client IP 192.168.1.20:7777",
             "NetComeGo: Close DM-Deck16][ 01/14/06 20:30:00 192.168.1.20:7777"},
            "\r\n"};
}

Log LogB() {
    return {{"Log: Vex] Client IP 10.0.0.7:7777", // before any time stamp
             "Log: Log file open, Wed Feb  1 08:48:57 2006", "#### - Player Name : Vex",
             "#### - Player IP   : 10.0.0.7:7777", "#### - Method      : Aimbot (v2)", kFiller,
             "#### - Action      : Kicked", "Log: Kilo] Client IP 192.168.1.20:7777",
             "[Cheat Keybind Info] Kilo, 192.168.1.20:7777, F1=aimbot on"},
            "\n"};
}

class RestoreLoop {
  public:
    ~RestoreLoop() {
        SetLineLoop(LineLoop::Fast);
        LineReader::SetFileMapping(true);
    }
};

// Runs "Parse Log Files" over dir with the history at history (none when empty);
// returns the player list it wrote.
std::string Parse(const TempDir& dir, const std::string& history, ScriptedHost* seen = nullptr) {
    TempDir out;
    DataStore store;
    store.HistoryPath = history;
    ScriptedHost host;
    host.AnswerDialog(out / "players");
    const CommandResult result = ParseLogFiles(store, host, dir / "logs/");
    EXPECT_EQ(result.outcome, Outcome::Written);
    EXPECT_FALSE(store.HistoryFailed);
    if (seen != nullptr) {
        seen->messages = host.messages;
    }
    return ReadFile(out / "players.log");
}

EvidenceIndex Load(const std::string& history) {
    std::string error;
    EvidenceIndex index = LoadEvidence(history, nullptr, &error);
    EXPECT_EQ(error, "");
    return index;
}

void ExpectAt(const Evidence& e, const std::string& file,
              std::pair<std::uint64_t, std::uint64_t> place, std::string_view time,
              const std::string& what) {
    EXPECT_EQ(e.File, file) << what;
    EXPECT_EQ(e.Line, place.first) << what;
    EXPECT_EQ(e.Offset, place.second) << what;
    EXPECT_EQ(e.Time ? FormatTime(*e.Time) : std::string(), time) << what;
}

struct LoopCase {
    LineLoop loop;
    std::size_t blockSize; // 0: the default
    std::string name;
    bool mapped = false; // the logs mapped however small
};

TEST(EvidenceRun, EveryFindingAndSightingCarriesItsLogLineOffsetAndTime) {
    RestoreLoop restore;
    const LoopCase cases[] = {
        {LineLoop::Fast, 0, "fast"},
        {LineLoop::Fast, 16, "fast, 16-byte blocks (read ahead, seams inside lines)"},
        {LineLoop::Fast, 37, "fast, 37-byte blocks"},
        {LineLoop::Plain, 16, "plain, 16-byte blocks"},
        {LineLoop::Plain, 0, "plain"},
        {LineLoop::Fast, 0, "fast, mapped", true},
        {LineLoop::Fast, 37, "fast, mapped, 37-byte blocks", true},
    };
    for (const LoopCase& c : cases) {
        SetLineLoop(c.loop, c.blockSize);
        LineReader::SetFileMapping(true, c.mapped ? 1 : LineReader::kMinimumMapped);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
        const Log a = LogA();
        const Log b = LogB();
        const std::string pathA = dir / "logs/a.log";
        const std::string pathB = dir / "logs/b.log";
        WriteFile(pathA, a.Bytes());
        WriteFile(pathB, b.Bytes());
        const std::string history = dir / "history.sqlite3";

        const std::string withHistory = Parse(dir, history);
        EXPECT_EQ(withHistory, Parse(dir, "")) << c.name << ": the list is the same without";

        const EvidenceIndex index = Load(history);
        const std::optional<SightingSpan> kilo = index.Sighting("192.168.1.20", "Kilo");
        ASSERT_TRUE(kilo) << c.name;
        EXPECT_EQ(kilo->Count, 3u) << c.name;
        ExpectAt(kilo->First, pathA, a.Place("Client IP"), "2006-01-14 20:11:02", c.name);
        ExpectAt(kilo->Last, pathB, b.Place("Client IP", 2), "2006-02-01 08:48:57", c.name);

        const std::optional<SightingSpan> vex = index.Sighting("10.0.0.7", "Vex");
        ASSERT_TRUE(vex) << c.name;
        ExpectAt(vex->First, pathB, {1, 0}, "", c.name + std::string(": no time before a stamp"));

        const std::optional<FindingEvidence> keybind =
            index.Finding("192.168.1.20", "[Cheat Keybind Info] F1=aimbot on");
        ASSERT_TRUE(keybind) << c.name;
        EXPECT_EQ(keybind->Name, "Kilo");
        ASSERT_TRUE(keybind->First && keybind->Last) << c.name;
        ExpectAt(*keybind->First, pathA, a.Place("[Cheat Keybind"), "2006-01-14 20:12:40", c.name);
        // Read again in the next log: the same finding, its last evidence moves on.
        ExpectAt(*keybind->Last, pathB, b.Place("[Cheat Keybind"), "2006-02-01 08:48:57", c.name);

        const std::optional<FindingEvidence> block = index.Finding("10.0.0.7", "Aimbot (v2)");
        ASSERT_TRUE(block) << c.name;
        ASSERT_TRUE(block->First) << c.name;
        ExpectAt(*block->First, pathB, b.Place("#### - Action"), "2006-02-01 08:48:57", c.name);
        EXPECT_EQ(ShownEvidence(*block->First), "b.log:7, 2006-02-01 08:48:57");
    }
}

TEST(EvidenceRun, NulBytesDroppedByTheReaderStillCountInTheOffsets) {
    RestoreLoop restore;
    for (const std::size_t blockSize : {std::size_t{0}, std::size_t{16}}) {
        SetLineLoop(LineLoop::Fast, blockSize);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
        const std::string bytes = std::string("Log: Log file open, 01/14/06 20:11:02\r\n") +
                                  std::string(40, '\0') + "filler\r\n" +
                                  "Log: Kilo] Client IP 192.168.1.20:7777\r\n";
        WriteFile(dir / "logs/a.log", bytes);
        Parse(dir, dir / "h.sqlite3");
        const EvidenceIndex index = Load(dir / "h.sqlite3");
        const std::optional<SightingSpan> kilo = index.Sighting("192.168.1.20", "Kilo");
        ASSERT_TRUE(kilo);
        EXPECT_EQ(kilo->First.Line, 3u);
        EXPECT_EQ(kilo->First.Offset, bytes.find("Log: Kilo")) << blockSize;
    }
}

// The time lines are read where the lines are searched: a stamp that cannot be read
// leaves the time before it, and a time line that also holds a connection is both.
TEST(EvidenceRun, ATimeLineThatHoldsAConnectionIsBothAndAGarbledStampChangesNothing) {
    RestoreLoop restore;
    for (const bool mapped : {false, true}) {
        LineReader::SetFileMapping(true, mapped ? 1 : LineReader::kMinimumMapped);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
        const Log log{{"NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 1.2.3.4:7777",
                       "NetComeGo: Open DM-Deck16][ 13/45/06 99:12:40 1.2.3.4:7777",
                       "Log: Kilo] Client IP 192.168.1.20:7777",
                       "NetComeGo: Close X] Client IP 10.0.0.9:7777 01/15/06 08:00:00"},
                      "\r\n"};
        WriteFile(dir / "logs/a.log", log.Bytes());
        Parse(dir, dir / "h.sqlite3");
        const EvidenceIndex index = Load(dir / "h.sqlite3");
        const std::optional<SightingSpan> kilo = index.Sighting("192.168.1.20", "Kilo");
        ASSERT_TRUE(kilo);
        ExpectAt(kilo->First, dir / "logs/a.log", log.Place("Log: Kilo"), "2006-01-14 20:12:40",
                 "garbled stamp before");
        const std::optional<SightingSpan> both =
            index.Sighting("10.0.0.9", std::string(ExtractPlayerName(log.lines[3])));
        ASSERT_TRUE(both) << mapped;
        ExpectAt(both->First, dir / "logs/a.log", log.Place("NetComeGo: Close"),
                 "2006-01-15 08:00:00", "a time line with a connection");
    }
}

// The sightings a run keeps through the player table's name slots, against a plain
// count of the same lines: records that fill their 50 slots and drop names that come
// back, another text of the same address, empty names, lines the history holds, and
// a table changed behind the run's back.
// The rows a history takes from a run (its sightings', or its findings'), each address
// with its names or cheat types: as the run orders them, every entry of a row checked to
// be of its address; and as a plain sort does, each address once in the order of its
// bytes, its names or cheat types in theirs.
using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

Rows RowsInRunOrder(const RunEvidence& run, bool findings) {
    const RunEvidence::RowOrder order =
        findings ? run.FindingsInRowOrder() : run.SightingsInRowOrder();
    // Each entry's address, by its number.
    std::vector<std::string> addresses;
    if (findings) {
        run.ForEachFinding([&](std::string_view address, std::string_view, std::string_view,
                               const RunEvidence::Span&) { addresses.emplace_back(address); });
    } else {
        run.ForEachSighting([&](std::string_view address, std::string_view,
                                const RunEvidence::Span&) { addresses.emplace_back(address); });
    }
    Rows rows;
    EXPECT_FALSE(order.RowStarts.empty());
    for (std::size_t r = 0; r + 1 < order.RowStarts.size(); ++r) {
        rows.emplace_back();
        for (std::size_t i = order.RowStarts[r]; i < order.RowStarts[r + 1]; ++i) {
            const std::uint32_t e = order.Entries[i];
            const std::string& address = addresses.at(e);
            if (i == order.RowStarts[r]) {
                rows.back().first = address;
            }
            EXPECT_EQ(address, rows.back().first) << "an entry in the row of another address";
            rows.back().second.emplace_back(findings ? run.FindingType(e) : run.SightingName(e));
        }
        EXPECT_EQ(order.Addresses.at(r), rows.back().first);
    }
    EXPECT_EQ(order.Addresses.size(), rows.size());
    EXPECT_EQ(order.Entries.size(), findings ? run.FindingCount() : run.SightingCount());
    return rows;
}

Rows RowsSortedPlainly(const RunEvidence& run, bool findings) {
    std::map<std::string, std::vector<std::string>> byAddress;
    if (findings) {
        run.ForEachFinding(
            [&](std::string_view address, std::string_view type, std::string_view,
                const RunEvidence::Span&) { byAddress[std::string(address)].emplace_back(type); });
    } else {
        run.ForEachSighting(
            [&](std::string_view address, std::string_view name, const RunEvidence::Span&) {
                byAddress[std::string(address)].emplace_back(name);
            });
    }
    Rows rows;
    for (auto& [address, seconds] : byAddress) {
        std::sort(seconds.begin(), seconds.end());
        rows.emplace_back(address, seconds);
    }
    return rows;
}

TEST(EvidenceRun, SightingsKeptThroughTheTableSlotsAreThoseOfAPlainCount) {
    struct Case {
        unsigned seed;
        int lines;
        int names; // per address
        bool prepared;
        int dropTableAt; // -1: never
    };
    const Case cases[] = {
        {1, 3000, 8, false, -1},
        {2, 6000, 140, false, -1},
        {3, 6000, 140, true, -1},
        {4, 4000, 60, true, 2500},
    };
    const std::string addresses[] = {"10.0.0.1", "10.0.0.01", "10.0.0.2", "10.0.1.3"};
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        std::vector<std::string> lines;
        for (int i = 0; i < c.lines; ++i) {
            const std::string& address = addresses[random() % std::size(addresses)];
            const int name = static_cast<int>(random() % static_cast<unsigned>(c.names + 1));
            lines.push_back("Log: " + (name == 0 ? std::string() : "N" + std::to_string(name)) +
                            "] Client IP " + address + ":7777\r\n");
        }
        RunEvidence run;
        PlayerLines player(run);
        DataStore& store = player.store;
        const int log = run.BeginLog("/logs/a.log", 1, 0);
        struct Expected {
            std::uint64_t first = 0, last = 0, count = 0;
        };
        std::map<std::pair<std::string, std::string>, Expected> expected;
        std::vector<std::pair<std::string, std::string>> order;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (static_cast<int>(i) == c.dropTableAt) {
                store.Players.DropAdded();
            }
            const bool known = i % 7 == 3; // a line the history holds
            run.Current = {known ? -1 : log, i + 1, i * 100, 0};
            for (std::size_t stage = 0; c.prepared && stage < std::size(kPrepareDistances);
                 ++stage) {
                if (i + kPrepareDistances[stage] < lines.size()) {
                    player.prepared.Prepare(store, lines[i + kPrepareDistances[stage]], nullptr,
                                            static_cast<int>(stage));
                }
            }
            player.Read(lines[i]);
            if (!known) {
                const auto key = std::make_pair(std::string(ExtractClientIP(lines[i])),
                                                std::string(ExtractPlayerName(lines[i])));
                Expected& e = expected[key];
                if (e.count++ == 0) {
                    e.first = i + 1;
                    order.push_back(key);
                }
                e.last = i + 1;
            }
        }
        run.EndLog(log, lines.size() * 100);
        std::vector<std::pair<std::string, std::string>> seen;
        run.ForEachSighting(
            [&](std::string_view address, std::string_view name, const RunEvidence::Span& span) {
                seen.emplace_back(address, name);
                const Expected& e = expected[seen.back()];
                EXPECT_EQ(span.First.Line, e.first) << c.seed << " " << address << " " << name;
                EXPECT_EQ(span.Last.Line, e.last) << c.seed << " " << address << " " << name;
                EXPECT_EQ(span.Count, e.count) << c.seed << " " << address << " " << name;
                EXPECT_EQ(span.Last.Offset, (e.last - 1) * 100) << c.seed;
            });
        EXPECT_EQ(seen, order) << c.seed << ": each once, in the order first seen";
        EXPECT_EQ(RowsInRunOrder(run, false), RowsSortedPlainly(run, false)) << c.seed;
    }
}

// Findings taken in batches: each (address, cheat type) once in the order first found,
// with the name it was first counted with, its first and last line and its count, however
// the batches fall, whether sightings come between and whether the reading ends or is
// cut short.
TEST(EvidenceRun, FindingsKeptInBatchesAreThoseOfAPlainCount) {
    struct Case {
        unsigned seed;
        int findings;
        int addresses;
        bool sightingsBetween;
        bool cutShort; // FlushPending instead of EndLog
    };
    const Case cases[] = {
        {1, 3000, 6, false, false},
        {2, 5000, 2000, true, false},
        {3, 1300, 40, true, true},
    };
    const std::string types[] = {"Aimbot", "Aimbot ", "[Cheat Package]Wallhack.u", "Keybind"};
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        RunEvidence run;
        const int log = run.BeginLog("/logs/a.log", 1, 0);
        struct Expected {
            std::string name;
            std::uint64_t first = 0, last = 0, count = 0;
        };
        std::map<std::pair<std::string, std::string>, Expected> expected;
        std::vector<std::pair<std::string, std::string>> order;
        for (int i = 0; i < c.findings; ++i) {
            std::string address = "10.0.";
            address += std::to_string(random() % static_cast<unsigned>(c.addresses));
            address += ".1";
            const std::string& type = types[random() % std::size(types)];
            std::string name = "N";
            name += std::to_string(random() % 5);
            const bool known = i % 7 == 3; // a line the history holds
            const std::uint64_t line = static_cast<std::uint64_t>(i) + 1;
            run.Current = {known ? -1 : log, line, line * 100, 0};
            run.Finding(address, type, name);
            if (c.sightingsBetween && i % 3 == 0) {
                run.Sighting(address, name);
            }
            if (!known) {
                const auto key = std::make_pair(address, type);
                Expected& e = expected[key];
                if (e.count++ == 0) {
                    e.name = name;
                    e.first = line;
                    order.push_back(key);
                }
                e.last = line;
            }
        }
        if (c.cutShort) {
            run.FlushPending();
        } else {
            run.EndLog(log, static_cast<std::uint64_t>(c.findings) * 100);
        }
        ASSERT_EQ(run.FindingCount(), order.size()) << c.seed;
        std::vector<std::pair<std::string, std::string>> found;
        run.ForEachFinding([&](std::string_view address, std::string_view type,
                               std::string_view name, const RunEvidence::Span& span) {
            found.emplace_back(address, type);
            const Expected& e = expected[found.back()];
            EXPECT_EQ(name, e.name) << c.seed << " " << address << " " << type;
            EXPECT_EQ(span.First.Line, e.first) << c.seed << " " << address << " " << type;
            EXPECT_EQ(span.Last.Line, e.last) << c.seed << " " << address << " " << type;
            EXPECT_EQ(span.Last.Offset, e.last * 100) << c.seed;
            EXPECT_EQ(span.Count, e.count) << c.seed << " " << address << " " << type;
        });
        EXPECT_EQ(found, order) << c.seed << ": each once, in the order first found";
        EXPECT_EQ(RowsInRunOrder(run, true), RowsSortedPlainly(run, true)) << c.seed;
    }
}

// The rows of a run in the order of their bytes, whichever way the sightings came: through
// the slots of records (a record's sightings gathered without a lookup of their address),
// a record whose slots were handed another address, plain sightings of the same addresses,
// addresses that agree in their first 8 or 16 bytes or are the start of another, bytes
// above 0x7F, names that agree in their first 8 bytes.
TEST(EvidenceRun, RowsGatherEachAddressOnceInTheOrderOfItsBytes) {
    const std::string addresses[] = {
        "10.0.0.1",          "10.0.0.10",        "10.0.0.1x",
        "9.9.9.9",           "1234567890123456", "12345678901234567",
        "12345678901234566", "123456789012345",  "",
        "\xC0.0.0.1",        "10.0.0.2",         "1234567890123456\x80",
    };
    const std::string names[] = {"Name", "NameLongerA", "NameLongerB", "Nam", "", "\xE9t\xE9"};
    RunEvidence run;
    const int log = run.BeginLog("/logs/a.log", 1, 0);
    std::uint64_t line = 0;
    const auto at = [&] { run.Current = {log, ++line, line * 10, 0}; };
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t a = 0; a < std::size(addresses); ++a) {
            for (std::size_t n = 0; n < std::size(names); ++n) {
                at();
                // Record a holds address a; its slots follow the names.
                run.SightingInSlot(static_cast<int>(a), static_cast<int>(n), pass == 0,
                                   addresses[a], names[n] + "#" + std::to_string(a));
                at();
                run.Sighting(addresses[a], names[n]);
            }
            // A slot of record a that was handed the next address.
            at();
            run.SightingInSlot(static_cast<int>(a), 40, pass == 0,
                               addresses[(a + 1) % std::size(addresses)], "Other");
            at();
            run.Finding(addresses[a], "Type" + std::to_string(a % 3), "N");
            at();
            run.Finding(addresses[(a * 5) % std::size(addresses)], "Type", "N");
        }
    }
    run.EndLog(log, line * 10);
    EXPECT_EQ(run.SightingCount(), std::size(addresses) * (2 * std::size(names) + 1));
    const Rows sightings = RowsInRunOrder(run, false);
    EXPECT_EQ(sightings, RowsSortedPlainly(run, false));
    EXPECT_EQ(sightings.size(), std::size(addresses));
    EXPECT_EQ(RowsInRunOrder(run, true), RowsSortedPlainly(run, true));
}

HistoryStats Stats(const std::string& path) {
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    EXPECT_NE(history, nullptr) << error;
    HistoryStats stats;
    if (history) {
        EXPECT_TRUE(history->Stats(stats, &error)) << error;
    }
    return stats;
}

TEST(EvidenceRun, ReadingAgainAddsNothingAGrownLogOnlyItsNewLinesARotatedOneAll) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
    const Log a = LogA();
    const std::string pathA = dir / "logs/a.log";
    WriteFile(pathA, a.Bytes());
    const std::string history = dir / "h.sqlite3";
    const auto kiloCount = [&] { return Load(history).Sighting("192.168.1.20", "Kilo")->Count; };

    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 2u);
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 2u) << "the same log read again";
    EXPECT_EQ(Stats(history).Logs, 1);

    // Grown: a complete line and one the server is still writing.
    const std::string line = "Log: Kilo] Client IP 192.168.1.20:7777\r\n";
    WriteFile(pathA, a.Bytes() + line + "Log: Kilo] Client IP 192.16");
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 3u);
    const EvidenceIndex grown = Load(history);
    EXPECT_EQ(grown.Sighting("192.168.1.20", "Kilo")->Last.Line, a.lines.size() + 1);
    EXPECT_EQ(grown.Sighting("192.168.1.20", "Kilo")->Last.Offset, a.Bytes().size());
    EXPECT_EQ(grown.Sighting("192.168.1.20", "Kilo")->First.Line, 2u) << "the first stays";
    // The unfinished line, once finished, counts once.
    WriteFile(pathA, a.Bytes() + line + line);
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 4u);
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 4u);

    // Shorter than what was read, with the same first line: a new log.
    WriteFile(pathA, a.Bytes());
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 6u);
    EXPECT_EQ(Stats(history).Logs, 1) << "known by its name and first line";

    // Rotated: the server began a new log under the same name.
    Log rotated = a;
    rotated.lines[0] = "Log: Log file open, 01/15/06 09:00:00";
    rotated.lines[3] = "NetComeGo: Open DM-Deck16][ 01/15/06 09:10:00 192.168.1.20:7777";
    WriteFile(pathA, rotated.Bytes());
    Parse(dir, history);
    EXPECT_EQ(kiloCount(), 8u);
    EXPECT_EQ(Stats(history).Logs, 2);
    const EvidenceIndex rotatedIndex = Load(history);
    const std::optional<SightingSpan> kilo = rotatedIndex.Sighting("192.168.1.20", "Kilo");
    EXPECT_EQ(FormatTime(*kilo->Last.Time), "2006-01-15 09:10:00");
    EXPECT_EQ(FormatTime(*kilo->First.Time), "2006-01-14 20:11:02");
}

TEST(EvidenceRun, StatsAndForgettingWorkOnTheTimes) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
    WriteFile(dir / "logs/a.log", LogA().Bytes());
    WriteFile(dir / "logs/b.log", LogB().Bytes());
    const std::string history = dir / "h.sqlite3";
    Parse(dir, history);
    HistoryStats stats = Stats(history);
    EXPECT_EQ(stats.Logs, 2);
    EXPECT_EQ(stats.Addresses, 2);
    EXPECT_EQ(stats.Names, 2);
    EXPECT_EQ(stats.Findings, 2);
    EXPECT_EQ(FormatTime(*stats.Earliest), "2006-01-14 20:11:02");
    EXPECT_EQ(FormatTime(*stats.Latest), "2006-02-01 08:48:57");

    std::string error;
    auto open = History::Open(history, History::Mode::ReadWrite, &error);
    ASSERT_NE(open, nullptr) << error;
    // Kilo and its keybind finding were last seen on Feb 1; Vex's sighting has no time
    // and stays; Vex's finding was on Feb 1.
    EXPECT_EQ(open->ForgetBefore(LocalTime{2006, 2, 1, 0, 0, 0}, &error), 0);
    EXPECT_EQ(open->ForgetBefore(LocalTime{2006, 2, 2, 0, 0, 0}, &error), 3);
    open.reset();
    stats = Stats(history);
    EXPECT_EQ(stats.Addresses, 1);
    EXPECT_EQ(stats.Findings, 0);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

// Many sightings, each seen twice in two passes: every one is kept once with both
// places and its count, through the growth of the run's table, and comes out in the
// order of its address and name.
TEST(EvidenceRun, ManySightingsAreEachKeptOnceWithTheirFirstAndLast) {
    RunEvidence run;
    const int log = run.BeginLog("/logs/a.log", 1, 0);
    constexpr int kCount = 5000;
    const auto address = [](int i) {
        return "10.0." + std::to_string(i % 7) + "." + std::to_string(i % 250);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kCount; ++i) {
            run.Current = {log, static_cast<std::uint64_t>(pass * kCount + i + 1), 0, 0};
            run.Sighting(address(i), "Name" + std::to_string(i));
        }
    }
    ASSERT_EQ(run.SightingCount(), static_cast<std::size_t>(kCount));
    std::string before;
    int seen = 0;
    const RunEvidence::RowOrder order = run.SightingsInRowOrder();
    for (std::size_t r = 0; r + 1 < order.RowStarts.size(); ++r) {
        const std::string_view a = order.Addresses.at(r);
        for (std::uint32_t at = order.RowStarts[r]; at < order.RowStarts[r + 1]; ++at) {
            const std::uint32_t e = order.Entries[at];
            const std::string_view name = run.SightingName(e);
            const RunEvidence::Span span = run.SightingSeen(e);
            const std::string key = std::string(a) + '\0' + std::string(name);
            EXPECT_LT(before, key);
            before = key;
            const int i = std::stoi(std::string(name.substr(4)));
            EXPECT_EQ(a, address(i));
            EXPECT_EQ(span.Count, 2u);
            EXPECT_EQ(span.First.Line, static_cast<std::uint64_t>(i + 1));
            EXPECT_EQ(span.Last.Line, static_cast<std::uint64_t>(kCount + i + 1));
            ++seen;
        }
    }
    EXPECT_EQ(seen, kCount);
}

// The places a run keeps come back as they were set, also those past what its entries
// hold in their own bytes (logs past 1 TiB, lines past 2^32, tens of thousands of logs,
// times of any year), whatever places came before or after them.
TEST(EvidenceRun, EveryPlaceComesBackExactlyAsSet) {
    using Place = RunEvidence::Place;
    RunEvidence run;
    for (int i = 0; i <= 40000; ++i) {
        run.BeginLog("/logs/" + std::to_string(i) + ".log", 1, 0);
    }
    constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
    const Place usual{3, 120, 4567, 20060114201305};
    const Place places[] = {
        usual,
        {0, 1, 0, 0},
        {5, 9, (std::uint64_t{5} << 30), 19700101000000}, // past 4 GiB
        {5, (std::uint64_t{1} << 32) - 1, kTiB - 1, 99991231235959},
        {5, std::uint64_t{1} << 32, 7, 20060114201305},     // line past 2^32
        {5, 12, kTiB, 20060114201305},                      // past 1 TiB
        {5, ~std::uint64_t{0}, ~std::uint64_t{0}, 1000000}, // year 0
        {32766, 2, 2, 20060201084857},
        {32767, 2, 2, 20060201084857},
        {40000, 3, 3, 0},
    };
    const auto same = [](const Place& a, const Place& b) {
        return a.File == b.File && a.Line == b.Line && a.Offset == b.Offset && a.Time == b.Time;
    };
    // Each place alone, then with every other one after it, and with the usual one
    // between: a sighting and a finding of their own per sequence.
    std::vector<std::vector<Place>> sequences;
    for (const Place& a : places) {
        sequences.push_back({a});
        for (const Place& b : places) {
            sequences.push_back({a, b, usual, b, a});
        }
    }
    // Sightings both plain and through the player table's slots (which wait in batches).
    auto player = std::make_unique<PlayerLines>(run);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        for (const Place& place : sequences[i]) {
            run.Current = place;
            run.Sighting("10.0.0.1", WithNumber("N", i));
            run.Finding("10.0.0.1", WithNumber("T", i), "N");
            player->Read(WithNumber("Log: S] Client IP 10.1.", i) + ".1:7777\r\n");
        }
    }
    player.reset();
    run.FlushPending();
    ASSERT_EQ(run.SightingCount(), 2 * sequences.size());
    ASSERT_EQ(run.FindingCount(), sequences.size());
    std::vector<RunEvidence::Span> spans;
    run.ForEachSighting(
        [&](std::string_view address, std::string_view name, const RunEvidence::Span& span) {
            const std::size_t i = name == "S" ? std::stoul(std::string(address.substr(5)))
                                              : std::stoul(std::string(name.substr(1)));
            EXPECT_EQ(address, name == "S" ? WithNumber("10.1.", i) + ".1" : "10.0.0.1");
            spans.push_back(span);
            const std::vector<Place>& sequence = sequences.at(i);
            EXPECT_TRUE(same(span.First, sequence.front())) << address << " " << name;
            EXPECT_TRUE(same(span.Last, sequence.back())) << address << " " << name;
            EXPECT_EQ(span.Count, sequence.size()) << address << " " << name;
        });
    EXPECT_EQ(spans.size(), 2 * sequences.size());
    for (std::uint32_t i = 0; i < sequences.size(); ++i) {
        const RunEvidence::Span span = run.FindingSeen(i);
        EXPECT_TRUE(same(span.First, sequences[i].front())) << i;
        EXPECT_TRUE(same(span.Last, sequences[i].back())) << i;
        EXPECT_EQ(span.Count, sequences[i].size()) << i;
    }
    const Evidence far = run.ToEvidence(run.SightingSeen(2 * 6 * (std::size(places) + 1)).First);
    EXPECT_EQ(far.File, "/logs/5.log");
    EXPECT_EQ(far.Line, ~std::uint64_t{0});
    EXPECT_EQ(far.Offset, ~std::uint64_t{0});
}

// A run whose lookups were let go still takes in more of the same sightings and
// findings: each stays one entry, with its first place and the new last one.
TEST(EvidenceRun, AfterItsLookupsGoTheSameSightingsAndFindingsStayOneEach) {
    RunEvidence run;
    auto player = std::make_unique<PlayerLines>(run);
    const int log = run.BeginLog("/logs/a.log", 1, 0);
    const auto read = [&](std::uint64_t from) {
        for (std::uint64_t i = 0; i < 600; ++i) {
            const std::string address = WithNumber("10.0.", i % 30) + ".1";
            const std::string name = WithNumber("N", i % 7);
            run.Current = {log, from + i, (from + i) * 10, 0};
            player->Read("Log: " + name + "] Client IP " + address + ":7777\r\n");
            run.Finding(address, "Aimbot", name);
        }
    };
    read(1);
    run.FlushPending();
    const std::size_t sightings = run.SightingCount();
    const std::size_t findings = run.FindingCount();
    run.FreeLookups();
    read(1001);
    run.FlushPending();
    player.reset();
    ASSERT_EQ(run.SightingCount(), sightings);
    ASSERT_EQ(run.FindingCount(), findings);
    for (std::uint32_t i = 0; i < sightings; ++i) {
        EXPECT_LT(run.SightingSeen(i).First.Line, 1001u) << i;
        EXPECT_GE(run.SightingSeen(i).Last.Line, 1001u) << i;
    }
    for (std::uint32_t i = 0; i < findings; ++i) {
        EXPECT_EQ(run.FindingSeen(i).Count, 2 * 600 / findings) << i;
        EXPECT_GE(run.FindingSeen(i).Last.Line, 1001u) << i;
    }
}

// A run taken apart into an index gives the same index as one copied into it, over
// steps of many thousand entries whose memory goes back as they are taken in (long
// names, so that their texts span many pages), places kept whole among them; the run
// holds no entries afterwards and takes in more as a new one would.
TEST(EvidenceRun, MovedIntoAnIndexItGivesWhatACopyGives) {
    RunEvidence run;
    const int log = run.BeginLog("/logs/a.log", 1, 0);
    constexpr int kCount = 40000;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kCount; ++i) {
            const std::uint64_t line = static_cast<std::uint64_t>(pass * kCount + i + 1);
            // Every 997th place past what an entry holds in its own bytes.
            const std::uint64_t offset = i % 997 == 0 ? (std::uint64_t{1} << 41) + line : line * 40;
            run.Current = {log, line, offset, 20060114201305 + pass};
            const std::string address = WithNumber("10.1.", i % 250);
            run.Sighting(address, WithNumber(std::string(40, 'n'), i));
            if (i % 3 == 0) {
                run.Finding(address, WithNumber("Aimbot", i % 5), WithNumber("F", i));
            }
        }
    }
    run.FlushPending();
    using Seen = std::map<std::string, std::string>;
    const auto shown = [](const EvidenceIndex& index) {
        const auto place = [](const Evidence& e) {
            std::string text = ShownEvidence(e);
            text += '@';
            text += std::to_string(e.Offset);
            return text;
        };
        Seen seen;
        index.ForEachSighting(
            [&](std::string_view address, std::string_view name, const SightingSpan& span) {
                std::string key(address);
                key += '\0';
                key += name;
                std::string value = place(span.First);
                value += ' ';
                value += place(span.Last);
                value += ' ';
                value += std::to_string(span.Count);
                EXPECT_TRUE(seen.emplace(key, value).second) << key;
            });
        for (std::size_t i = 0; i < index.FindingCount(); ++i) {
            const EvidenceIndex::FindingKey key = index.FindingAt(i);
            const std::optional<FindingEvidence> finding = index.Finding(key.Address, key.Type);
            EXPECT_TRUE(finding && finding->First && finding->Last);
            if (finding && finding->First && finding->Last) {
                std::string k("finding ");
                k += key.Address;
                k += '\0';
                k += key.Type;
                std::string value = finding->Name;
                value += ' ';
                value += place(*finding->First);
                value += ' ';
                value += place(*finding->Last);
                seen.emplace(k, value);
            }
        }
        return seen;
    };
    EvidenceIndex copied;
    run.AddTo(copied);
    EvidenceIndex moved;
    run.MoveTo(moved);
    EXPECT_EQ(copied.SightingCount(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(moved.SightingCount(), copied.SightingCount());
    EXPECT_EQ(moved.FindingCount(), copied.FindingCount());
    EXPECT_TRUE(shown(moved) == shown(copied));
    EXPECT_EQ(run.SightingCount(), 0u);
    EXPECT_EQ(run.FindingCount(), 0u);

    run.Current = {log, 7, 70, 0};
    run.Sighting("10.1.3", "Again");
    run.Finding("10.1.3", "Aimbot", "Again");
    run.FlushPending();
    EvidenceIndex again;
    run.MoveTo(again);
    EXPECT_EQ(again.SightingCount(), 1u);
    EXPECT_EQ(again.FindingCount(), 1u);
    const std::optional<SightingSpan> span = again.Sighting("10.1.3", "Again");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->First.File, "/logs/a.log");
    EXPECT_EQ(span->First.Line, 7u);
}

} // namespace
} // namespace tovra
