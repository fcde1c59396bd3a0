// The cheater and player tables: their records, and table types whose operations keep
// the lookup indexes beside the records in step, so that a lookup costs O(1) whatever
// the size of a table. Code outside the store reads the records and changes them only
// through these operations.
#pragma once

#include "store/Capacities.h"
#include "store/SlotIndex.h"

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
struct PlayerRecord {
    std::vector<std::string> Names;
    std::string IP;
    std::uint32_t IPValue = 0;
};

// A cheater: one the parse run found (Cheaters) or one read from a player list file
// (ImportedCheaters). CheatType ends with CR LF; the IPValue of an imported cheater is
// never read.
struct CheaterRecord {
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

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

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

// Read access shared by the tables: the records in table order.
template <class Record> class RecordList {
  public:
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const Record& operator[](std::size_t i) const { return records_[i]; }
    const Record& back() const { return records_.back(); }
    typename std::vector<Record>::const_iterator begin() const { return records_.begin(); }
    typename std::vector<Record>::const_iterator end() const { return records_.end(); }

  protected:
    std::vector<Record> records_;
};

// The players: the imported records at positions 0 to ImportedCount() - 1, the records
// a parse run added behind them.
class PlayerTable : public RecordList<PlayerRecord> {
  public:
    int ImportedCount() const { return imported_; }
    int AddedCount() const { return static_cast<int>(records_.size()) - imported_; }

    // The first position of a record holding the address value; -1 when none.
    int FirstWithValue(std::uint32_t value) const { return firstByValue_.Find(value); }
    // The next position after position holding the same address value; -1 when none.
    int NextWithValue(int position) const {
        return nextSameValue_[static_cast<std::size_t>(position)];
    }
    // Position of the first imported record whose address text is ip; -1 when none.
    int FindImported(std::string_view ip) const;
    // Whether the record at position holds name in one of its slots.
    bool HoldsName(int position, std::string_view name) const;

    // Adds record behind the others, as a record a parse run added; returns its
    // position.
    int Add(PlayerRecord record);
    // Adds record behind the others as an imported one (the records a parse run added
    // before it become imported too); returns its position.
    int AddImported(PlayerRecord record);
    // Adds a record with one name (none when name is empty) behind the others, as a
    // parse run does for an address not seen yet; returns its position.
    int AddSeen(std::string_view ip, std::uint32_t value, std::string_view name);
    // Where AddSeenName left a name: its slot (-1 for the empty name, which takes
    // none), and whether the slots moved first: the kSlotsDropped oldest names dropped
    // and the others moved that many slots to the front.
    struct SeenSlot {
        int Slot = -1;
        bool Moved = false;
        bool Added = false; // the record did not hold the name
    };
    // Counts every time slots moved or records went (AddSeenName making room,
    // DropAdded, Clear).
    std::uint64_t SlotMoves() const { return slotMoves_; }
    static constexpr int kSlotsDropped = kNameSlots / 2;
    // Adds a name seen from the address of the record at position. The filled slots
    // stay as they are when they hold the name already; an empty name equals an
    // empty slot. When all 50 are filled the 25 oldest names make room.
    SeenSlot AddSeenName(int position, std::string_view name);
    // AddSeenName with the name's NameHash at hand.
    SeenSlot AddSeenName(int position, std::string_view name, std::uint64_t nameHash);
    // Changes each time records go (DropAdded, Clear); while it stays the same, a
    // record keeps its position and FirstWithValue of a value that had a record keeps
    // its answer.
    std::uint64_t Layout() const { return layout_; }
    // Start fetching what AddSeenName(FirstWithValue(value), name) will read, in stages
    // a few lines apart: the address index; then the record and its entry in the name
    // index (returns FirstWithValue(value)); then the name slots that entry points to.
    // They change nothing.
    void PrefetchValue(std::uint32_t value) const { firstByValue_.Prefetch(value); }
    int PrefetchRecord(std::uint32_t value, std::uint64_t nameHash) const;
    void PrefetchName(int position, std::uint64_t nameHash) const;
    // The hash of a name in the name index.
    static std::uint64_t NameHash(std::string_view name);
    // Adds a word of an imported name list to the record at position unless a slot
    // holds it; when all 50 slots hold text the word is dropped.
    void MergeName(int position, std::string_view word);
    // The records a parse run added become imported ones, so that records imported
    // later go behind them.
    void TakeAddedIntoImported();
    // Drops the records a parse run added; the imported ones stay.
    void DropAdded();
    // Empties the table and gives its memory back.
    void Clear();

  private:
    int imported_ = 0;
    std::uint64_t slotMoves_ = 0;
    std::uint64_t layout_ = 0;
    // IPValue -> first position holding it; the others follow in position order
    // through nextSameValue_.
    ValueIndex firstByValue_;
    std::vector<int> nextSameValue_;
    // IP text -> first imported position holding it.
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> importedByIP_;
    // (position, name) -> slot: the name test of a "Client IP " line and of the import
    // in O(1), whatever a record holds.
    SlotIndex names_;

    bool HoldsName(int position, std::string_view name, std::uint64_t hash) const;
    int SlotOf(int position, std::string_view name, std::uint64_t hash) const;
    void IndexValue(int position);
    void IndexNames(int position);
    void ForgetNames(int position);
};

// The cheaters a parse run counted: no two with the same address value and cheat type.
class CheaterTable : public RecordList<CheaterRecord> {
  public:
    bool Holds(std::uint32_t ipValue, std::string_view cheatType) const;
    // Adds record behind the others unless a record with its address value and cheat
    // type is held.
    void Add(CheaterRecord record);
    void Clear();

  private:
    int Find(std::uint32_t ipValue, std::string_view cheatType, std::uint64_t hash) const;

    SlotIndex keys_; // (address value, cheat type) -> position
};

// The cheaters read from player lists: no two with the same address text and cheat
// type.
class ImportedCheaterTable : public RecordList<CheaterRecord> {
  public:
    bool Holds(std::string_view ip, std::string_view cheatType) const;
    // Whether a record has the address text ip.
    bool HoldsIP(std::string_view ip) const;
    // Adds record behind the others unless a record with its address text and cheat
    // type is held.
    void Add(CheaterRecord record);
    void Clear();

  private:
    TextSet keys_; // ImportedCheaterKey of every record
    TextSet ips_;
};

} // namespace tovra
