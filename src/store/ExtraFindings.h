// The findings a run met beyond the cheater tables' capacities. The player list keeps
// at most 1000 cheaters of each kind, as its readers expect; the answers about players
// (the identities, `who`, the results window) must not lose a cheater for that, so the
// findings that do not fit there are kept here, compactly, up to a generous limit of
// their own.
#pragma once

#include "store/SlotIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// How many findings a table of extra findings keeps; the ones past it are counted.
constexpr int kMaxExtraFindings = 100000;

class ExtraFindingTable {
  public:
    // A finding as held: the views stay valid until the table changes.
    struct Record {
        std::string_view Name;
        std::string_view CheatType; // as the cheater table holds it, with its line end
        std::string_view IP;
        std::uint32_t IPValue = 0;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Record operator[](std::size_t i) const;

    // Adds a finding unless one with the same key (the cheater table's duplicate key,
    // CheaterKey or ImportedCheaterKey) is held. When the table is full the finding is
    // only counted in Missed().
    void Add(std::string_view key, std::string_view name, std::string_view cheatType,
             std::string_view ip, std::uint32_t value);
    // Findings not kept because the table was full, counted as often as they were
    // met (telling repeats apart would cost memory without bound).
    long long Missed() const { return missed_; }
    // Empties the table and gives its memory back.
    void Clear();

  private:
    struct Entry {
        std::uint32_t Begin = 0; // in text_: key, name, cheat type, address
        std::uint32_t KeyLength = 0;
        std::uint32_t NameLength = 0;
        std::uint32_t TypeLength = 0;
        std::uint32_t IPLength = 0;
        std::uint32_t IPValue = 0;
    };
    std::string_view Key(const Entry& entry) const;
    bool Holds(std::string_view key, std::uint64_t hash) const;

    // The texts of every entry one after the other; within 4 GiB, as a finding comes
    // from one line of at most a few MiB and there are at most kMaxExtraFindings. Once
    // a run overflows the cheater table it usually overflows it by thousands: the texts
    // and entries get a large page's room at once (LargeTableAllocator) instead of
    // growing through a dozen copies, each to memory touched for the first time.
    std::vector<char, LargeTableAllocator<char>> text_;
    std::vector<Entry, LargeTableAllocator<Entry>> entries_;
    // The entries by their keys' hashes, open addressing at most half full: 32 bits of
    // the hash, which give the slot's place, and the entry's number + 1 (0: free).
    struct Slot {
        std::uint32_t Bits = 0;
        std::uint32_t Entry = 0;
    };
    std::vector<Slot> byHash_;
    void Place(Slot slot);
    long long missed_ = 0;
};

} // namespace tovra
