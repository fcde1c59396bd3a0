// Records of the report tables, and the lookup indexes kept beside them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovra {

// The six numbers of one corrupt-package detail set, in the order Names, K, Imports,
// Exports, Gen, Lazy.
using DetailSet = std::array<std::int32_t, 6>;

// One package. The unknown-package and cheat-package reports use the pair list
// (PlayerNames[i] belongs with PlayerIPs[i]); the corrupt-package report uses the
// detail list. Only filled slots are stored, in slot order.
struct PACKAGE_INFO {
    std::string PackageName;
    std::vector<std::string> PlayerNames;
    std::vector<std::string> PlayerIPs;
    std::vector<DetailSet> Details; // NamesValues, KValues, ... of slot s in Details[s]

    // Lookup helpers for the duplicate tests of the pair and detail lists.
    std::unordered_set<std::string> NameSet;
    std::unordered_set<std::string> IPSet;
};

// One detail text of the console-timeout and cheat report with its pairs.
struct ACTOR_INFO {
    std::string Actor;
    std::vector<std::string> PlayerNames;
    std::vector<std::string> PlayerIPs;

    std::unordered_set<std::string> NameSet;
    std::unordered_set<std::string> IPSet;
};

// One client address of the keybind reports with its distinct bindings (each ending
// with CR LF).
struct KB_INFO {
    std::string IP;
    std::string Name;
    std::vector<std::string> Bindings;

    std::unordered_set<std::string> BindingSet;
};

struct ReportIndexes {
    std::unordered_map<std::string, int> PackagesByName;
    std::unordered_map<std::string, int> ActorsByText;
    std::unordered_map<std::string, int> KeybindsByIP;

    void Clear() {
        PackagesByName.clear();
        ActorsByText.clear();
        KeybindsByIP.clear();
    }
};

} // namespace tovra
