// ParseLogLine over the lines of a log, then the player list written, imported and
// written again. Checked: the tables stay within their capacities; players are kept
// in the order their address value first appeared, each with the names the 50-slot
// rule gives; cheaters are distinct and end with one CR LF; the file is CR LF only and
// reads back into a list that writes itself again unchanged.
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "PlayerListChecks.h"

#include "detect/ParseLogLine.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tovra::fuzz {

namespace {

// The classifier's order: a line reaches the "Client IP " case only when it holds
// none of the markers tested before it.
bool IsConnectionLine(std::string_view line) {
    static constexpr std::string_view kEarlier[] = {"#### - Player Name",
                                                    "#### - Player IP",
                                                    "#### - Method",
                                                    "#### - Misc        : Illegal Menu Mod is",
                                                    "#### - Action      :",
                                                    "[Cheat Keybind Info",
                                                    "[Cheat ",
                                                    "[Corrupt ",
                                                    "[Bad CRC]"};
    for (const std::string_view marker : kEarlier) {
        if (line.find(marker) != std::string_view::npos) {
            return false;
        }
    }
    return line.find("Client IP ") != std::string_view::npos;
}

// One player record as the rule keeps it: 50 slots, an empty slot is free, and when
// all are taken the 25 oldest names make room.
struct ModelPlayer {
    std::uint32_t Value = 0;
    std::array<std::string, 50> Slots;

    void See(std::string_view name) {
        for (const std::string& slot : Slots) {
            if (slot == name) {
                return;
            }
        }
        for (std::string& slot : Slots) {
            if (slot.empty()) {
                slot = name;
                return;
            }
        }
        for (int i = 0; i < 25; ++i) {
            Slots[static_cast<std::size_t>(i)] = std::move(Slots[static_cast<std::size_t>(i + 25)]);
            Slots[static_cast<std::size_t>(i + 25)].clear();
        }
        Slots[25] = name;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const std::string& slot : Slots) {
            if (!slot.empty()) {
                names.push_back(slot);
            }
        }
        return names;
    }
};

} // namespace

int FuzzParseLogLine(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::vector<std::string> lines =
        ReferenceLines(std::string_view(reinterpret_cast<const char*>(data), size));

    DataStore store;
    FuzzHost host;
    DroppedRecords dropped;
    std::vector<ModelPlayer> model;
    std::unordered_map<std::uint32_t, std::size_t> modelIndex;
    for (const std::string& line : lines) {
        const std::size_t playersBefore = store.Players.size();
        const std::size_t cheatersBefore = store.Cheaters.size();
        ParseLogLine(store, host, line, dropped);

        // Records are only ever appended, one at most per line.
        FUZZ_CHECK(store.Players.size() == playersBefore ||
                   store.Players.size() == playersBefore + 1);
        FUZZ_CHECK(store.Cheaters.size() == cheatersBefore ||
                   store.Cheaters.size() == cheatersBefore + 1);
        FUZZ_CHECK(store.Players.size() <= static_cast<std::size_t>(kMaxPlayers));
        FUZZ_CHECK(store.Cheaters.size() <= static_cast<std::size_t>(kMaxCheaters));
        if (store.Cheaters.size() > cheatersBefore) {
            const CheaterRecord& added = store.Cheaters.back();
            FUZZ_CHECK_EQ(added.IPValue, IPToValue(added.IP));
            FUZZ_CHECK(added.CheatType.size() >= 2);
            FUZZ_CHECK_EQ(added.CheatType.substr(added.CheatType.size() - 2), "\r\n");
            FUZZ_CHECK_EQ(added.CheatType.find('\n'), added.CheatType.size() - 1);
        }

        if (!IsConnectionLine(line)) {
            FUZZ_CHECK_EQ(store.Players.size(), playersBefore);
            continue;
        }
        const std::uint32_t value = IPToValue(ExtractClientIP(line));
        const std::string_view name = ExtractPlayerName(line);
        const auto found = modelIndex.find(value);
        if (found == modelIndex.end()) {
            if (model.size() < static_cast<std::size_t>(kMaxPlayers)) {
                FUZZ_CHECK_EQ(store.Players.size(), playersBefore + 1);
                FUZZ_CHECK_EQ(store.Players.back().IP, ExtractClientIP(line));
                modelIndex.emplace(value, model.size());
                ModelPlayer& player = model.emplace_back();
                player.Value = value;
                player.Slots[0] = name;
            }
        } else {
            model[found->second].See(name);
        }
    }

    // The players: in order of first appearance, with the model's names.
    FUZZ_CHECK_EQ(store.Players.size(), model.size());
    FUZZ_CHECK_EQ(store.PlayerCount(), 0);
    for (std::size_t i = 0; i < model.size(); ++i) {
        const PlayerRecord& player = store.Players[i];
        FUZZ_CHECK_EQ(player.IPValue, model[i].Value);
        const std::vector<std::string> names = model[i].Names();
        FUZZ_CHECK_EQ(player.Names.size(), names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            FUZZ_CHECK_EQ(player.Names[k], names[k]);
        }
        FUZZ_CHECK_EQ(store.Players.FirstWithValue(player.IPValue), static_cast<int>(i));
        FUZZ_CHECK_EQ(store.Players.NextWithValue(static_cast<int>(i)), -1);
    }
    // The cheaters: no two with the same address value and description.
    std::unordered_set<std::string> cheaterKeys;
    for (const CheaterRecord& cheater : store.Cheaters) {
        FUZZ_CHECK(store.Cheaters.Holds(cheater.IPValue, cheater.CheatType));
        cheaterKeys.insert(CheaterKey(cheater.IPValue, cheater.CheatType));
    }
    FUZZ_CHECK_EQ(cheaterKeys.size(), store.Cheaters.size());
    if (!dropped.Empty()) {
        FUZZ_CHECK(store.Players.size() == static_cast<std::size_t>(kMaxPlayers) ||
                   store.Cheaters.size() == static_cast<std::size_t>(kMaxCheaters));
    }

    CheckPlayerListRoundTrip(store, host, /*expectFixedPointAtOnce=*/false);
    return 0;
}

} // namespace tovra::fuzz
