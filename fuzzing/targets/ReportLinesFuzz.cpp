// The line handlers of the reports over the lines of a log, each followed by its
// report writer. Checked after every line: records are only appended, one at most per
// line, and the table never passes its capacity; after the last line: keys are distinct
// and the index finds each record at its position (so the table is in order of first
// appearance), every record's lists keep their rules and capacities, and the report is
// CR LF only.
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "commands/CommandResult.h"

#include "reports/ActorReport.h"
#include "reports/CheatPackageReport.h"
#include "reports/CorruptPackageReport.h"
#include "reports/KeybindReport.h"
#include "reports/PackageTable.h"
#include "reports/UnknownPackageReport.h"
#include "store/Capacities.h"
#include "text/Text.h"

#include <set>
#include <unordered_set>
#include <vector>

namespace tovra::fuzz {

namespace {

// Runs handler over the lines; key(i) is the key of record i, count() the number of
// records. handler returns false to end the run (the corrupt-package conversion error).
template <class Handler, class Key, class Count>
void RunLines(const std::vector<std::string>& lines, std::size_t capacity, Handler handler, Key key,
              Count count) {
    for (const std::string& line : lines) {
        const std::size_t before = count();
        const std::string lastKey = before > 0 ? std::string(key(before - 1)) : std::string();
        const bool goOn = handler(line);
        const std::size_t after = count();
        FUZZ_CHECK(after == before || after == before + 1);
        FUZZ_CHECK(after <= capacity);
        if (before > 0) {
            FUZZ_CHECK_EQ(std::string(key(before - 1)), lastKey);
        }
        if (!goOn) {
            FUZZ_CHECK_EQ(after, before); // the line that ends the run changes nothing
            break;
        }
    }
}

// Every record is found by its key at its position.
template <class Table, class Key> void CheckIndex(const Table& table, Key key) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        FUZZ_CHECK_EQ(table.Find(key(i)), static_cast<int>(i));
    }
}

// Names and addresses of a pair list: as many of each, within the capacity, each name
// and each address at most once, and the sets beside them agreeing.
template <class Record>
void CheckPairs(const Record& record, std::size_t capacity, bool emptyNameAllowed) {
    FUZZ_CHECK_EQ(record.PlayerNames.size(), record.PlayerIPs.size());
    FUZZ_CHECK(record.PlayerNames.size() <= capacity);
    std::unordered_set<std::string_view> names(record.PlayerNames.begin(),
                                               record.PlayerNames.end());
    std::unordered_set<std::string_view> ips(record.PlayerIPs.begin(), record.PlayerIPs.end());
    FUZZ_CHECK_EQ(names.size(), record.PlayerNames.size());
    FUZZ_CHECK_EQ(ips.size(), record.PlayerIPs.size());
    for (std::size_t k = 0; k < record.PlayerNames.size(); ++k) {
        FUZZ_CHECK(emptyNameAllowed || !record.PlayerNames[k].empty());
        FUZZ_CHECK(!record.PlayerNames[k].empty() || !record.PlayerIPs[k].empty());
    }
}

// Every pair a record lists is found again by the table's index: adding it once more
// changes nothing.
template <class Table> void CheckPairsHeld(Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t k = 0; k < table[i].PlayerNames.size(); ++k) {
            const std::string name(table[i].PlayerNames[k]);
            const std::string ip(table[i].PlayerIPs[k]);
            FUZZ_CHECK(table.AddPair(static_cast<int>(i), name, ip) == Added::Held);
        }
    }
}

// Drives the report's two steps as a front end does: the output step of records 0 to
// count - 1, then the write to the answered name.
void WriteAndCheck(DataStore& store, std::size_t count,
                   FileContent (*content)(const DataStore&, int)) {
    const std::string path = ScratchDir() + "/report.pkg";
    RemoveFile(path);
    FuzzHost host;
    host.Answer(path);
    const CommandResult result = AskAndWrite(
        host, {Outcome::NoOutput, ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                                               content(store, static_cast<int>(count)))});
    FUZZ_CHECK(result.outcome == Outcome::Written);
    const std::string file = ReadBytes(path);
    FUZZ_CHECK(CrLfOnly(file));
    FUZZ_CHECK_EQ(file.empty(), count == 0);
    FUZZ_CHECK_EQ(StrayScratchFiles().size(), std::size_t{0});
}

void CheckPackageTable(const DataStore& store) {
    CheckIndex(store.PackageEntries, [&](std::size_t i) {
        return std::string_view(store.PackageEntries[i].PackageName);
    });
}

void RunPackagePlayers(std::string_view bytes, void (*handler)(DataStore&, std::string_view)) {
    DataStore store;
    ResetPackageTable(store);
    RunLines(
        ReferenceLines(bytes), kMaxPackages,
        [&](const std::string& line) {
            handler(store, line);
            return true;
        },
        [&](std::size_t i) { return std::string_view(store.PackageEntries[i].PackageName); },
        [&] { return store.PackageEntries.size(); });
    CheckPackageTable(store);
    for (const PackageRecord& record : store.PackageEntries) {
        CheckPairs(record, kMaxPackageSlots, false);
        FUZZ_CHECK(record.Details.empty());
    }
    CheckPairsHeld(store.PackageEntries);
    WriteAndCheck(store, store.PackageEntries.size(), PackagePlayerReportContent);
}

} // namespace

int FuzzUnknownPackageLine(const std::uint8_t* data, std::size_t size) {
    if (size <= kMaxInput) {
        RunPackagePlayers(std::string_view(reinterpret_cast<const char*>(data), size),
                          ParseUnknownPackageLine);
    }
    return 0;
}

int FuzzCheatPackageLine(const std::uint8_t* data, std::size_t size) {
    if (size <= kMaxInput) {
        RunPackagePlayers(std::string_view(reinterpret_cast<const char*>(data), size),
                          ParseCheatPackageLine);
    }
    return 0;
}

int FuzzCorruptPackageLine(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    DataStore store;
    ResetPackageTable(store);
    RunLines(
        ReferenceLines(std::string_view(reinterpret_cast<const char*>(data), size)), kMaxPackages,
        [&](const std::string& line) {
            std::size_t details = 0;
            for (const PackageRecord& record : store.PackageEntries) {
                details += record.Details.size();
            }
            std::string_view bad;
            if (ParseCorruptPackageLine(store, line, bad)) {
                return true;
            }
            // The text that failed is part of the line and is not a whole number.
            std::int32_t ignored = 0;
            FUZZ_CHECK(!TryParseWholeNumber(bad, ignored));
            FUZZ_CHECK(bad.empty() || (bad.data() >= line.data() &&
                                       bad.data() + bad.size() <= line.data() + line.size()));
            std::size_t after = 0;
            for (const PackageRecord& record : store.PackageEntries) {
                after += record.Details.size();
            }
            FUZZ_CHECK_EQ(after, details);
            return false;
        },
        [&](std::size_t i) { return std::string_view(store.PackageEntries[i].PackageName); },
        [&] { return store.PackageEntries.size(); });
    CheckPackageTable(store);
    for (const PackageRecord& record : store.PackageEntries) {
        FUZZ_CHECK(record.PlayerNames.empty());
        FUZZ_CHECK(record.Details.size() <= static_cast<std::size_t>(kMaxPackageSlots));
        std::set<DetailSet> distinct(record.Details.begin(), record.Details.end());
        FUZZ_CHECK_EQ(distinct.size(), record.Details.size());
        for (const DetailSet& details : record.Details) {
            FUZZ_CHECK(details[0] != 0); // a Names number of 0 marks a free slot
        }
    }
    // Every detail set held is found again by the index.
    for (std::size_t i = 0; i < store.PackageEntries.size(); ++i) {
        for (std::size_t k = 0; k < store.PackageEntries[i].Details.size(); ++k) {
            const DetailSet details = store.PackageEntries[i].Details[k];
            FUZZ_CHECK(store.PackageEntries.AddDetails(static_cast<int>(i), details) ==
                       Added::Held);
        }
    }
    WriteAndCheck(store, store.PackageEntries.size(), CorruptPackageReportContent);
    return 0;
}

int FuzzActorLine(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    InputCursor input(data, size);
    const std::string_view marker =
        (input.Byte() & 1) != 0 ? kAllCheatsMarker : kConsoleTimeoutMarker;
    DataStore store;
    RunLines(
        ReferenceLines(input.Rest()), kMaxActors,
        [&](const std::string& line) {
            ParseActorLine(store, line, marker);
            return true;
        },
        [&](std::size_t i) { return std::string_view(store.ActorEntries[i].Actor); },
        [&] { return store.ActorEntries.size(); });
    CheckIndex(store.ActorEntries,
               [&](std::size_t i) { return std::string_view(store.ActorEntries[i].Actor); });
    for (const DetailTextRecord& record : store.ActorEntries) {
        CheckPairs(record, kMaxActorPairs, true);
    }
    CheckPairsHeld(store.ActorEntries);
    WriteAndCheck(store, store.ActorEntries.size(), ActorReportContent);
    return 0;
}

int FuzzKeybindLine(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    InputCursor input(data, size);
    const std::string_view marker = (input.Byte() & 1) != 0 ? kCheatKeybindMarker : kKeybindMarker;
    DataStore store;
    RunLines(
        ReferenceLines(input.Rest()), kMaxKeybindEntries,
        [&](const std::string& line) {
            ParseKeybindLine(store, line, marker);
            return true;
        },
        [&](std::size_t i) { return std::string_view(store.KeybindEntries[i].IP); },
        [&] { return store.KeybindEntries.size(); });
    CheckIndex(store.KeybindEntries,
               [&](std::size_t i) { return std::string_view(store.KeybindEntries[i].IP); });
    for (std::size_t i = 0; i < store.KeybindEntries.size(); ++i) {
        const std::vector<std::string_view> bindings = store.KeybindEntries.Bindings(i);
        FUZZ_CHECK(bindings.size() <= static_cast<std::size_t>(kMaxBindings));
        FUZZ_CHECK_EQ(bindings.size(), store.KeybindEntries.BindingCount(i));
        const std::unordered_set<std::string_view> distinct(bindings.begin(), bindings.end());
        FUZZ_CHECK_EQ(distinct.size(), bindings.size());
        for (const std::string_view binding : bindings) {
            FUZZ_CHECK(binding.size() >= 2);
            FUZZ_CHECK_EQ(binding.find('\n'), binding.size() - 1);
            FUZZ_CHECK_EQ(binding[binding.size() - 2], '\r');
        }
    }
    // Every binding held is found again by the index, with either line end.
    for (std::size_t i = 0; i < store.KeybindEntries.size(); ++i) {
        const std::vector<std::string_view> bindings = store.KeybindEntries.Bindings(i);
        for (std::size_t k = 0; k < bindings.size(); ++k) {
            std::string binding(bindings[k]);
            if (k % 2 == 1 && (binding.size() < 3 || binding[binding.size() - 3] != '\r')) {
                binding.erase(binding.size() - 2, 1); // LF alone
            }
            FUZZ_CHECK(store.KeybindEntries.AddBinding(static_cast<int>(i), binding) ==
                       Added::Held);
        }
    }
    WriteAndCheck(store, store.KeybindEntries.size(), KeybindReportContent);
    return 0;
}

} // namespace tovra::fuzz
