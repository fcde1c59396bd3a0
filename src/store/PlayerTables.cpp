#include "store/PlayerTables.h"

#include "store/Capacities.h"
#include "text/ShortHash.h"

#include <algorithm>

namespace tovra {

namespace {

static_assert(kMaxPlayers <= SlotIndex::kMaxRecords && kNameSlots < SlotIndex::kMaxSlots);
static_assert(kMaxCheaters < SlotIndex::kMaxSlots);

// The name slots a record has room for once it holds more than one name.
constexpr std::size_t kFirstNameGrowth = 8;

// Empties a container and gives its memory back.
template <class Container> void Release(Container& container) {
    Container().swap(container);
}

std::uint64_t NameHash(std::string_view name) {
    return ShortHash(name);
}

std::uint64_t CheaterHash(std::uint32_t ipValue, std::string_view cheatType) {
    return NameHash(cheatType) ^ ((ipValue + 1ull) * 0x9E3779B97F4A7C15ull);
}

} // namespace

int PlayerTable::FindImported(std::string_view ip) const {
    const auto it = importedByIP_.find(ip);
    return it == importedByIP_.end() || it->second >= imported_ ? -1 : it->second;
}

bool PlayerTable::HoldsName(int position, std::string_view name) const {
    return HoldsName(position, name, NameHash(name));
}

bool PlayerTable::HoldsName(int position, std::string_view name, std::uint64_t hash) const {
    return SlotOf(position, name, hash) >= 0;
}

int PlayerTable::SlotOf(int position, std::string_view name, std::uint64_t hash) const {
    const std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    return names_.Find(static_cast<std::uint32_t>(position), hash,
                       [&](std::size_t slot) { return names[slot] == name; });
}

void PlayerTable::IndexNames(int position) {
    const std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        names_.Insert(static_cast<std::uint32_t>(position), NameHash(names[slot]), slot);
    }
}

void PlayerTable::ForgetNames(int position) {
    const std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        names_.Erase(static_cast<std::uint32_t>(position), NameHash(names[slot]), slot);
    }
}

void PlayerTable::IndexValue(int position) {
    const std::uint32_t value = records_[static_cast<std::size_t>(position)].IPValue;
    nextSameValue_.push_back(-1);
    int last = firstByValue_.Find(value);
    if (last < 0) {
        firstByValue_.Insert(value, position);
        return;
    }
    while (nextSameValue_[static_cast<std::size_t>(last)] >= 0) {
        last = nextSameValue_[static_cast<std::size_t>(last)];
    }
    nextSameValue_[static_cast<std::size_t>(last)] = position;
}

int PlayerTable::Add(PlayerRecord record) {
    const int position = static_cast<int>(records_.size());
    if (records_.size() == records_.capacity() &&
        records_.size() < static_cast<std::size_t>(kMaxPlayers)) {
        // Room for a full table at once: the records never move while a run adds them,
        // and only the pages they fill are ever touched.
        records_.reserve(static_cast<std::size_t>(kMaxPlayers));
        nextSameValue_.reserve(static_cast<std::size_t>(kMaxPlayers));
    }
    records_.push_back(std::move(record));
    IndexValue(position);
    IndexNames(position);
    return position;
}

int PlayerTable::AddImported(PlayerRecord record) {
    const int position = Add(std::move(record));
    TakeAddedIntoImported();
    return position;
}

int PlayerTable::AddSeen(std::string_view ip, std::uint32_t value, std::string_view name) {
    PlayerRecord record;
    record.IP = ip;
    record.IPValue = value;
    if (!name.empty()) {
        record.Names.emplace_back(name);
    }
    return Add(std::move(record));
}

std::uint64_t PlayerTable::NameHash(std::string_view name) {
    return tovra::NameHash(name);
}

int PlayerTable::PrefetchRecord(std::uint32_t value, std::uint64_t hash) const {
    const int position = firstByValue_.Find(value);
    if (position >= 0) {
        // A record may lie across two cache lines, and its address text at its end.
        const char* const record =
            reinterpret_cast<const char*>(&records_[static_cast<std::size_t>(position)]);
        __builtin_prefetch(record);
        __builtin_prefetch(record + sizeof(PlayerRecord) - 1);
        names_.Prefetch(static_cast<std::uint32_t>(position), hash);
    }
    return position;
}

void PlayerTable::PrefetchName(int position, std::uint64_t hash) const {
    // The first slot whose entry has the name's hash bits: the name's, unless bits are
    // shared. (A lookup whose only work is to prefetch would be dropped by the compiler.)
    // Only the name's own bytes are fetched: its text lies in them unless the name is
    // long, and reading where a long one's text lies would wait for them. A name without
    // a slot is most often a new one: the place it will be written to is fetched.
    const std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    const int slot = names_.Find(static_cast<std::uint32_t>(position), hash,
                                 [&](std::size_t at) { return at < names.size(); });
    if (slot >= 0) {
        __builtin_prefetch(&names[static_cast<std::size_t>(slot)]);
    } else if (names.size() < names.capacity()) {
        // A name the record does not hold yet goes behind its last one.
        __builtin_prefetch(names.data() + names.size(), 1);
    }
}

PlayerTable::SeenSlot PlayerTable::AddSeenName(int position, std::string_view name) {
    return AddSeenName(position, name, NameHash(name));
}

PlayerTable::SeenSlot PlayerTable::AddSeenName(int position, std::string_view name,
                                               std::uint64_t hash) {
    SeenSlot seen;
    std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    const bool full = names.size() >= static_cast<std::size_t>(kNameSlots);
    if (name.empty() && !full) {
        return seen; // an empty name equals an empty slot
    }
    if (!name.empty()) {
        seen.Slot = SlotOf(position, name, hash);
        if (seen.Slot >= 0) {
            return seen;
        }
    }
    if (full) {
        // The slots move: the index of the record is made anew (once per 25 names).
        ForgetNames(position);
        names.erase(names.begin(), names.begin() + kSlotsDropped);
        IndexNames(position);
        seen.Moved = true;
        ++slotMoves_;
    }
    if (!name.empty()) {
        seen.Added = true;
        seen.Slot = static_cast<int>(names.size());
        names_.Insert(static_cast<std::uint32_t>(position), hash, names.size());
        if (names.size() == names.capacity()) {
            // An address seen under a second name is most often seen under more: the
            // slots grow in fewer, larger steps, and never past the 50 a record holds.
            names.reserve(std::min<std::size_t>(
                kNameSlots, std::max<std::size_t>(kFirstNameGrowth, 2 * names.capacity())));
        }
        names.emplace_back(name);
    }
    return seen;
}

void PlayerTable::MergeName(int position, std::string_view word) {
    std::vector<std::string>& names = records_[static_cast<std::size_t>(position)].Names;
    const std::uint64_t hash = NameHash(word);
    if (names.size() < static_cast<std::size_t>(kNameSlots) && !HoldsName(position, word, hash)) {
        names_.Insert(static_cast<std::uint32_t>(position), hash, names.size());
        names.emplace_back(word);
    }
}

void PlayerTable::TakeAddedIntoImported() {
    const int total = static_cast<int>(records_.size());
    for (int position = imported_; position < total; ++position) {
        importedByIP_.emplace(records_[static_cast<std::size_t>(position)].IP, position);
    }
    imported_ = total;
}

void PlayerTable::DropAdded() {
    if (AddedCount() <= 0) {
        return;
    }
    ++slotMoves_;
    ++layout_;
    for (int position = imported_; position < static_cast<int>(records_.size()); ++position) {
        ForgetNames(position);
    }
    records_.resize(static_cast<std::size_t>(imported_));
    // The address values of the records that stay, indexed anew (once per run).
    firstByValue_.Clear();
    nextSameValue_.clear();
    for (int position = 0; position < imported_; ++position) {
        IndexValue(position);
    }
}

void PlayerTable::Clear() {
    Release(records_);
    firstByValue_.Clear();
    Release(nextSameValue_);
    Release(importedByIP_);
    names_.Clear();
    imported_ = 0;
    ++slotMoves_;
    ++layout_;
}

int CheaterTable::Find(std::uint32_t ipValue, std::string_view cheatType,
                       std::uint64_t hash) const {
    return keys_.Find(0, hash, [&](std::size_t position) {
        const CheaterRecord& record = records_[position];
        return record.IPValue == ipValue && record.CheatType == cheatType;
    });
}

bool CheaterTable::Holds(std::uint32_t ipValue, std::string_view cheatType) const {
    return Find(ipValue, cheatType, CheaterHash(ipValue, cheatType)) >= 0;
}

void CheaterTable::Add(CheaterRecord record) {
    const std::uint64_t hash = CheaterHash(record.IPValue, record.CheatType);
    if (Find(record.IPValue, record.CheatType, hash) < 0) {
        keys_.Insert(0, hash, records_.size());
        records_.push_back(std::move(record));
    }
}

void CheaterTable::Clear() {
    Release(records_);
    keys_.Clear();
}

bool ImportedCheaterTable::Holds(std::string_view ip, std::string_view cheatType) const {
    return keys_.contains(ImportedCheaterKey(ip, cheatType));
}

bool ImportedCheaterTable::HoldsIP(std::string_view ip) const {
    return ips_.contains(ip);
}

void ImportedCheaterTable::Add(CheaterRecord record) {
    if (keys_.insert(ImportedCheaterKey(record.IP, record.CheatType)).second) {
        ips_.emplace(record.IP);
        records_.push_back(std::move(record));
    }
}

void ImportedCheaterTable::Clear() {
    Release(records_);
    Release(keys_);
    Release(ips_);
}

} // namespace tovra
