// The report tables: their records, and table types whose operations keep the lookup
// indexes beside the records in step. Code outside the store reads the records and
// changes them only through these operations.
#pragma once

#include "store/PlayerTables.h"
#include "store/SlotIndex.h"
#include "store/TextArena.h"
#include "text/ShortHash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovra {

using ReportKeySet = TextSet;
template <class Value>
using ReportKeyMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// The six numbers of one corrupt-package detail set, in the order Names, K, Imports,
// Exports, Gen, Lazy.
using DetailSet = std::array<std::int32_t, 6>;

// One package. The unknown-package and cheat-package reports use the pair list
// (PlayerNames[i] belongs with PlayerIPs[i]); the corrupt-package report uses the
// detail list. Only filled slots are stored, in slot order. The texts of the pairs
// lie in the table (PairIndex), valid until it is cleared.
struct PackageRecord {
    std::string PackageName;
    std::vector<std::string_view> PlayerNames;
    std::vector<std::string_view> PlayerIPs;
    std::vector<DetailSet> Details; // NamesValues, KValues, ... of slot s in Details[s]
};

// One detail text of the console-timeout and cheat report with its pairs. Only taken
// pairs are stored (a pair is taken when its name or its address is not empty), in
// slot order; PlayerNames[k] belongs with PlayerIPs[k]. The texts of the pairs lie in
// the table (PairIndex), valid until it is cleared.
struct DetailTextRecord {
    std::string Actor;
    std::vector<std::string_view> PlayerNames;
    std::vector<std::string_view> PlayerIPs;
};

// One client address of the keybind reports. Its distinct bindings are kept by the
// table (KeybindTable::ForEachBinding); the record holds how many and the first and
// last of them in the table's list.
struct KeybindRecord {
    std::string IP;
    std::string Name;
    std::uint32_t FirstBinding = 0;
    std::uint32_t LastBinding = 0;
    std::uint32_t BindingCount = 0;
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

// What an operation that adds to a record's list did.
enum class Added {
    Yes,  // added
    Held, // the record held it already (or it is not kept): nothing changed
    Full, // the record's list is full: not added
};

// The standard library's hash of a text.
struct LibraryTextHash {
    std::uint64_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// A hash of short texts (addresses, key bindings) that reads them 8 bytes at a time,
// its high bits (which the indexes take) mixed from every bit of the text.
struct ShortTextHash {
    std::uint64_t operator()(std::string_view text) const { return ShortWordHash(text); }
};

// Records found by a key text, each key once, in order of first appearance. The keys
// are found through a flat index of their hashes (one record, the position as slot).
template <class Record, std::string Record::*Key, class Hash = LibraryTextHash>
class KeyedTable : public RecordList<Record> {
  public:
    // The hash the lookups of a key text use.
    static std::uint64_t KeyHash(std::string_view key) { return Hash{}(key); }
    // Position of the record with key; -1 when none.
    int Find(std::string_view key) const { return Find(key, KeyHash(key)); }
    // The same with the key's KeyHash.
    int Find(std::string_view key, std::uint64_t hash) const {
        return keys_.Find(0, hash, [&](std::size_t position) {
            return SameShortText(this->records_[position].*Key, key);
        });
    }

  protected:
    // Position of the record with key, created behind the others when the key is new;
    // -1 when it is new and the table already holds capacity records.
    int FindOrAdd(std::string_view key, int capacity) {
        return FindOrAdd(key, KeyHash(key), capacity);
    }
    int FindOrAdd(std::string_view key, std::uint64_t hash, int capacity) {
        const int found = Find(key, hash);
        if (found >= 0) {
            return found;
        }
        if (this->records_.size() >= static_cast<std::size_t>(capacity)) {
            return -1;
        }
        const std::size_t position = this->records_.size();
        this->records_.emplace_back().*Key = key;
        keys_.Insert(0, hash, position);
        return static_cast<int>(position);
    }
    Record& At(int position) { return this->records_[static_cast<std::size_t>(position)]; }
    void ClearKeys() {
        std::vector<Record>().swap(this->records_);
        keys_.Clear();
    }
    // Starts fetching where a lookup of the key with hash begins.
    void PrefetchKey(std::uint64_t hash) const { keys_.Prefetch(0, hash); }
    // The position of the record a lookup of the key with hash would compare first,
    // without comparing: the one whose memory the lookup will most likely touch; -1
    // when none.
    int KeyCandidate(std::uint64_t hash) const { return keys_.FirstCandidate(0, hash); }

  private:
    SlotIndex keys_;
};

// The pair lists of the package and actor records: each name and each address at most
// once under a record, found in O(1) through one index of names and one of addresses
// for the whole table. The texts of the pairs are kept here, in an arena.
class PairIndex {
  public:
    PairIndex() = default;
    // A copy holds the indexes; the texts are the records', which the copied table
    // moves into the copy's arena with TakeTexts.
    PairIndex(const PairIndex& other) : names_(other.names_), addresses_(other.addresses_) {}
    PairIndex& operator=(const PairIndex&) = delete;
    PairIndex(PairIndex&&) noexcept = default;
    PairIndex& operator=(PairIndex&&) noexcept = default;
    // Copies the pair texts of records (which may lie in another table's arena) into
    // this one's, and points the records at the copies.
    template <class Record> void TakeTexts(std::vector<Record>& records) {
        for (Record& record : records) {
            for (std::string_view& name : record.PlayerNames) {
                name = texts_.Add(name);
            }
            for (std::string_view& ip : record.PlayerIPs) {
                ip = texts_.Add(ip);
            }
        }
    }

    template <class Record>
    Added Add(std::uint32_t position, Record& record, std::string_view name,
              std::string_view address, int capacity);
    void Clear() {
        names_.Clear();
        addresses_.Clear();
        texts_.Clear();
    }

  private:
    SlotIndex names_;
    SlotIndex addresses_;
    TextArena texts_;
};

// The packages of the unknown-, corrupt- and cheat-package reports.
class PackageTable : public KeyedTable<PackageRecord, &PackageRecord::PackageName> {
  public:
    PackageTable() = default;
    PackageTable(const PackageTable& other)
        : KeyedTable(other), pairs_(other.pairs_), details_(other.details_) {
        pairs_.TakeTexts(records_);
    }
    PackageTable& operator=(const PackageTable& other) {
        if (this != &other) {
            *this = PackageTable(other);
        }
        return *this;
    }
    PackageTable(PackageTable&&) noexcept = default;
    PackageTable& operator=(PackageTable&&) noexcept = default;

    // Position of package's record, created when new; -1 when it is new and the table
    // holds kMaxPackages records.
    int FindOrAdd(std::string_view package);
    // Adds the pair (name, address) to the record at position unless the record lists
    // the name or the address already; Full when it holds kMaxPackageSlots pairs.
    Added AddPair(int position, std::string_view name, std::string_view address);
    // Adds a detail set to the record at position unless it holds the same set or
    // its Names number is 0 (Held); Full when it holds kMaxPackageSlots sets.
    Added AddDetails(int position, const DetailSet& details);
    void Clear();

  private:
    PairIndex pairs_;
    SlotIndex details_;
};

// The detail texts of the console-timeout and cheat report.
class DetailTextTable : public KeyedTable<DetailTextRecord, &DetailTextRecord::Actor> {
  public:
    DetailTextTable() = default;
    DetailTextTable(const DetailTextTable& other) : KeyedTable(other), pairs_(other.pairs_) {
        pairs_.TakeTexts(records_);
    }
    DetailTextTable& operator=(const DetailTextTable& other) {
        if (this != &other) {
            *this = DetailTextTable(other);
        }
        return *this;
    }
    DetailTextTable(DetailTextTable&&) noexcept = default;
    DetailTextTable& operator=(DetailTextTable&&) noexcept = default;

    // Position of actor's record, created when new; -1 when it is new and the table
    // holds kMaxActors records.
    int FindOrAdd(std::string_view actor);
    // Adds the pair (name, address) to the record at position unless the record lists
    // the name or the address already; Full when it holds kMaxActorPairs pairs.
    Added AddPair(int position, std::string_view name, std::string_view address);
    void Clear();

  private:
    PairIndex pairs_;
};

// The client addresses of the keybind reports. The bindings of all records are kept
// in one list, their texts in an arena (no allocation per binding), each record's in a
// chain in the order they came.
class KeybindTable : public KeyedTable<KeybindRecord, &KeybindRecord::IP, ShortTextHash> {
  public:
    KeybindTable() = default;
    // A copy keeps its own texts.
    KeybindTable(const KeybindTable& other);
    KeybindTable& operator=(const KeybindTable& other) {
        if (this != &other) {
            *this = KeybindTable(other);
        }
        return *this;
    }
    KeybindTable(KeybindTable&&) noexcept = default;
    KeybindTable& operator=(KeybindTable&&) noexcept = default;

    // The hash the lookups of a binding use: of its text without its line end.
    static std::uint64_t BindingHash(std::string_view text) { return KeyHash(text); }

    // Position of the record of address, created with name when new; -1 when it is new
    // and the table holds kMaxKeybindEntries records.
    int FindOrAdd(std::string_view address, std::string_view name) {
        return FindOrAdd(address, KeyHash(address), name);
    }
    // The same with the address's KeyHash and, when not -1, a position that may hold
    // the address's record (RecordCandidate), looked at first.
    int FindOrAdd(std::string_view address, std::uint64_t addressHash, std::string_view name,
                  int candidate = -1);
    // Adds a binding (its text up to the line end) to the record at position, stored
    // with CR LF, unless the record holds the same text, whatever its line end; a
    // binding past the 200th is dropped (Full).
    Added AddBinding(int position, std::string_view binding);
    // The same with the text without its line end, its BindingHash and, when not -1, a
    // binding that may be the same (BindingCandidate), looked at first.
    Added AddBindingText(int position, std::string_view text, std::uint64_t textHash,
                         std::int64_t candidate = -1);

    // The lookups of a line made ahead, a few lines apart, so that their memory is
    // fetched meanwhile; they change nothing. Starts fetching the address's index entry:
    void PrefetchAddress(std::uint64_t addressHash) const { PrefetchKey(addressHash); }
    // then reads it: the position of the record a lookup of the address would compare
    // first (-1 when none), whose record and the binding's index entry under it it
    // starts fetching;
    int RecordCandidate(std::uint64_t addressHash, std::uint64_t bindingHash) const;
    // then reads that entry: the binding of the record at position a lookup of the
    // binding would compare first (-1 when none), which it starts fetching (its text
    // with PrefetchBinding).
    std::int64_t BindingCandidate(int position, std::uint64_t bindingHash) const;

    // The number of bindings of the record at position.
    std::size_t BindingCount(std::size_t position) const { return (*this)[position].BindingCount; }
    // Calls visit(binding) for each binding of the record at position, in the order
    // they were added, each with its CR LF.
    template <class Visit> void ForEachBinding(std::size_t position, Visit visit) const {
        const KeybindRecord& record = (*this)[position];
        if (record.BindingCount == 0) {
            return;
        }
        for (std::size_t item = record.FirstBinding; item <= record.LastBinding; ++item) {
            if (bindings_[item].record == position) {
                visit(BindingText(item));
            }
        }
    }
    // The bindings of the record at position as ForEachBinding visits them.
    std::vector<std::string_view> Bindings(std::size_t position) const;

    // The bindings of records 0 to records - 1 by record, each record's in the order they
    // were added (BindingCount(0) of record 0 first, ...), as items for BindingText: the
    // order a report writes them in, found without a walk from binding to binding.
    std::vector<std::uint32_t> BindingsByRecord(std::size_t records) const;
    // The binding item (from BindingsByRecord) with its CR LF.
    std::string_view BindingText(std::size_t item) const {
        return std::string_view(bindings_[item].data, bindings_[item].size);
    }
    // Starts fetching the binding item, or (text) the bytes of its text.
    void PrefetchBinding(std::size_t item, bool text) const {
        if (text) {
            __builtin_prefetch(bindings_[item].data);
        } else {
            __builtin_prefetch(&bindings_[item]);
        }
    }
    void Clear();

  private:
    // From this many records or bindings on, the list takes room for as many as the
    // table can hold (memory the system maps only as it is written).
    static constexpr std::size_t kReservedFrom = 4096;
    struct Binding {
        const char* data;   // in texts_, with CR LF
        std::uint32_t size; // with CR LF
        std::uint32_t record;
    };
    // Each binding of a record once, by the hash of its text without its line end.
    ItemIndex bindingIndex_;
    std::vector<Binding> bindings_; // in the order they were added
    TextArena texts_;
};

} // namespace tovra
