#include "evidence/RunEvidence.h"

#include "platform/FileServices.h"

#include "store/ReserveForLargeRun.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tovra {

int RunEvidence::BeginLog(std::string path, std::uint64_t firstLineHash, std::uint64_t from) {
    Log log;
    const std::size_t slash = path.find_last_of("/\\");
    log.Name = slash == std::string::npos ? path : path.substr(slash + 1);
    log.Path = std::move(path);
    log.FirstLineHash = firstLineHash;
    log.From = from;
    log.ReadTo = from;
    logs_.push_back(std::move(log));
    return static_cast<int>(logs_.size()) - 1;
}

namespace {

// A hash of address and name, read 8 bytes at a time, well mixed in all bits.
std::uint64_t SightingHash(std::string_view address, std::string_view name) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = (address.size() << 32 | name.size()) * 0xC2B2AE3D27D4EB4Full;
    for (const std::string_view text : {address, name}) {
        const char* bytes = text.data();
        std::size_t left = text.size();
        for (; left >= 8; bytes += 8, left -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            hash = (hash ^ word) * kMul;
            hash ^= hash >> 29;
        }
        if (left > 0) {
            // The last bytes gathered in a register (copied to memory and read back as
            // one word, they would wait for each other).
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < left; ++i) {
                word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
            }
            hash = (hash ^ word) * kMul;
            hash ^= hash >> 29;
        }
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

// Puts entry in the first free slot from its hash's on (slots: a power of 2, not full).
template <class Slots> void PutInSlots(Slots& slots, std::uint64_t hash, std::size_t entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots[at] != 0) {
        at = (at + 1) & mask;
    }
    slots[at] = static_cast<std::uint32_t>(entry + 1);
}

// The first 8 bytes of text from at on as a number that orders as they do: big-endian,
// padded with zeros.
std::uint64_t OrderPrefix(std::string_view text, std::size_t at = 0) {
    if (at >= text.size()) {
        return 0;
    }
    // Gathered in a register: bytes copied to memory and read back as one word would
    // wait for each other.
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
    const std::size_t left = text.size() - at;
    std::uint64_t value = 0;
    if (left >= 8) {
        for (std::size_t i = 0; i < 8; ++i) {
            value = value << 8 | bytes[i];
        }
        return value;
    }
    for (std::size_t i = 0; i < left; ++i) {
        value = value << 8 | bytes[i];
    }
    return value << (8 * (8 - left));
}

} // namespace

namespace {

// A list that grows with a run takes, once it holds this many, room for as many as a
// large run makes (ReserveForLargeRun).
constexpr std::size_t kRoomFrom = 4096;
// The sightings a run makes through the player table's slots at most, and room for
// their texts (an address and a name take some 25 bytes); the findings a large run
// makes, and theirs. More only cost the doublings again.
constexpr std::size_t kRoomSightings = std::size_t{kMaxPlayers} * kNameSlots;
constexpr std::size_t kRoomSightingBytes = kRoomSightings * 32;
constexpr std::size_t kRoomFindings = std::size_t{1} << 18;
constexpr std::size_t kRoomFindingBytes = kRoomFindings * 64;

// The entries of a table gathered by address on the way to the order of the history's
// rows. An address's bytes are those of an entry (Text); its first 16 bytes are also
// held as numbers that order as they do, so that most addresses are compared and
// ordered without reading their texts.
struct AddressGroup {
    std::uint64_t Hash = 0; // SightingHash(address, {}) when looked up by its text
    std::uint64_t Prefix = 0;
    std::uint64_t Second = 0; // bytes 8 to 15
    const char* Text = nullptr;
    std::uint32_t Length = 0;
    std::uint32_t Count = 0; // its entries
};
struct Grouping {
    // For count entries, none grouped yet.
    explicit Grouping(std::size_t count) : GroupOf(count), SecondPrefix(count) {}
    std::vector<AddressGroup> Groups;
    std::vector<std::uint32_t> GroupOf;      // by entry
    std::vector<std::uint64_t> SecondPrefix; // by entry: OrderPrefix of its second text
};

AddressGroup GroupOfText(std::string_view address) {
    AddressGroup group;
    group.Prefix = OrderPrefix(address);
    group.Second = OrderPrefix(address, 8);
    group.Text = address.data();
    group.Length = static_cast<std::uint32_t>(address.size());
    return group;
}

bool SameAddress(const AddressGroup& a, const AddressGroup& b) {
    return a.Length == b.Length && a.Prefix == b.Prefix && a.Second == b.Second &&
           (a.Length <= 16 || std::memcmp(a.Text, b.Text, a.Length) == 0);
}

bool AddressBefore(const AddressGroup& a, const AddressGroup& b) {
    if (a.Prefix != b.Prefix) {
        return a.Prefix < b.Prefix;
    }
    if (a.Second != b.Second) {
        return a.Second < b.Second;
    }
    if (a.Length <= 16 || b.Length <= 16) {
        // the bytes after the first 16 of one are none
        return a.Length < b.Length;
    }
    return std::string_view(a.Text, a.Length) < std::string_view(b.Text, b.Length);
}

// The addresses of entries looked up by their texts: each once in a table of slots
// (group + 1; a power of 2, at most half full).
class AddressLookup {
  public:
    explicit AddressLookup(Grouping& grouping) : grouping_(grouping), slots_(1024, 0) {}

    std::size_t SlotOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash) & (slots_.size() - 1);
    }
    void PrefetchSlot(std::uint64_t hash) const { __builtin_prefetch(&slots_[SlotOf(hash)]); }
    // Starts fetching the group the slot of hash names, if any.
    void PrefetchGroup(std::uint64_t hash) const {
        if (const std::uint32_t slot = slots_[SlotOf(hash)]; slot != 0) {
            __builtin_prefetch(&grouping_.Groups[slot - 1]);
        }
    }
    // The group of address (whose hash is hash), made when new.
    std::uint32_t GroupOf(std::string_view address, std::uint64_t hash) {
        AddressGroup wanted = GroupOfText(address);
        wanted.Hash = hash;
        std::vector<AddressGroup>& groups = grouping_.Groups;
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = SlotOf(hash);
        for (; slots_[at] != 0; at = (at + 1) & mask) {
            const AddressGroup& group = groups[slots_[at] - 1];
            if (group.Hash == hash && SameAddress(group, wanted)) {
                return slots_[at] - 1;
            }
        }
        const auto id = static_cast<std::uint32_t>(groups.size());
        groups.push_back(wanted);
        slots_[at] = id + 1;
        held_.push_back(id);
        if (held_.size() * 2 > slots_.size()) {
            std::vector<std::uint32_t> grown(slots_.size() * 2, 0);
            for (const std::uint32_t held : held_) {
                PutInSlots(grown, groups[held].Hash, held);
            }
            slots_ = std::move(grown);
        }
        return id;
    }

  private:
    Grouping& grouping_;
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint32_t> held_; // the groups in slots_
};

// count entries (address(i), second(i)) gathered by address, each address looked up by
// its text.
template <class AddressOf, class SecondOf>
void GroupByAddress(std::size_t count, AddressOf&& addressOf, SecondOf&& secondOf,
                    Grouping& grouping) {
    AddressLookup lookup(grouping);
    // The slot of an entry's address is fetched kSlotAhead entries before its turn, the
    // group that slot names kAddressAhead entries before (the table is larger than the
    // processor's nearest caches); the hashes of the entries ahead wait in a ring.
    constexpr std::size_t kSlotAhead = 8;
    constexpr std::size_t kAddressAhead = 4;
    std::uint64_t hashes[kSlotAhead] = {};
    const auto hashOf = [&](std::size_t entry) { return SightingHash(addressOf(entry), {}); };
    for (std::size_t entry = 0; entry < count && entry < kSlotAhead; ++entry) {
        hashes[entry] = hashOf(entry);
    }
    for (std::size_t entry = 0; entry < count; ++entry) {
        grouping.SecondPrefix[entry] = OrderPrefix(secondOf(entry));
        const std::uint64_t hash = hashes[entry % kSlotAhead];
        if (entry + kSlotAhead < count) {
            const std::uint64_t ahead = hashOf(entry + kSlotAhead);
            hashes[entry % kSlotAhead] = ahead;
            lookup.PrefetchSlot(ahead);
        }
        if (entry + kAddressAhead < count) {
            lookup.PrefetchGroup(hashes[(entry + kAddressAhead) % kSlotAhead]);
        }
        const std::uint32_t group = lookup.GroupOf(addressOf(entry), hash);
        grouping.GroupOf[entry] = group;
        ++grouping.Groups[group].Count;
    }
}

// The same for entries most of which came through a record of the player table
// (recordOf(i): its position + 1, 0 for none): the entries of a record share its address,
// compared with the record's by their first 16 bytes as numbers, so that only the others
// are looked up by their text.
template <class AddressOf, class SecondOf, class RecordOf, class Fetch>
void GroupByRecord(std::size_t count, AddressOf&& addressOf, SecondOf&& secondOf,
                   RecordOf&& recordOf, Fetch&& fetch, Grouping& grouping) {
    AddressLookup lookup(grouping);
    std::vector<std::uint32_t> byRecord; // group + 1, 0 for none yet
    std::vector<AddressGroup>& groups = grouping.Groups;
    // The records' groups lie far apart: the group of the record of an entry some way
    // ahead is fetched, the place that names it before that.
    constexpr std::size_t kRecordAhead = 16;
    constexpr std::size_t kGroupAhead = 8;
    // The entries are read in order, but across many pages, where the processor's own
    // fetching ahead stops: fetch(entry, text) fetches an entry some way ahead, and the
    // texts of one closer.
    constexpr std::size_t kEntryAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    for (std::size_t entry = 0; entry < count; ++entry) {
        if (entry + kEntryAhead < count) {
            fetch(entry + kEntryAhead, false);
        }
        if (entry + kTextAhead < count) {
            fetch(entry + kTextAhead, true);
        }
        if (entry + kRecordAhead < count) {
            if (const std::uint32_t ahead = recordOf(entry + kRecordAhead);
                ahead != 0 && ahead <= byRecord.size()) {
                __builtin_prefetch(&byRecord[ahead - 1]);
            }
        }
        if (entry + kGroupAhead < count) {
            if (const std::uint32_t ahead = recordOf(entry + kGroupAhead);
                ahead != 0 && ahead <= byRecord.size() && byRecord[ahead - 1] != 0) {
                __builtin_prefetch(&groups[byRecord[ahead - 1] - 1]);
            }
        }
        const std::string_view address = addressOf(entry);
        grouping.SecondPrefix[entry] = OrderPrefix(secondOf(entry));
        const std::uint32_t record = recordOf(entry);
        std::uint32_t group = 0;
        if (record == 0) {
            group = lookup.GroupOf(address, SightingHash(address, {}));
        } else {
            if (record > byRecord.size()) {
                byRecord.resize(std::max<std::size_t>(record, 2 * byRecord.size()), 0);
            }
            std::uint32_t& known = byRecord[record - 1];
            const AddressGroup text = GroupOfText(address);
            if (known == 0) {
                group = static_cast<std::uint32_t>(groups.size());
                groups.push_back(text);
                known = group + 1;
            } else if (SameAddress(groups[known - 1], text)) {
                group = known - 1;
            } else {
                // Not the record's address after all: found by its text.
                group = lookup.GroupOf(address, SightingHash(address, {}));
            }
        }
        grouping.GroupOf[entry] = group;
        ++groups[group].Count;
    }
}

// The grouped entries in the order of the history's rows: the addresses in the order of
// their bytes (groups of the same address make one row), the entries of each by their
// second texts (secondOf).
template <class SecondOf>
RunEvidence::RowOrder OrderGroups(const Grouping& grouping, SecondOf&& secondOf) {
    RunEvidence::RowOrder order;
    const std::vector<AddressGroup>& groups = grouping.Groups;
    const std::size_t count = grouping.GroupOf.size();
    std::vector<std::uint32_t> sorted(groups.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        sorted[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        return AddressBefore(groups[a], groups[b]);
    });
    // By group: where its next entry goes.
    std::vector<std::uint32_t> next(groups.size());
    order.RowStarts.reserve(sorted.size() + 1);
    order.Addresses.reserve(sorted.size());
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const AddressGroup& group = groups[sorted[i]];
        if (i == 0 || !SameAddress(groups[sorted[i - 1]], group)) {
            order.RowStarts.push_back(start);
            order.Addresses.emplace_back(group.Text, group.Length);
        }
        next[sorted[i]] = start;
        start += group.Count;
    }
    order.RowStarts.push_back(start);
    order.Entries.resize(count);
    for (std::size_t entry = 0; entry < count; ++entry) {
        order.Entries[next[grouping.GroupOf[entry]]++] = static_cast<std::uint32_t>(entry);
    }
    // The entries of each address in order: by the first 8 bytes of their second
    // texts, the rest compared only where those agree.
    // Their first 8 bytes lie in the order the entries were made: fetched some entries
    // ahead.
    const std::vector<std::uint64_t>& secondPrefix = grouping.SecondPrefix;
    const std::size_t rows = order.RowStarts.size() - 1;
    constexpr std::size_t kPrefixAhead = 32;
    std::size_t fetched = 0; // the entries of order.Entries whose prefix was fetched
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seconds;
    for (std::size_t r = 0; r < rows; ++r) {
        for (const std::size_t until =
                 std::min<std::size_t>(count, order.RowStarts[r + 1] + kPrefixAhead);
             fetched < until; ++fetched) {
            __builtin_prefetch(&secondPrefix[order.Entries[fetched]]);
        }
        const auto from = order.Entries.begin() + order.RowStarts[r];
        const auto to = order.Entries.begin() + order.RowStarts[r + 1];
        if (to - from < 2) {
            continue;
        }
        seconds.clear();
        for (auto it = from; it != to; ++it) {
            seconds.emplace_back(secondPrefix[*it], *it);
        }
        std::sort(seconds.begin(), seconds.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return a.first < b.first;
            }
            return secondOf(a.second) < secondOf(b.second);
        });
        auto out = from;
        for (const auto& second : seconds) {
            *out++ = second.second;
        }
    }
    return order;
}

} // namespace

RunEvidence::RowOrder RunEvidence::SightingsInRowOrder() const {
    assert(pending_.empty());
    const std::size_t count = sightingEntries_.size();
    Grouping grouping(count);
    const auto nameOf = [this](std::size_t entry) { return NameOf(sightingEntries_[entry]); };
    GroupByRecord(
        count, [this](std::size_t entry) { return AddressOf(sightingEntries_[entry]); }, nameOf,
        [this](std::size_t entry) { return sightingRecord_[entry]; },
        [this](std::size_t entry, bool text) {
            PrefetchSighting(static_cast<std::uint32_t>(entry), text);
        },
        grouping);
    return OrderGroups(grouping, nameOf);
}

RunEvidence::RowOrder RunEvidence::FindingsInRowOrder() const {
    assert(pendingFindings_.empty());
    const std::size_t count = findingEntries_.size();
    Grouping grouping(count);
    const auto typeOf = [this](std::size_t entry) { return TypeOf(findingEntries_[entry]); };
    GroupByAddress(
        count, [this](std::size_t entry) { return FindingAddressOf(findingEntries_[entry]); },
        typeOf, grouping);
    return OrderGroups(grouping, typeOf);
}

namespace {

// Puts the entries [from, to) in slots (large enough for them), the slot of each fetched
// some entries before its turn: the slots lie far apart.
template <class Slots, class Entries>
void PutAllInSlots(Slots& slots, const Entries& entries, std::size_t from, std::size_t to) {
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t entry = from; entry < to; ++entry) {
        if (entry + kAhead < to) {
            __builtin_prefetch(
                &slots[static_cast<std::size_t>(entries[entry + kAhead].Hash) & mask], 1);
        }
        PutInSlots(slots, entries[entry].Hash, entry);
    }
}

} // namespace

void RunEvidence::GrowSightingSlots(std::size_t entries) {
    std::size_t size = std::max<std::size_t>(1024, sightingSlots_.size() * 2);
    while ((entries + 1) * 2 > size) {
        size *= 2;
    }
    std::vector<std::uint32_t> slots(size, 0);
    PutAllInSlots(slots, sightingEntries_, 0, indexed_);
    sightingSlots_ = std::move(slots);
}

void RunEvidence::IndexSightings() {
    if (indexed_ == sightingEntries_.size()) {
        return;
    }
    if ((sightingEntries_.size() + 1) * 2 > sightingSlots_.size()) {
        GrowSightingSlots(sightingEntries_.size());
    }
    PutAllInSlots(sightingSlots_, sightingEntries_, indexed_, sightingEntries_.size());
    indexed_ = sightingEntries_.size();
}

void RunEvidence::AddSighting(std::string_view address, std::string_view name) {
    SeenAt(sightingEntries_[SightingEntryOf(address, name)].Seen, Current);
}

void RunEvidence::TableBefore(std::uint64_t moves) {
    if (tableSeen_ && moves != tableMoves_) {
        // The table's slots moved, or its records went, without a word here: the marks
        // may name other sightings now.
        FlushPendingSightings();
        trusted_ = false;
        for (std::vector<std::uint32_t>& row : marks_) {
            std::vector<std::uint32_t>().swap(row);
        }
        std::vector<bool>().swap(moved_);
    }
}

void RunEvidence::AddSightingInSlot(int position, int slot, bool added, std::string_view address,
                                    std::string_view name) {
    Pending pending;
    if (!trusted_ || slot < 0 || slot >= kNameSlots || position < 0 || !Keep(Current, pending.At)) {
        FlushPendingSightings();
        AddSighting(address, name);
        return;
    }
    Mark(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(slot)); // its row
    pending.Position = static_cast<std::uint32_t>(position);
    pending.Slot = static_cast<std::uint32_t>(slot);
    pending.Added = added;
    pending.AddressLength = static_cast<std::uint32_t>(address.size());
    pending.KeyAt = pendingKeys_.size();
    pending.KeyLength = address.size() + name.size();
    pendingKeys_.append(address);
    pendingKeys_.append(name);
    pending_.push_back(pending);
    if (pending_.size() >= kBatch || pendingKeys_.size() >= kBatch * 64) {
        FlushPendingSightings();
    }
}

void RunEvidence::FlushPending() {
    FlushPendingSightings();
    FlushPendingFindings();
}

void RunEvidence::FlushPendingSightings() {
    if (pending_.empty()) {
        return;
    }
    // The marks of the sightings some way ahead are fetched, then the sightings the
    // marks name a little closer, while the one in hand is taken in.
    constexpr std::size_t kMarksAhead = 16;
    constexpr std::size_t kEntriesAhead = 8;
    const std::size_t count = pending_.size();
    // Every row holds the records of its batch (AddSightingInSlot).
    const auto markOf = [this](const Pending& p) -> std::uint32_t& {
        return marks_[p.Slot][p.Position];
    };
    for (std::size_t i = 0; i < count && i < kMarksAhead; ++i) {
        __builtin_prefetch(&markOf(pending_[i]));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kMarksAhead < count) {
            __builtin_prefetch(&markOf(pending_[i + kMarksAhead]));
        }
        if (i + kEntriesAhead < count) {
            const std::uint32_t ahead = markOf(pending_[i + kEntriesAhead]);
            if (ahead != 0) {
                const char* const entry =
                    reinterpret_cast<const char*>(&sightingEntries_[ahead - 1]);
                __builtin_prefetch(entry, 1);
                __builtin_prefetch(entry + sizeof(SightingEntry) - 1, 1);
            }
        }
        const Pending& p = pending_[i];
        std::uint32_t& mark = markOf(p);
        if (mark == 0) {
            const std::string_view key =
                std::string_view(pendingKeys_).substr(p.KeyAt, p.KeyLength);
            const std::string_view address = key.substr(0, p.AddressLength);
            const std::string_view name = key.substr(p.AddressLength);
            // A name the record did not hold was not seen from its address before,
            // unless it was among the names the record dropped to make room.
            const bool dropped = p.Position < moved_.size() && moved_[p.Position];
            const auto position = static_cast<int>(p.Position);
            mark = static_cast<std::uint32_t>((p.Added && !dropped
                                                   ? NewSightingEntry(address, name, position)
                                                   : SightingEntryOf(address, name, position)) +
                                              1);
        }
        SeenAt(sightingEntries_[mark - 1].Seen, p.At);
    }
    pending_.clear();
    pendingKeys_.clear();
}

void RunEvidence::AddNewSighting(std::string_view address, std::string_view name) {
    if (!trusted_) {
        AddSighting(address, name);
        return;
    }
    SeenAt(sightingEntries_[NewSightingEntry(address, name, -1)].Seen, Current);
}

void RunEvidence::SlotsMoved(int position, int by) {
    FlushPendingSightings();
    if (position < 0 || by <= 0) {
        return;
    }
    const std::uint32_t record = static_cast<std::uint32_t>(position);
    if (record >= moved_.size()) {
        moved_.resize(std::max<std::size_t>(record + 1, 2 * moved_.size()), false);
    }
    moved_[record] = true;
    for (std::size_t slot = 0; slot < kNameSlots; ++slot) {
        const std::vector<std::uint32_t>* const from =
            slot + static_cast<std::size_t>(by) < kNameSlots
                ? &marks_[slot + static_cast<std::size_t>(by)]
                : nullptr;
        const std::uint32_t mark = from != nullptr && record < from->size() ? (*from)[record] : 0;
        if (mark != 0 || record < marks_[slot].size()) {
            Mark(record, static_cast<std::uint32_t>(slot)) = mark;
        }
    }
}

std::size_t RunEvidence::NewSightingEntry(std::string_view address, std::string_view name,
                                          int position) {
    if (sightingEntries_.size() == sightingEntries_.capacity()) {
        ReserveForLargeRun(sightingEntries_, 1, kRoomFrom, kRoomSightings);
        ReserveForLargeRun(sightingRecord_, 1, kRoomFrom, kRoomSightings);
    }
    // Made where it goes: a copy from the stack would read back what was just written.
    SightingEntry& entry = sightingEntries_.emplace_back();
    entry.Hash = SightingHash(address, name);
    entry.KeyAt = sightingKeys_.size();
    entry.AddressLength = static_cast<std::uint32_t>(address.size());
    entry.KeyLength = static_cast<std::uint32_t>(address.size() + 1 + name.size());
    ReserveForLargeRun(sightingKeys_, entry.KeyLength, kRoomFrom, kRoomSightingBytes);
    sightingKeys_.append(address);
    sightingKeys_.push_back('\0');
    sightingKeys_.append(name);
    sightingRecord_.push_back(position >= 0 ? static_cast<std::uint32_t>(position) + 1 : 0);
    return sightingEntries_.size() - 1;
}

std::size_t RunEvidence::SightingEntryOf(std::string_view address, std::string_view name,
                                         int position) {
    // The entries made without a lookup are indexed the first time one is needed.
    IndexSightings();
    if ((sightingEntries_.size() + 1) * 2 > sightingSlots_.size()) {
        GrowSightingSlots(sightingEntries_.size());
    }
    const std::uint64_t hash = SightingHash(address, name);
    const std::size_t mask = sightingSlots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (; sightingSlots_[at] != 0; at = (at + 1) & mask) {
        const SightingEntry& entry = sightingEntries_[sightingSlots_[at] - 1];
        if (entry.Hash == hash && AddressOf(entry) == address && NameOf(entry) == name) {
            return sightingSlots_[at] - 1;
        }
    }
    const std::size_t entry = NewSightingEntry(address, name, position);
    sightingSlots_[at] = static_cast<std::uint32_t>(entry + 1);
    indexed_ = sightingEntries_.size();
    return entry;
}

void RunEvidence::AddFinding(std::string_view address, std::string_view cheatType,
                             std::string_view name) {
    PendingFinding pending;
    pending.Hash = SightingHash(address, cheatType);
    pending.KeyAt = pendingFindingKeys_.size();
    pending.AddressLength = static_cast<std::uint32_t>(address.size());
    pending.KeyLength = static_cast<std::uint32_t>(address.size() + 1 + cheatType.size());
    pending.NameLength = static_cast<std::uint32_t>(name.size());
    pending.At = Current;
    pendingFindingKeys_.append(address);
    pendingFindingKeys_.push_back('\0');
    pendingFindingKeys_.append(cheatType);
    pendingFindingKeys_.append(name);
    pendingFindings_.push_back(pending);
    if (pendingFindings_.size() >= kBatch || pendingFindingKeys_.size() >= kBatch * 64) {
        FlushPendingFindings();
    }
}

void RunEvidence::FlushPendingFindings() {
    if (pendingFindings_.empty()) {
        return;
    }
    // The slots are grown first to hold every finding of the batch as a new one, so that
    // those fetched ahead stay where they are.
    const std::size_t count = pendingFindings_.size();
    if ((findingEntries_.size() + count + 1) * 2 > findingSlots_.size()) {
        std::size_t size = std::max<std::size_t>(256, findingSlots_.size());
        while ((findingEntries_.size() + count + 1) * 2 > size) {
            size *= 2;
        }
        std::vector<std::uint32_t> slots(size, 0);
        for (std::size_t entry = 0; entry < findingEntries_.size(); ++entry) {
            PutInSlots(slots, findingEntries_[entry].Hash, entry);
        }
        findingSlots_ = std::move(slots);
    }
    const std::size_t mask = findingSlots_.size() - 1;
    // The slot of a finding some way ahead is fetched, the entry it names (with its
    // texts) a little closer, while the one in hand is taken in.
    constexpr std::size_t kSlotsAhead = 16;
    constexpr std::size_t kEntriesAhead = 8;
    const auto slotOf = [&](std::size_t i) -> std::uint32_t& {
        return findingSlots_[static_cast<std::size_t>(pendingFindings_[i].Hash) & mask];
    };
    for (std::size_t i = 0; i < count && i < kSlotsAhead; ++i) {
        __builtin_prefetch(&slotOf(i));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kSlotsAhead < count) {
            __builtin_prefetch(&slotOf(i + kSlotsAhead));
        }
        if (i + kEntriesAhead < count) {
            if (const std::uint32_t ahead = slotOf(i + kEntriesAhead); ahead != 0) {
                PrefetchEntry(findingEntries_[ahead - 1]);
                __builtin_prefetch(findingKeys_.data() + findingEntries_[ahead - 1].KeyAt);
            }
        }
        const PendingFinding& p = pendingFindings_[i];
        const std::string_view key =
            std::string_view(pendingFindingKeys_).substr(p.KeyAt, p.KeyLength);
        std::size_t at = static_cast<std::size_t>(p.Hash) & mask;
        bool found = false;
        for (; findingSlots_[at] != 0; at = (at + 1) & mask) {
            FindingEntry& entry = findingEntries_[findingSlots_[at] - 1];
            if (entry.Hash == p.Hash && entry.AddressLength == p.AddressLength &&
                FindingKeyOf(entry) == key) {
                SeenAt(entry.Seen, p.At);
                found = true;
                break;
            }
        }
        if (found) {
            continue;
        }
        ReserveForLargeRun(findingEntries_, 1, kRoomFrom, kRoomFindings);
        FindingEntry& entry = findingEntries_.emplace_back();
        static_cast<FindingKey&>(entry) = p;
        entry.KeyAt = findingKeys_.size();
        const std::size_t keyLength = std::size_t{p.KeyLength} + p.NameLength;
        ReserveForLargeRun(findingKeys_, keyLength, kRoomFrom, kRoomFindingBytes);
        findingKeys_.append(pendingFindingKeys_, p.KeyAt, keyLength);
        SeenAt(entry.Seen, p.At);
        findingSlots_[at] = static_cast<std::uint32_t>(findingEntries_.size());
    }
    pendingFindings_.clear();
    pendingFindingKeys_.clear();
}

std::uint64_t RunEvidence::TimeCode(std::int64_t key) {
    if (key == 0) {
        return 0;
    }
    if (key < 0) {
        return kNoTimeCode;
    }
    // YYYYMMDDhhmmss: each field in bits of its own, the year in what is left.
    std::uint64_t left = static_cast<std::uint64_t>(key);
    std::uint64_t code = 0;
    constexpr int kFieldBits[] = {6, 6, 5, 5, 4}; // second, minute, hour, day, month
    int shift = 0;
    for (const int bits : kFieldBits) {
        const std::uint64_t field = left % 100;
        left /= 100;
        if (field >> bits != 0) {
            return kNoTimeCode;
        }
        code |= field << shift;
        shift += bits;
    }
    if (left >> (kTimeBits - static_cast<std::uint64_t>(shift)) != 0) {
        return kNoTimeCode;
    }
    return code | left << shift;
}

std::int64_t RunEvidence::TimeKey(std::uint64_t code) {
    if (code == 0) {
        return 0;
    }
    const std::uint64_t second = code & 63;
    const std::uint64_t minute = code >> 6 & 63;
    const std::uint64_t hour = code >> 12 & 31;
    const std::uint64_t day = code >> 17 & 31;
    const std::uint64_t month = code >> 22 & 15;
    const std::uint64_t year = code >> 26;
    return static_cast<std::int64_t>(
        ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second);
}

void RunEvidence::SeenAtWide(KeptSpan& span, const Place& place) {
    // The last place is written over where it is a wide one of its own; the first one
    // never changes once set.
    const bool ownLast = span.Count != 0 && (span.Last.High & kWide) != 0 &&
                         !((span.First.High & kWide) != 0 && span.First.Low == span.Last.Low);
    Kept kept{ownLast ? span.Last.Low : wide_.size(), kWide};
    if (ownLast) {
        wide_[kept.Low] = place;
    } else {
        wide_.push_back(place);
    }
    SeenAt(span, kept);
}

void RunEvidence::FreeLookups() {
    FlushPending();
    std::vector<std::uint32_t>().swap(sightingSlots_);
    indexed_ = 0;
    // Without marks the slots' sightings are looked up.
    trusted_ = false;
    for (std::vector<std::uint32_t>& row : marks_) {
        std::vector<std::uint32_t>().swap(row);
    }
    std::vector<bool>().swap(moved_);
    std::vector<Pending>().swap(pending_);
    std::string().swap(pendingKeys_);
    std::vector<std::uint32_t>().swap(findingSlots_);
    std::vector<PendingFinding>().swap(pendingFindings_);
    std::string().swap(pendingFindingKeys_);
}

Evidence RunEvidence::ToEvidence(const Place& place) const {
    Evidence evidence;
    if (place.File >= 0 && static_cast<std::size_t>(place.File) < logs_.size()) {
        evidence.File = logs_[static_cast<std::size_t>(place.File)].Path;
    }
    evidence.Line = place.Line;
    evidence.Offset = place.Offset;
    if (place.Time != 0) {
        evidence.Time = LocalTime::FromKey(place.Time);
    }
    return evidence;
}

void RunEvidence::AddEntryTo(const SightingEntry& entry, EvidenceIndex& index) const {
    const Span span = SpanOf(entry.Seen);
    index.AddSighting(AddressOf(entry), NameOf(entry),
                      SightingSpan{ToEvidence(span.First), ToEvidence(span.Last), span.Count});
}

void RunEvidence::AddEntryTo(const FindingEntry& entry, EvidenceIndex& index) const {
    const Span span = SpanOf(entry.Seen);
    index.AddFinding(FindingAddressOf(entry), TypeOf(entry),
                     FindingEvidence{std::string(FindingNameOf(entry)), ToEvidence(span.First),
                                     ToEvidence(span.Last)});
}

void RunEvidence::AddTo(EvidenceIndex& index) const {
    assert(pending_.empty() && pendingFindings_.empty());
    for (const SightingEntry& entry : sightingEntries_) {
        AddEntryTo(entry, index);
    }
    for (const FindingEntry& entry : findingEntries_) {
        AddEntryTo(entry, index);
    }
}

namespace {

// Takes entries into an index a step at a time, and after each step gives back the
// pages of the entries and of their texts that were taken in (texts lies in the order
// of the entries, entry e's from textAt(e) on). Nothing reads them again: the lists are
// let go of once they are all taken in.
template <class Entry, class TextAt, class Take>
void TakeInSteps(std::vector<Entry>& entries, std::string& texts, TextAt&& textAt, Take&& take) {
    constexpr std::size_t kStep = std::size_t{1} << 14;
    for (std::size_t from = 0; from < entries.size(); from += kStep) {
        const std::size_t to = std::min(entries.size(), from + kStep);
        for (std::size_t e = from; e < to; ++e) {
            take(entries[e]);
        }
        const std::size_t textsTaken = to < entries.size() ? textAt(entries[to]) : texts.size();
        DiscardPages(entries.data(), to * sizeof(Entry));
        DiscardPages(texts.data(), textsTaken);
    }
    std::vector<Entry>().swap(entries);
    std::string().swap(texts);
}

} // namespace

void RunEvidence::MoveTo(EvidenceIndex& index) {
    // Only the sightings and findings go: the tables that find them, the marks and the
    // batches first, which nothing needs now.
    FreeLookups();
    std::vector<std::uint32_t>().swap(sightingRecord_);
    TakeInSteps(
        sightingEntries_, sightingKeys_, [](const SightingEntry& entry) { return entry.KeyAt; },
        [&](const SightingEntry& entry) { AddEntryTo(entry, index); });
    TakeInSteps(
        findingEntries_, findingKeys_, [](const FindingEntry& entry) { return entry.KeyAt; },
        [&](const FindingEntry& entry) { AddEntryTo(entry, index); });
    // No entry is left to name a place kept whole.
    std::vector<Place>().swap(wide_);
}

std::uint64_t RunEvidence::HashFirstLine(std::string_view firstLine) {
    // FNV-1a, 64 bits: stable across builds and platforms, as a stored value must be.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : firstLine) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace tovra
