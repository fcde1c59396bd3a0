// A flat hash index over the list slots of a table's records (the names of a player,
// the pairs and detail sets of a package, the bindings of an address), so that the
// test "does this record hold this item?" costs O(1) whatever the record holds. With
// one record it serves as the index of a table's keys (slot = position).
//
// An entry is (record, 32 bits of the item's hash, slot): 8 bytes. A lookup visits the
// entries with the record and the bits and compares each slot's item with the one
// looked for, so items that share the bits (by chance, or forced by a crafted input)
// cost one more comparison each, never a wrong answer.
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

    // The slot of record whose item has hash and is confirmed by equal(slot); -1 when
    // none.
    template <class Equal> int Find(std::uint32_t record, std::uint64_t hash, Equal equal) const {
        if (count_ == 0) {
            return -1;
        }
        const std::uint32_t bits = Bits(hash);
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t i = Home(record, bits);; i = (i + 1) & mask) {
            const Entry& entry = entries_[i];
            if (entry.slot == kFree) {
                return -1;
            }
            if (entry.bits == bits && entry.record == record && equal(std::size_t{entry.slot})) {
                return entry.slot;
            }
        }
    }

    // The first slot a lookup of record and hash would compare, without comparing it;
    // -1 when none. (A value, not a call per slot: a loop that only prefetches may be
    // dropped by the compiler.)
    int FirstCandidate(std::uint32_t record, std::uint64_t hash) const {
        return Find(record, hash, [](std::size_t) { return true; });
    }

    // Starts fetching the entry where a lookup of record and hash begins.
    void Prefetch(std::uint32_t record, std::uint64_t hash) const {
        if (!entries_.empty()) {
            __builtin_prefetch(&entries_[Home(record, Bits(hash))]);
        }
    }

    // Notes that slot of record holds an item with hash.
    void Insert(std::uint32_t record, std::uint64_t hash, std::size_t slot);
    // Forgets that slot of record holds an item with hash: call it for every item of a
    // record whose slots change, then Insert the items that stay.
    void Erase(std::uint32_t record, std::uint64_t hash, std::size_t slot);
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
    std::size_t Home(std::uint32_t record, std::uint32_t bits) const {
        const std::uint64_t key = (static_cast<std::uint64_t>(record) << 32) | bits;
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow();

    std::vector<Entry> entries_; // a power of two in size, at most 3/4 of it used
    std::size_t count_ = 0;
    int shift_ = 64;
};

// The same index for items kept in one list for the whole table (the bindings of every
// address), where an item is known by its place in that list rather than by a slot of
// its record: an entry is (32 bits of the item's hash, item). The record takes part in
// the entry's place only, so equal(item) must confirm the record as well as the item.
class ItemIndex {
  public:
    static constexpr std::uint32_t kMaxItems = 0xFFFFFFFE;

    // The item of record whose hash is hash and that equal(item) confirms; -1 when none.
    template <class Equal>
    std::int64_t Find(std::uint32_t record, std::uint64_t hash, Equal equal) const {
        if (count_ == 0) {
            return -1;
        }
        const std::uint32_t bits = Bits(hash);
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t i = Home(record, bits);; i = (i + 1) & mask) {
            const Entry& entry = entries_[i];
            if (entry.item == kFree) {
                return -1;
            }
            if (entry.bits == bits && equal(std::size_t{entry.item})) {
                return entry.item;
            }
        }
    }
    // The first item a lookup of record and hash would compare, without comparing it:
    // the one whose memory the lookup will most likely touch; -1 when none. (A value,
    // not a call per item: a loop that only prefetches may be dropped by the compiler.)
    std::int64_t FirstCandidate(std::uint32_t record, std::uint64_t hash) const {
        return Find(record, hash, [](std::size_t) { return true; });
    }

    // Starts fetching the entry where a lookup of record and hash begins.
    void Prefetch(std::uint32_t record, std::uint64_t hash) const {
        if (!entries_.empty()) {
            __builtin_prefetch(&entries_[Home(record, Bits(hash))]);
        }
    }

    // Notes that item of record has hash. The entries do not keep their records, so
    // when the index grows it asks recordOf(item) for the record of each item.
    template <class RecordOf>
    void Insert(std::uint32_t record, std::uint64_t hash, std::size_t item, RecordOf recordOf) {
        if ((count_ + 1) * 4 > entries_.size() * 3) {
            std::vector<Entry> old = Grow();
            for (const Entry& entry : old) {
                if (entry.item != kFree) {
                    Place(Home(recordOf(std::size_t{entry.item}), entry.bits), entry);
                }
            }
        }
        const std::uint32_t bits = Bits(hash);
        Place(Home(record, bits), Entry{bits, static_cast<std::uint32_t>(item)});
        ++count_;
    }
    // Forgets every entry and gives the memory back.
    void Clear();
    std::size_t size() const { return count_; }

  private:
    struct Entry {
        std::uint32_t bits; // the high 32 bits of the item's hash
        std::uint32_t item; // kFree when the entry is free
    };
    // Puts entry in the first free place from home on.
    void Place(std::size_t home, const Entry& entry) {
        const std::size_t mask = entries_.size() - 1;
        while (entries_[home].item != kFree) {
            home = (home + 1) & mask;
        }
        entries_[home] = entry;
    }
    // Doubles the entries, all free; returns the old ones.
    std::vector<Entry> Grow();
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;

    static std::uint32_t Bits(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    std::size_t Home(std::uint32_t record, std::uint32_t bits) const {
        const std::uint64_t key = (static_cast<std::uint64_t>(record) << 32) | bits;
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<Entry> entries_; // a power of two in size, at most 3/4 of it used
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
    // Starts fetching the entry where a lookup of value begins.
    void Prefetch(std::uint32_t value) const {
        if (!entries_.empty()) {
            __builtin_prefetch(&entries_[Home(value)]);
        }
    }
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
