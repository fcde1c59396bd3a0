/*
 * Keeps findings in one byte buffer and a list of fixed-size entries holding offsets and lengths
 * into it. A hash index uses open addressing on the upper 32 bits of each key's hash. Add skips a
 * key already held. It counts as missed a finding past kMaxExtraFindings or past the 32-bit offset
 * range. Otherwise it appends the key, name, type and IP back to back, and grows the index to keep
 * it at most half full. Clear frees all three containers and resets the missed count.
 */
#include "store/ExtraFindings.h"

#include "platform/FileServices.h"
#include "text/ShortHash.h"

#include <algorithm>
#include <limits>

namespace tovra {

namespace {

std::uint64_t KeyHash(std::string_view key) {
    return ShortHash(key);
}

// Swapping with an empty container also frees the capacity, which clear() would keep.
template <class Container> void Release(Container& container) {
    Container().swap(container);
}

// Makes room in container for more elements: twice its capacity, and at least a large
// page's worth from the start.
template <class Container> void MakeRoom(Container& container, std::size_t more) {
    const std::size_t needed = container.size() + more;
    if (needed <= container.capacity()) {
        return;
    }
    using Element = typename Container::value_type;
    container.reserve(std::max({needed, 2 * container.capacity(), kLargePage / sizeof(Element)}));
}

} // namespace

std::string_view ExtraFindingTable::Key(const Entry& entry) const {
    return std::string_view(text_.data(), text_.size()).substr(entry.Begin, entry.KeyLength);
}

ExtraFindingTable::Record ExtraFindingTable::operator[](std::size_t i) const {
    const Entry& entry = entries_[i];
    const std::string_view text(text_.data(), text_.size());
    // An entry's parts follow its key in a fixed order: name, type, then IP.
    std::size_t at = entry.Begin + entry.KeyLength;
    Record record;
    record.Name = text.substr(at, entry.NameLength);
    at += entry.NameLength;
    record.CheatType = text.substr(at, entry.TypeLength);
    at += entry.TypeLength;
    record.IP = text.substr(at, entry.IPLength);
    record.IPValue = entry.IPValue;
    return record;
}

// Probes in a line from the hash bits. A slot whose Entry is 0 is empty and ends the search, which
// always comes because Add keeps the index at most half full.
bool ExtraFindingTable::Holds(std::string_view key, std::uint64_t hash) const {
    if (byHash_.empty()) {
        return false;
    }
    const std::size_t mask = byHash_.size() - 1;
    const auto bits = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = bits & mask;; i = (i + 1) & mask) {
        const Slot& slot = byHash_[i];
        if (slot.Entry == 0) {
            return false;
        }
        // Comparing the stored bits first avoids most key comparisons.
        if (slot.Bits == bits && Key(entries_[slot.Entry - 1]) == key) {
            return true;
        }
    }
}

void ExtraFindingTable::Place(Slot slot) {
    // A slot's place follows from the bits it keeps, so that growing hashes no key again.
    const std::size_t mask = byHash_.size() - 1;
    // Needs a free slot; Add grows the index before placing, so one exists.
    std::size_t i = slot.Bits & mask;
    while (byHash_[i].Entry != 0) {
        i = (i + 1) & mask;
    }
    byHash_[i] = slot;
}

void ExtraFindingTable::Add(std::string_view key, std::string_view name, std::string_view cheatType,
                            std::string_view ip, std::uint32_t value) {
    const std::uint64_t hash = KeyHash(key);
    if (Holds(key, hash)) {
        return;
    }
    const std::size_t length = key.size() + name.size() + cheatType.size() + ip.size();
    // The duplicate check comes first, so a repeated key is never counted as missed.
    if (entries_.size() >= static_cast<std::size_t>(kMaxExtraFindings) ||
        text_.size() + length > std::numeric_limits<std::uint32_t>::max()) {
        ++missed_;
        return;
    }
    Entry entry;
    entry.Begin = static_cast<std::uint32_t>(text_.size());
    entry.KeyLength = static_cast<std::uint32_t>(key.size());
    entry.NameLength = static_cast<std::uint32_t>(name.size());
    entry.TypeLength = static_cast<std::uint32_t>(cheatType.size());
    entry.IPLength = static_cast<std::uint32_t>(ip.size());
    entry.IPValue = value;
    MakeRoom(text_, length);
    MakeRoom(entries_, 1);
    for (const std::string_view part : {key, name, cheatType, ip}) {
        text_.insert(text_.end(), part.begin(), part.end());
    }
    // The index doubles once entries would fill more than half of it; the first growth makes 64
    // slots.
    if (2 * (entries_.size() + 1) > byHash_.size()) {
        // Twice as many slots, every entry placed anew.
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * byHash_.size()));
        byHash_.swap(old);
        for (const Slot& slot : old) {
            if (slot.Entry != 0) {
                Place(slot);
            }
        }
    }
    // Entries are numbered from 1 in slots, so 0 can mark an empty slot; the new entry's number is
    // size() + 1 before it is pushed.
    Place(Slot{static_cast<std::uint32_t>(hash >> 32),
               static_cast<std::uint32_t>(entries_.size()) + 1});
    entries_.push_back(entry);
}

void ExtraFindingTable::Clear() {
    Release(text_);
    Release(entries_);
    Release(byHash_);
    missed_ = 0;
}

} // namespace tovra
