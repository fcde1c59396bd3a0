// Records of the report tables, and the lookup indexes kept beside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovra {

// Hashes a text by its bytes, so that a table keyed by std::string can be searched
// with a std::string_view without building a string.
struct ReportKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

using ReportKeySet = std::unordered_set<std::string, ReportKeyHash, std::equal_to<>>;
template <class Value>
using ReportKeyMap = std::unordered_map<std::string, Value, ReportKeyHash, std::equal_to<>>;

// The six numbers of one corrupt-package detail set, in the order Names, K, Imports,
// Exports, Gen, Lazy.
using DetailSet = std::array<std::int32_t, 6>;

struct DetailSetHash {
    std::size_t operator()(const DetailSet& set) const noexcept {
        std::size_t h = 0;
        for (const std::int32_t v : set) {
            h = h * 1000003u ^ std::hash<std::int32_t>{}(v);
        }
        return h;
    }
};

// One package. The unknown-package and cheat-package reports use the pair list
// (PlayerNames[i] belongs with PlayerIPs[i]); the corrupt-package report uses the
// detail list. Only filled slots are stored, in slot order.
struct PACKAGE_INFO {
    std::string PackageName;
    std::vector<std::string> PlayerNames;
    std::vector<std::string> PlayerIPs;
    std::vector<DetailSet> Details; // NamesValues, KValues, ... of slot s in Details[s]

    // The names, addresses and detail sets held above, for the duplicate tests.
    ReportKeySet NameSet;
    ReportKeySet IPSet;
    std::unordered_set<DetailSet, DetailSetHash> DetailKeys;
};

// One detail text of the console-timeout and cheat report with its pairs. Only taken
// pairs are stored (a pair is taken when its name or its address is not empty), in
// slot order; PlayerNames[k] belongs with PlayerIPs[k].
struct ACTOR_INFO {
    std::string Actor;
    std::vector<std::string> PlayerNames;
    std::vector<std::string> PlayerIPs;

    ReportKeySet NameSet;
    ReportKeySet IPSet;
};

// One client address of the keybind reports with its distinct bindings (each ending
// with CR LF).
struct KB_INFO {
    std::string IP;
    std::string Name;
    std::vector<std::string> Bindings;

    // The hash of each binding's text without its line end, slot for slot: the
    // duplicate test scans these 8-byte values (at most 200) instead of keeping a second
    // copy of every binding in a hash set.
    std::vector<std::uint64_t> BindingHashes;
};

// What a report run could not store because a table or a record's list was full,
// each distinct item once, for the one message that ends the run.
struct DroppedFindings {
    ReportKeySet Records; // keys of records (package, detail text, address) that found no room
    ReportKeySet Entries; // keys of pairs or detail sets that found no room in their record

    void Clear() {
        Records.clear();
        Entries.clear();
    }
};

struct ReportIndexes {
    // Key text -> position in its table.
    ReportKeyMap<int> PackagesByName;
    ReportKeyMap<int> ActorsByText;
    ReportKeyMap<int> KeybindsByIP;

    DroppedFindings Dropped;

    void Clear() {
        PackagesByName.clear();
        ActorsByText.clear();
        KeybindsByIP.clear();
        Dropped.Clear();
    }
};

} // namespace tovra
