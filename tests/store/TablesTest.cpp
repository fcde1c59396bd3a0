#include "store/Capacities.h"
#include "store/DataStore.h"
#include "store/ExtraFindings.h"
#include "store/PlayerTables.h"
#include "store/ReportTables.h"
#include "store/SlotIndex.h"
#include "text/ShortHash.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra {
namespace {

// The index against a plain model, with hashes from a tiny set so that probe runs
// cross and wrap, deletions move entries back, and items of one record share their
// hash bits: every answer must still be the model's.
TEST(SlotIndex, AgreesWithAModelUnderCollisionsDeletionsAndGrowth) {
    std::mt19937 random(11);
    SlotIndex index;
    // record -> its items (an item is a number; its hash comes from a small set)
    std::map<std::uint32_t, std::vector<int>> model;
    const auto hashOf = [](int item) {
        return static_cast<std::uint64_t>(item % 7) << 32 | static_cast<std::uint32_t>(item);
    };
    const auto find = [&](std::uint32_t record, int item) {
        const std::vector<int>& items = model[record];
        return index.Find(record, hashOf(item),
                          [&](std::size_t slot) { return items[slot] == item; });
    };
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t record = random() % 300;
        std::vector<int>& items = model[record];
        const int item = static_cast<int>(random() % 40);
        const auto at = std::find(items.begin(), items.end(), item);
        const int expected = at == items.end() ? -1 : static_cast<int>(at - items.begin());
        ASSERT_EQ(find(record, item), expected) << "step " << step;
        if (random() % 5 == 0 && !items.empty()) {
            // Drop the first half of the record's items, as the name rotation does.
            for (std::size_t slot = 0; slot < items.size(); ++slot) {
                index.Erase(record, hashOf(items[slot]), slot);
            }
            items.erase(items.begin(), items.begin() + static_cast<long>(items.size() + 1) / 2);
            for (std::size_t slot = 0; slot < items.size(); ++slot) {
                index.Insert(record, hashOf(items[slot]), slot);
            }
        } else if (expected < 0) {
            index.Insert(record, hashOf(item), items.size());
            items.push_back(item);
        }
    }
    for (const auto& [record, items] : model) {
        for (int item = 0; item < 40; ++item) {
            const auto at = std::find(items.begin(), items.end(), item);
            EXPECT_EQ(find(record, item), at == items.end() ? -1 : at - items.begin());
        }
    }
    index.Clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.Find(0, hashOf(1), [](std::size_t) { return true; }), -1);
}

// The index of a table-wide item list against a plain model: hashes that share their
// top bits (the ones an entry keeps) within and across records, records at both ends of
// their range, and the index grown many times over, through both ways of adding.
TEST(ItemIndex, AgreesWithAModelUnderCollisionsAndGrowth) {
    std::mt19937 random(5);
    ItemIndex index;
    struct Item {
        std::uint32_t record;
        int value;
    };
    std::vector<Item> items; // the list: an item is its place in it
    std::map<std::pair<std::uint32_t, int>, std::size_t> model;
    // Top bits from a set of 5; the low bits differ, so only equal tells items apart.
    const auto hashOf = [](int value) {
        return static_cast<std::uint64_t>(value % 5) << 40 | static_cast<std::uint64_t>(value);
    };
    const auto find = [&](std::uint32_t record, int value) {
        return index.Find(record, hashOf(value), [&](std::size_t item) {
            return items[item].record == record && items[item].value == value;
        });
    };
    for (int step = 0; step < 40000; ++step) {
        const std::uint32_t pick = random() % 400;
        const std::uint32_t record = pick < 200 ? pick : ItemIndex::kMaxRecords - 1 - pick % 200;
        const int value = static_cast<int>(random() % 60);
        const auto at = model.find({record, value});
        const std::int64_t expected =
            at == model.end() ? -1 : static_cast<std::int64_t>(at->second);
        ASSERT_EQ(find(record, value), expected) << "step " << step;
        if (expected >= 0) {
            continue;
        }
        if (step % 2 == 0) {
            index.Insert(record, hashOf(value), items.size());
        } else {
            index.MakeRoom();
            std::size_t place = 0;
            ASSERT_EQ(index.FindPlace(
                          record, hashOf(value),
                          [&](std::size_t item) {
                              return items[item].record == record && items[item].value == value;
                          },
                          place),
                      -1);
            index.Put(place, record, hashOf(value), items.size());
        }
        model[{record, value}] = items.size();
        items.push_back(Item{record, value});
    }
    ASSERT_EQ(index.size(), items.size());
    for (std::size_t item = 0; item < items.size(); ++item) {
        EXPECT_EQ(find(items[item].record, items[item].value), static_cast<std::int64_t>(item));
    }
    // Grown on past the size whose memory is held apart (AllocateLargeTable), and
    // grown again from there: every item is still found.
    for (int value = 60; items.size() < 400000; ++value) {
        const std::uint32_t record = static_cast<std::uint32_t>(value) % 3000;
        index.Insert(record, hashOf(value), items.size());
        items.push_back(Item{record, value});
    }
    ASSERT_EQ(index.size(), items.size());
    for (std::size_t item = 0; item < items.size(); item += 97) {
        ASSERT_EQ(find(items[item].record, items[item].value), static_cast<std::int64_t>(item));
    }
    index.Clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(find(0, 1), -1);
}

// Texts of every length up to past the inline comparison's reach, equal and differing
// in exactly one byte at each place: the overlapping word loads must see every byte.
TEST(SameShortText, SeesEveryByteOfEveryLength) {
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string a;
        for (std::size_t i = 0; i < size; ++i) {
            a += static_cast<char>('a' + i % 26);
        }
        const std::string b = a;
        EXPECT_TRUE(SameShortText(a, b)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string c = a;
            c[at] = static_cast<char>(c[at] ^ 0x80);
            EXPECT_FALSE(SameShortText(a, c)) << size << " " << at;
            EXPECT_FALSE(SameShortText(c, a)) << size << " " << at;
        }
        EXPECT_FALSE(SameShortText(a, a + "x")) << size;
        EXPECT_FALSE(SameShortText(a + "x", a)) << size;
    }
}

// The keybind table's hash over texts of every length, each against the same text with
// one byte changed at each place: every byte must move the high bits the indexes take
// (the top 24 of the binding index, the top 32 of the address index), whether it lies
// in a whole word, the overlapping last word or the short tails.
TEST(ShortWordHash, EveryByteMovesTheHighBits) {
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string a;
        for (std::size_t i = 0; i < size; ++i) {
            a += static_cast<char>('a' + i % 26);
        }
        const std::uint64_t hash = ShortWordHash(a);
        EXPECT_EQ(hash, ShortWordHash(std::string(a))) << size;
        EXPECT_NE(hash >> 40, ShortWordHash(a + "x") >> 40) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const char flip : {'\x01', '\x80'}) {
                std::string c = a;
                c[at] = static_cast<char>(c[at] ^ flip);
                EXPECT_NE(hash >> 40, ShortWordHash(c) >> 40) << size << " " << at;
            }
        }
    }
}

// The names of the player records against the rule written out plainly: a name is
// added unless a filled slot holds it, an empty name equals an empty slot, and when all
// 50 are filled the 25 oldest make room. Few distinct names, so that repeats, the
// rotation and names seen again after it are common.
TEST(PlayerTable, NamesFollowTheSlotRuleThroughRotationImportAndReset) {
    std::mt19937 random(5);
    PlayerTable table;
    std::vector<std::vector<std::string>> model;
    const auto addSeen = [&](int position, const std::string& name) {
        std::vector<std::string>& names = model[static_cast<std::size_t>(position)];
        const bool full = names.size() >= static_cast<std::size_t>(kNameSlots);
        const bool held = std::find(names.begin(), names.end(), name) != names.end();
        if (name.empty() ? full : !held) {
            if (full) {
                names.erase(names.begin(), names.begin() + kNameSlots / 2);
            }
            if (!name.empty()) {
                names.push_back(name);
            }
        }
        table.AddSeenName(position, name);
    };
    const auto name = [&] {
        const unsigned n = random() % 90;
        return n == 0 ? std::string() : std::string("N").append(std::to_string(n));
    };
    table.AddImported(PlayerRecord{{"Imported List", "Ann"}, "10.0.0.1", 1});
    model.push_back({"Imported List", "Ann"});
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t value = 2; value < 6; ++value) {
            const std::string first = std::string("First").append(std::to_string(value));
            table.AddSeen(std::string("10.0.0.").append(std::to_string(value)), value, first);
            model.push_back({first});
        }
        for (int step = 0; step < 3000; ++step) {
            addSeen(static_cast<int>(random() % table.size()), name());
        }
        for (const std::string word : {"Imported", "Ann"}) {
            std::vector<std::string>& names = model[0];
            if (names.size() < static_cast<std::size_t>(kNameSlots) &&
                std::find(names.begin(), names.end(), word) == names.end()) {
                names.push_back(word);
            }
            table.MergeName(0, word);
        }
        for (std::size_t i = 0; i < table.size(); ++i) {
            ASSERT_EQ(table[i].Names, model[i]) << "round " << round << ", record " << i;
            for (const std::string& held : model[i]) {
                EXPECT_TRUE(table.HoldsName(static_cast<int>(i), held));
            }
            for (int n = 1; n < 90; ++n) {
                const std::string other = std::string("N").append(std::to_string(n));
                EXPECT_EQ(table.HoldsName(static_cast<int>(i), other),
                          std::find(model[i].begin(), model[i].end(), other) != model[i].end());
            }
        }
        // A new parse run: the added records go, and their positions are reused by
        // records that must not inherit their names.
        table.DropAdded();
        model.resize(1);
    }
    EXPECT_FALSE(table.HoldsName(0, "Nobody"));
    table.Clear();
    EXPECT_EQ(table.AddSeen("10.0.0.9", 9, "Zed"), 0);
    EXPECT_FALSE(table.HoldsName(0, "Imported List"));
    EXPECT_TRUE(table.HoldsName(0, "Zed"));
}

// Pairs, detail sets and bindings against plain lists: what is held is found, what is
// not is added while there is room, and a full list reports Full.
TEST(ReportTables, ListTestsAgreeWithAPlainSearch) {
    std::mt19937 random(3);
    PackageTable packages;
    KeybindTable keybinds;
    for (int step = 0; step < 30000; ++step) {
        const std::string key = std::string("K").append(std::to_string(random() % 4));
        const std::string name = std::string("n").append(std::to_string(random() % 700));
        const std::string ip = std::string("a").append(std::to_string(random() % 700));
        const int position = packages.FindOrAdd(key);
        const PackageRecord& record = packages[static_cast<std::size_t>(position)];
        const bool held = std::count(record.PlayerNames.begin(), record.PlayerNames.end(), name) +
                              std::count(record.PlayerIPs.begin(), record.PlayerIPs.end(), ip) >
                          0;
        const Added expected = held ? Added::Held
                               : record.PlayerNames.size() >= std::size_t{kMaxPackageSlots}
                                   ? Added::Full
                                   : Added::Yes;
        ASSERT_EQ(packages.AddPair(position, name, ip), expected) << "step " << step;

        const DetailSet details{static_cast<std::int32_t>(random() % 3),  1, 2, 3, 4,
                                static_cast<std::int32_t>(random() % 300)};
        const bool detailHeld = details[0] == 0 || std::count(record.Details.begin(),
                                                              record.Details.end(), details) > 0;
        ASSERT_EQ(packages.AddDetails(position, details),
                  detailHeld                                               ? Added::Held
                  : record.Details.size() >= std::size_t{kMaxPackageSlots} ? Added::Full
                                                                           : Added::Yes);

        const int address = keybinds.FindOrAdd(key, "name");
        const std::string binding = std::string("F").append(std::to_string(random() % 260)) + "=x";
        const std::vector<std::string_view> bindings =
            keybinds.Bindings(static_cast<std::size_t>(address));
        const bool bindingHeld = std::count(bindings.begin(), bindings.end(), binding + "\r\n") > 0;
        const Added bindingExpected = bindingHeld                                    ? Added::Held
                                      : bindings.size() >= std::size_t{kMaxBindings} ? Added::Full
                                                                                     : Added::Yes;
        // The same binding from an LF-only line is the same binding.
        ASSERT_EQ(keybinds.AddBinding(address, binding + (step % 2 ? "\r\n" : "\n")),
                  bindingExpected);
    }
    EXPECT_EQ(packages[0].PlayerNames.size(), static_cast<std::size_t>(kMaxPackageSlots));
    EXPECT_EQ(keybinds.BindingCount(0), static_cast<std::size_t>(kMaxBindings));
    packages.Clear();
    EXPECT_EQ(packages.FindOrAdd("K0"), 0);
    EXPECT_EQ(packages.AddPair(0, "n1", "a1"), Added::Yes);
}

// Bindings of every length, long ones among short ones, over many addresses: each
// record gives back its own texts whole and in order, by record and in the report's
// order, and an empty table gives back nothing.
TEST(ReportTables, BindingTextsStayWholeAndInOrderPerAddress) {
    std::mt19937 random(5);
    KeybindTable table;
    std::vector<std::vector<std::string>> model(40);
    for (int step = 0; step < 6000; ++step) {
        const auto address = static_cast<std::size_t>(random() % model.size());
        const std::size_t length = step % 500 == 0 ? 20000 + random() % 50000 : random() % 40;
        std::string text(length, static_cast<char>('a' + step % 26));
        text += std::to_string(step);
        const int position = table.FindOrAdd("10.0.0." + std::to_string(address), "n");
        ASSERT_GE(position, 0);
        if (table.AddBinding(position, text + "\n") == Added::Yes) {
            model[static_cast<std::size_t>(position)].push_back(text + "\r\n");
        }
    }
    std::vector<std::string> all;
    for (std::size_t position = 0; position < table.size(); ++position) {
        const std::vector<std::string_view> held = table.Bindings(position);
        ASSERT_EQ(std::vector<std::string>(held.begin(), held.end()), model[position]);
        all.insert(all.end(), model[position].begin(), model[position].end());
    }
    std::vector<std::string> written;
    for (const std::uint32_t item : table.BindingsByRecord(table.size())) {
        written.emplace_back(table.BindingText(item));
    }
    EXPECT_EQ(written, all);
    table.Clear();
    EXPECT_TRUE(table.BindingsByRecord(10).empty());
    EXPECT_EQ(table.FindOrAdd("10.0.0.1", "n"), 0);
    EXPECT_EQ(table.BindingCount(0), 0u);
}

// A copy of a table (the watch takes the window's tables and gives them back) owns its
// texts: it reads the same after the original is cleared, and either can go on alone.
TEST(ReportTables, ACopyKeepsItsTextsWhenTheOriginalIsCleared) {
    auto original = std::make_unique<DataStore>();
    const int package = original->PackageEntries.FindOrAdd("Pkg.u");
    original->PackageEntries.AddPair(package, "A long player name of forty bytes......", "1.2.3.4");
    const int actor = original->ActorEntries.FindOrAdd("Actor");
    original->ActorEntries.AddPair(actor, "Zed", "5.6.7.8");
    const int address = original->KeybindEntries.FindOrAdd("9.9.9.9", "Kilo");
    original->KeybindEntries.AddBinding(address, std::string(100, 'k') + "\r\n");

    DataStore copy = *original;
    DataStore assigned;
    assigned = copy;
    original->PackageEntries.Clear();
    original->ActorEntries.Clear();
    original->KeybindEntries.Clear();
    original.reset();
    for (const DataStore* store : {&copy, &assigned}) {
        EXPECT_EQ(store->PackageEntries[0].PlayerNames[0],
                  "A long player name of forty bytes......");
        EXPECT_EQ(store->PackageEntries[0].PlayerIPs[0], "1.2.3.4");
        EXPECT_EQ(store->ActorEntries[0].PlayerNames[0], "Zed");
        EXPECT_EQ(store->KeybindEntries.Bindings(0),
                  std::vector<std::string_view>{std::string(100, 'k') + "\r\n"});
    }
    EXPECT_EQ(copy.PackageEntries.AddPair(0, "Other", "4.4.4.4"), Added::Yes);
    EXPECT_EQ(copy.KeybindEntries.AddBinding(0, std::string(100, 'k')), Added::Held);
    EXPECT_EQ(copy.KeybindEntries.AddBinding(0, "x=y"), Added::Yes);
    EXPECT_EQ(assigned.KeybindEntries.BindingCount(0), 1u);
}

// The extra findings keep each key once, in the order first met, with their texts,
// through the growth of their index; past the limit a finding is only counted, as often
// as it is met, while the ones held stay found.
TEST(ExtraFindings, KeepsEachKeyOnceUpToTheLimitAndCountsTheRest) {
    ExtraFindingTable table;
    const auto key = [](int i) { return CheaterKey(static_cast<std::uint32_t>(i), "Aim\r\n"); };
    // Appended, not "N" + std::to_string(i): GCC 12 at -O3 sees a false overlap there.
    const auto name = [](int i) { return std::string("N").append(std::to_string(i)); };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i) {
            table.Add(key(i), name(i), "Aim\r\n", "10.0.0.1", static_cast<std::uint32_t>(i));
        }
    }
    ASSERT_EQ(table.size(), 5000u);
    EXPECT_EQ(table.Missed(), 0);
    for (const int i : {0, 1, 2047, 4999}) {
        const ExtraFindingTable::Record record = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(record.Name, name(i));
        EXPECT_EQ(record.CheatType, "Aim\r\n");
        EXPECT_EQ(record.IP, "10.0.0.1");
        EXPECT_EQ(record.IPValue, static_cast<std::uint32_t>(i));
    }
    // The same address value with another cheat type is another key.
    table.Add(CheaterKey(7, "Wall\r\n"), "W", "Wall\r\n", "10.0.0.7", 7);
    EXPECT_EQ(table.size(), 5001u);

    for (int i = 5000; table.size() < static_cast<std::size_t>(kMaxExtraFindings); ++i) {
        table.Add(key(i), "M", "Aim\r\n", "10.0.0.2", 0);
    }
    table.Add(key(-1), "M", "Aim\r\n", "10.0.0.2", 0);
    table.Add(key(-1), "M", "Aim\r\n", "10.0.0.2", 0);
    table.Add(key(3), "M", "Aim\r\n", "10.0.0.2", 0); // held: neither kept nor counted
    EXPECT_EQ(table.size(), static_cast<std::size_t>(kMaxExtraFindings));
    EXPECT_EQ(table.Missed(), 2);
    EXPECT_EQ(table[3].Name, "N3");

    table.Clear();
    EXPECT_TRUE(table.empty());
    table.Add(key(3), "again", "Aim\r\n", "10.0.0.3", 3);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Name, "again");
}

#ifndef __SANITIZE_ADDRESS__
// A large keybind table takes the room of all it can hold at once; a system that will
// not grant that much (a limit on the address space here, as strict overcommit would)
// must only cost that: the table grows as it needs and keeps every binding.
TEST(ReportTables, AKeybindTableRefusedItsWholeRoomStillHoldsEverything) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what the table needs, far from the room it asks for at once.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        if (pages == 0) {
            _exit(2);
        }
        const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{size + (48u << 20), size + (48u << 20)};
        setrlimit(RLIMIT_AS, &limit);
        KeybindTable table;
        bool ok = true;
        for (int i = 0; i < 20000 && ok; ++i) {
            // Appended, not "text" + std::to_string(): GCC 12's -Wrestrict misreads that
            // at -O3.
            std::string address = "10.0.";
            address += std::to_string(i % 5000);
            std::string binding = "K";
            binding += std::to_string(i);
            binding += "\r\n";
            const int position = table.FindOrAdd(address, "n");
            ok = position >= 0 && table.AddBinding(position, binding) == Added::Yes;
        }
        ok = ok && table.size() == 5000 && table.BindingCount(4999) == 4 &&
             table.Bindings(4999).back() == "K19999\r\n";
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
} // namespace tovra
