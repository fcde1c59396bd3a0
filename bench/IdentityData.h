// Tables at full capacity for the identity benchmarks: 35000 addresses of 50 names
// and 1000 cheaters. Half the records are imported (the first slot holds the whole
// name list), half come from a parse run (one name a slot). Most names belong to one
// address; some are shared by groups of four addresses (they link them) and a few are
// common.
#pragma once

#include "store/Capacities.h"
#include "store/DataStore.h"
#include "text/IPToValue.h"

#include <random>
#include <string>

namespace tovra::bench {

inline std::string BenchAddress(int i) {
    return "10." + std::to_string((i >> 16) & 0xFF) + "." + std::to_string((i >> 8) & 0xFF) + "." +
           std::to_string(i & 0xFF);
}

// The tables with players addresses, the cheaters as at full capacity.
inline void FillTables(DataStore& store, int players) {
    std::mt19937 random(13);
    for (int i = 0; i < players; ++i) {
        const bool imported = i < players / 2;
        PlayerRecord record;
        record.IP = BenchAddress(i);
        record.IPValue = IPToValue(record.IP);
        std::string list;
        for (int k = 0; k < kNameSlots; ++k) {
            std::string name;
            const unsigned pick = random() % 100;
            if (pick < 2) {
                name = "Player" + std::to_string(random() % 4); // common
            } else if (pick < 10) {
                // Shared with up to three neighbours: they become one identity.
                name = "Alt" + std::to_string(i / 4) + "_" + std::to_string(random() % 3) + "Clan";
            } else {
                name = "Name" + std::to_string(i) + "_" + std::to_string(k) + "xX";
            }
            if (imported) {
                list += (list.empty() ? "" : " ") + name;
            } else {
                record.Names.push_back(name);
            }
        }
        if (imported) {
            record.Names.push_back(list);
        }
        store.Players.Add(std::move(record));
        if (i + 1 == players / 2) {
            store.Players.TakeAddedIntoImported();
        }
    }
    for (int c = 0; c < kMaxCheaters; ++c) {
        const int i = static_cast<int>(random() % players);
        CheaterRecord cheater;
        cheater.IP = BenchAddress(i);
        cheater.IPValue = IPToValue(cheater.IP);
        cheater.Name = "Name" + std::to_string(i) + "_0xX";
        cheater.CheatType = "[Cheat Package]Aimbot" + std::to_string(c) + ".u\r\n";
        store.Cheaters.Add(std::move(cheater));
    }
}

inline void FillFullTables(DataStore& store) {
    FillTables(store, kMaxPlayers);
}

} // namespace tovra::bench
