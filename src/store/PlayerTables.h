// Records of the cheater and player tables, and the lookup indexes kept beside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovra {

// One client address with the names seen from it. The 50 name slots fill from the
// first on without gaps, so only the filled slots are stored, in slot order
// (Names.size() <= kNameSlots); an empty slot is one past the end.
struct OLDUSERDATA {
    std::vector<std::string> Names;
    std::string IP;
    std::uint32_t IPValue = 0;
};

// A cheater found by the parse run. CheatType ends with CR LF.
struct NEWCHEATERDATA {
    std::string Name;
    std::string CheatType;
    std::string IP;
    std::uint32_t IPValue = 0;
};

// A cheater read from a player list file. CheatType ends with CR LF; IPValue is never
// read.
struct OLDCHEATERDATA {
    std::string Name;
    std::string CheatType;
    std::string IP;
    std::uint32_t IPValue = 0;
};

// Hash for text keys that also finds a std::string_view without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Key of a counted cheater for the duplicate test: the 4 bytes of IPValue followed by
// CheatType.
inline std::string CheaterKey(std::uint32_t ipValue, std::string_view cheatType) {
    std::string key(sizeof ipValue, '\0');
    std::memcpy(key.data(), &ipValue, sizeof ipValue);
    key.append(cheatType);
    return key;
}

// Key of an imported cheater for the duplicate test: IP, a NUL byte, then CheatType.
inline std::string ImportedCheaterKey(std::string_view ip, std::string_view cheatType) {
    std::string key;
    key.reserve(ip.size() + 1 + cheatType.size());
    key.append(ip);
    key.push_back('\0');
    key.append(cheatType);
    return key;
}

// Indexes over Players, Cheaters and ImportedCheaters so that a lookup costs O(1)
// whatever the size of the tables. They mirror the tables and are rebuilt or updated
// by the code that changes them.
struct PlayerIndexes {
    // IPValue -> positions in Players holding it, in position order.
    std::unordered_map<std::uint32_t, std::vector<int>> PlayersByValue;
    // IP text -> first imported position holding it (positions 0 to PlayerCount - 1).
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> ImportedPlayersByIP;
    // Keys of the counted cheaters: the 4 bytes of IPValue followed by CheatType.
    std::unordered_set<std::string> CheaterKeys;
    // Keys of the imported cheaters: IP, a NUL byte, then CheatType.
    std::unordered_set<std::string> ImportedCheaterKeys;
    // IP texts of the imported cheaters.
    std::unordered_set<std::string, TextHash, std::equal_to<>> ImportedCheaterIPs;

    void Clear() {
        PlayersByValue.clear();
        ImportedPlayersByIP.clear();
        CheaterKeys.clear();
        ImportedCheaterKeys.clear();
        ImportedCheaterIPs.clear();
    }
};

} // namespace tovra
