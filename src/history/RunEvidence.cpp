#include "history/RunEvidence.h"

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
        for (; left > 0;) {
            std::uint64_t word = 0;
            const std::size_t take = left < 8 ? left : 8;
            std::memcpy(&word, bytes, take);
            hash = (hash ^ word) * kMul;
            hash ^= hash >> 29;
            bytes += take;
            left -= take;
        }
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

// Puts entry in the first free slot from its hash's on (slots: a power of 2, not full).
void PutInSlots(std::vector<std::uint32_t>& slots, std::uint64_t hash, std::size_t entry) {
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
    unsigned char bytes[8] = {};
    if (at < text.size()) {
        std::memcpy(bytes, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    }
    std::uint64_t value = 0;
    for (const unsigned char byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

} // namespace

namespace {

// count entries (address(i), second(i)) in the order of the history's rows: grouped by
// address, the addresses and the second texts of each in the order of their bytes.
template <class AddressOf, class SecondOf>
RunEvidence::RowOrder OrderRows(std::size_t count, AddressOf&& addressOf, SecondOf&& secondOf) {
    RunEvidence::RowOrder order;
    // The addresses, each once, in a table of their own: its texts side by side, small
    // enough to stay in the cache while every entry is read once, in the order it was
    // made (the order of its texts in memory).
    struct Address {
        std::uint64_t Hash = 0;
        std::uint64_t Prefix = 0;
        std::uint32_t At = 0; // in texts
        std::uint32_t Length = 0;
        std::uint32_t Count = 0; // its entries
    };
    std::vector<Address> addresses;
    std::string texts;
    std::vector<std::uint32_t> slots(1024, 0); // address + 1; a power of 2
    std::vector<std::uint32_t> addressIds(count);
    std::vector<std::uint64_t> secondPrefix(count);
    const auto textOf = [&](const Address& a) {
        return std::string_view(texts).substr(a.At, a.Length);
    };
    // The slot of an entry's address is fetched kSlotAhead entries before its turn, the
    // address that slot names kAddressAhead entries before (the table is larger than the
    // processor's nearest caches); the hashes of the entries ahead wait in a ring.
    constexpr std::size_t kSlotAhead = 8;
    constexpr std::size_t kAddressAhead = 4;
    std::uint64_t hashes[kSlotAhead] = {};
    const auto hashOf = [&](std::size_t entry) { return SightingHash(addressOf(entry), {}); };
    for (std::size_t entry = 0; entry < count && entry < kSlotAhead; ++entry) {
        hashes[entry] = hashOf(entry);
    }
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::string_view address = addressOf(entry);
        secondPrefix[entry] = OrderPrefix(secondOf(entry));
        const std::uint64_t hash = hashes[entry % kSlotAhead];
        if (entry + kSlotAhead < count) {
            const std::uint64_t ahead = hashOf(entry + kSlotAhead);
            hashes[entry % kSlotAhead] = ahead;
            __builtin_prefetch(&slots[static_cast<std::size_t>(ahead) & (slots.size() - 1)]);
        }
        if (entry + kAddressAhead < count) {
            const std::uint64_t ahead = hashes[(entry + kAddressAhead) % kSlotAhead];
            const std::uint32_t slot = slots[static_cast<std::size_t>(ahead) & (slots.size() - 1)];
            if (slot != 0) {
                __builtin_prefetch(&addresses[slot - 1]);
            }
        }
        std::size_t mask = slots.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        for (; slots[at] != 0; at = (at + 1) & mask) {
            const Address& a = addresses[slots[at] - 1];
            if (a.Hash == hash && textOf(a) == address) {
                break;
            }
        }
        std::uint32_t id = 0;
        if (slots[at] != 0) {
            id = slots[at] - 1;
        } else {
            id = static_cast<std::uint32_t>(addresses.size());
            addresses.push_back({hash, OrderPrefix(address),
                                 static_cast<std::uint32_t>(texts.size()),
                                 static_cast<std::uint32_t>(address.size()), 0});
            texts.append(address);
            slots[at] = id + 1;
            if (addresses.size() * 2 > slots.size()) {
                std::vector<std::uint32_t> grown(slots.size() * 2, 0);
                mask = grown.size() - 1;
                for (std::size_t i = 0; i < addresses.size(); ++i) {
                    std::size_t to = static_cast<std::size_t>(addresses[i].Hash) & mask;
                    while (grown[to] != 0) {
                        to = (to + 1) & mask;
                    }
                    grown[to] = static_cast<std::uint32_t>(i + 1);
                }
                slots = std::move(grown);
            }
        }
        addressIds[entry] = id;
        ++addresses[id].Count;
    }
    // The addresses in order, and where the entries of each begin.
    std::vector<std::uint32_t> rows(addresses.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Address& x = addresses[a];
        const Address& y = addresses[b];
        return x.Prefix != y.Prefix ? x.Prefix < y.Prefix : textOf(x) < textOf(y);
    });
    std::vector<std::uint32_t> next(addresses.size()); // by address: where its next goes
    order.RowStarts.resize(rows.size() + 1);
    std::uint32_t start = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        order.RowStarts[r] = start;
        next[rows[r]] = start;
        start += addresses[rows[r]].Count;
    }
    order.RowStarts[rows.size()] = start;
    order.Entries.resize(count);
    for (std::size_t entry = 0; entry < count; ++entry) {
        order.Entries[next[addressIds[entry]]++] = static_cast<std::uint32_t>(entry);
    }
    // The entries of each address in order: by the first 8 bytes of their second
    // texts, the rest compared only where those agree.
    // Their first 8 bytes lie in the order the entries were made: fetched some entries
    // ahead.
    constexpr std::size_t kPrefixAhead = 32;
    std::size_t fetched = 0; // the entries of order.Entries whose prefix was fetched
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seconds;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const std::size_t until =
                 std::min<std::size_t>(count, order.RowStarts[r + 1] + kPrefixAhead);
             fetched < until; ++fetched) {
            __builtin_prefetch(&secondPrefix[order.Entries[fetched]]);
        }
        const auto from = order.Entries.begin() + order.RowStarts[r];
        const auto to = order.Entries.begin() + order.RowStarts[r + 1];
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
    return OrderRows(
        sightingEntries_.size(),
        [this](std::size_t entry) { return AddressOf(sightingEntries_[entry]); },
        [this](std::size_t entry) { return NameOf(sightingEntries_[entry]); });
}

RunEvidence::RowOrder RunEvidence::FindingsInRowOrder() const {
    return OrderRows(
        findingEntries_.size(),
        [this](std::size_t entry) { return FindingAddressOf(findingEntries_[entry]); },
        [this](std::size_t entry) { return TypeOf(findingEntries_[entry]); });
}

namespace {

// Puts the entries [from, to) in slots (large enough for them), the slot of each fetched
// some entries before its turn: the slots lie far apart.
template <class Entries>
void PutAllInSlots(std::vector<std::uint32_t>& slots, const Entries& entries, std::size_t from,
                   std::size_t to) {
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
    sightingEntries_[SightingEntryOf(address, name)].Seen.Add(Current);
}

void RunEvidence::TableBefore(std::uint64_t moves) {
    if (tableSeen_ && moves != tableMoves_) {
        // The table's slots moved, or its records went, without a word here: the marks
        // may name other sightings now.
        SettleSightings();
        trusted_ = false;
        for (std::vector<std::uint32_t>& row : marks_) {
            std::vector<std::uint32_t>().swap(row);
        }
        std::vector<bool>().swap(moved_);
    }
}

void RunEvidence::AddSightingInSlot(int position, int slot, bool added, std::string_view address,
                                    std::string_view name) {
    if (!trusted_ || slot < 0 || slot >= kNameSlots || position < 0) {
        SettleSightings();
        AddSighting(address, name);
        return;
    }
    Mark(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(slot)); // its row
    Pending pending;
    pending.Position = static_cast<std::uint32_t>(position);
    pending.Slot = static_cast<std::uint32_t>(slot);
    pending.Added = added;
    pending.AddressLength = static_cast<std::uint32_t>(address.size());
    pending.KeyAt = pendingKeys_.size();
    pending.KeyLength = address.size() + name.size();
    pending.At = Current;
    pendingKeys_.append(address);
    pendingKeys_.append(name);
    pending_.push_back(pending);
    if (pending_.size() >= kBatch || pendingKeys_.size() >= kBatch * 64) {
        SettleSightings();
    }
}

void RunEvidence::Settle() {
    SettleSightings();
    SettleFindings();
}

void RunEvidence::SettleSightings() {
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
            mark =
                static_cast<std::uint32_t>((p.Added && !dropped ? NewSightingEntry(address, name)
                                                                : SightingEntryOf(address, name)) +
                                           1);
        }
        sightingEntries_[mark - 1].Seen.Add(p.At);
    }
    pending_.clear();
    pendingKeys_.clear();
}

void RunEvidence::AddNewSighting(std::string_view address, std::string_view name) {
    if (!trusted_) {
        AddSighting(address, name);
        return;
    }
    sightingEntries_[NewSightingEntry(address, name)].Seen.Add(Current);
}

void RunEvidence::SlotsMoved(int position, int by) {
    SettleSightings();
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

std::size_t RunEvidence::NewSightingEntry(std::string_view address, std::string_view name) {
    SightingEntry entry;
    entry.Hash = SightingHash(address, name);
    entry.KeyAt = sightingKeys_.size();
    entry.AddressLength = static_cast<std::uint32_t>(address.size());
    entry.KeyLength = static_cast<std::uint32_t>(address.size() + 1 + name.size());
    sightingKeys_.append(address);
    sightingKeys_.push_back('\0');
    sightingKeys_.append(name);
    sightingEntries_.push_back(entry);
    return sightingEntries_.size() - 1;
}

std::size_t RunEvidence::SightingEntryOf(std::string_view address, std::string_view name) {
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
    const std::size_t entry = NewSightingEntry(address, name);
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
        SettleFindings();
    }
}

void RunEvidence::SettleFindings() {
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
                entry.Seen.Add(p.At);
                found = true;
                break;
            }
        }
        if (found) {
            continue;
        }
        FindingEntry entry;
        static_cast<FindingKey&>(entry) = p;
        entry.KeyAt = findingKeys_.size();
        findingKeys_.append(pendingFindingKeys_, p.KeyAt, std::size_t{p.KeyLength} + p.NameLength);
        entry.Seen.Add(p.At);
        findingEntries_.push_back(entry);
        findingSlots_[at] = static_cast<std::uint32_t>(findingEntries_.size());
    }
    pendingFindings_.clear();
    pendingFindingKeys_.clear();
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

void RunEvidence::AddTo(EvidenceIndex& index) const {
    ForEachSighting([&](std::string_view address, std::string_view name, const Span& span) {
        index.AddSighting(address, name,
                          SightingSpan{ToEvidence(span.First), ToEvidence(span.Last), span.Count});
    });
    ForEachFinding([&](std::string_view address, std::string_view type, std::string_view name,
                       const Span& span) {
        index.AddFinding(
            address, type,
            FindingEvidence{std::string(name), ToEvidence(span.First), ToEvidence(span.Last)});
    });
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
