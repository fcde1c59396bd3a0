// A flat hash index over the list slots of a table's records (the names of a player,
// the pairs and detail sets of a package, the bindings of an address), so that the
// test "does this record hold this item?" costs O(1) whatever the record holds.
//
// The key is (record, 32 bits of the item's hash); the value is the first slot of the
// record whose item has that hash. A hit is confirmed by comparing the item itself;
// only when two items of one record share the 32 bits (rare, or forced by a crafted
// input) does a lookup compare the record's items one by one, so a collision costs
// time, never a wrong answer. An entry takes 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovra {

class SlotIndex {
  public:
    // Records and slots are numbered below these limits (the tables' capacities).
    static constexpr std::uint32_t kMaxRecords = 0x10000;
    static constexpr std::uint32_t kMaxSlots = 0xFFFF;

    // The slot of record whose item equal(slot) confirms, the item's hash being hash;
    // -1 when none. filled: how many slots the record fills.
    template <class Equal>
    int Find(std::uint32_t record, std::uint64_t hash, std::size_t filled, Equal equal) const {
        const int first = Lookup(record, hash);
        if (first < 0) {
            return -1;
        }
        if (equal(static_cast<std::size_t>(first))) {
            return first;
        }
        for (std::size_t slot = 0; slot < filled; ++slot) { // another item with these bits
            if (equal(slot)) {
                return static_cast<int>(slot);
            }
        }
        return -1;
    }

    // Notes that slot of record holds an item with hash. A lower slot noted with the
    // same bits keeps its entry.
    void Insert(std::uint32_t record, std::uint64_t hash, std::size_t slot);
    // Forgets the entry of (record, hash): call it for every item of a record whose
    // slots change, then Insert the items that stay.
    void Erase(std::uint32_t record, std::uint64_t hash);
    // Forgets every entry and gives the memory back.
    void Clear();
    std::size_t size() const { return count_; }

  private:
    struct Entry {
        std::uint32_t bits;   // the high 32 bits of the item's hash
        std::uint16_t record; // the record's position
        std::uint16_t slot;   // kFree when the entry is free
    };
    static constexpr std::uint16_t kFree = 0xFFFF;

    static std::uint32_t Bits(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    std::size_t Home(std::uint32_t record, std::uint32_t bits) const;
    int Lookup(std::uint32_t record, std::uint64_t hash) const;
    void Grow();

    std::vector<Entry> entries_; // a power of two in size, at most half of it used
    std::size_t count_ = 0;
    int shift_ = 64;
};

// A flat map from a 32-bit value (an address value) to a position, for the one lookup
// every "Client IP " line makes: one probe of an 8-byte entry instead of a chase
// through the nodes of a hash map.
class ValueIndex {
  public:
    // The position noted for value; -1 when none.
    int Find(std::uint32_t value) const;
    // Notes position for value unless the value has one.
    void Insert(std::uint32_t value, int position);
    // Forgets every entry and gives the memory back.
    void Clear();
    std::size_t size() const { return count_; }

  private:
    struct Entry {
        std::uint32_t value;
        std::int32_t position; // -1 when the entry is free
    };
    std::size_t Home(std::uint32_t value) const;
    void Grow();

    std::vector<Entry> entries_; // a power of two in size, at most half of it used
    std::size_t count_ = 0;
    int shift_ = 64;
};

} // namespace tovra
