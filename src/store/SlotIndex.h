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

// The memory of a flat index that grows to megabytes and is read at random: from 2 MiB
// on, aligned to 2 MiB and offered to the system for large pages (AdviseLargePages), so
// that its lookups need far fewer address translations and its first touch far fewer
// page faults.
void* AllocateLargeTable(std::size_t bytes);
void FreeLargeTable(void* data, std::size_t bytes);
template <class T> struct LargeTableAllocator {
    using value_type = T;
    LargeTableAllocator() = default;
    template <class U> LargeTableAllocator(const LargeTableAllocator<U>&) {}
    T* allocate(std::size_t count) {
        return static_cast<T*>(AllocateLargeTable(count * sizeof(T)));
    }
    void deallocate(T* data, std::size_t count) { FreeLargeTable(data, count * sizeof(T)); }
    friend bool operator==(const LargeTableAllocator&, const LargeTableAllocator&) { return true; }
};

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

    // a power of two in size, at most 3/4 of it used
    std::vector<Entry, LargeTableAllocator<Entry>> entries_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

// The same index for items kept in one list for the whole table (the bindings of every
// address), where an item is known by its place in that list rather than by a slot of
// its record. An entry is one 64-bit word: 24 bits of the item's hash, its record and
// the item, so that the index grows without asking the list for anything (the entries
// move in their order, and their new places come in the same order) and a lookup
// compares an item only when its record and bits match.
class ItemIndex {
  public:
    // Records and items are numbered below these limits.
    static constexpr std::uint32_t kMaxRecords = 0x10000;
    static constexpr std::uint32_t kMaxItems = 0xFFFFFF;

    // The item of record whose hash is hash and that equal(item) confirms; -1 when none.
    template <class Equal>
    std::int64_t Find(std::uint32_t record, std::uint64_t hash, Equal equal) const {
        if (count_ == 0) {
            return -1;
        }
        std::size_t place = 0;
        return FindPlace(record, hash, equal, place);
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
            __builtin_prefetch(&entries_[Home(Key(record, hash))]);
        }
    }

    // Notes that item of record has hash.
    void Insert(std::uint32_t record, std::uint64_t hash, std::size_t item) {
        MakeRoom();
        Place(Home(Key(record, hash)), Key(record, hash) | item);
        ++count_;
    }

    // Insert in the walk of a lookup (where a lookup of an item ends is where the item
    // goes): MakeRoom, then FindPlace, then Put when nothing was found. MakeRoom grows
    // the index as Insert would; FindPlace is Find that also gives, when it finds
    // nothing, the place where its walk ended, for Put as long as nothing is put
    // meanwhile.
    void MakeRoom() {
        if ((count_ + 1) * 4 > entries_.size() * 3) {
            Grow();
        }
    }
    template <class Equal>
    std::int64_t FindPlace(std::uint32_t record, std::uint64_t hash, Equal equal,
                           std::size_t& place) const {
        const std::uint64_t key = Key(record, hash);
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            const std::uint64_t entry = entries_[i];
            if (entry == kFree) {
                place = i;
                return -1;
            }
            if ((entry & ~kItemMask) == key && equal(static_cast<std::size_t>(entry & kItemMask))) {
                return static_cast<std::int64_t>(entry & kItemMask);
            }
        }
    }
    void Put(std::size_t place, std::uint32_t record, std::uint64_t hash, std::size_t item) {
        entries_[place] = Key(record, hash) | item;
        ++count_;
    }

    // Forgets every entry and gives the memory back.
    void Clear();
    std::size_t size() const { return count_; }

  private:
    // An entry: the hash's top 24 bits, the record's 16, the item's 24; all ones when
    // free (no item has that number).
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    static constexpr std::uint64_t kItemMask = kMaxItems;
    static std::uint64_t Key(std::uint32_t record, std::uint64_t hash) {
        return (hash >> 40 << 40) | (static_cast<std::uint64_t>(record) << 24);
    }
    std::size_t Home(std::uint64_t key) const {
        return static_cast<std::size_t>(((key >> 24) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // Puts entry in the first free place from home on.
    void Place(std::size_t home, std::uint64_t entry) {
        const std::size_t mask = entries_.size() - 1;
        while (entries_[home] != kFree) {
            home = (home + 1) & mask;
        }
        entries_[home] = entry;
    }
    // Doubles the entries and puts every entry back; from kLargeFrom entries on, takes
    // eight times as many at once (see Grow).
    void Grow();
    static constexpr std::size_t kLargeFrom = std::size_t{1} << 16;

    // a power of two in size, at most 3/4 of it used
    std::vector<std::uint64_t, LargeTableAllocator<std::uint64_t>> entries_;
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
