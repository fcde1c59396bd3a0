#include "store/SlotIndex.h"

#include "platform/FileServices.h"

#include <new>

namespace tovra {

void SlotIndex::Insert(std::uint32_t record, std::uint64_t hash, std::size_t slot) {
    // Filled up to three quarters: a probe run stays within a cache line or two, and
    // the index of a table full of bindings takes 8 MiB rather than 16.
    if ((count_ + 1) * 4 > entries_.size() * 3) {
        Grow();
    }
    const std::uint32_t bits = Bits(hash);
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = Home(record, bits);
    while (entries_[i].slot != kFree) {
        i = (i + 1) & mask;
    }
    entries_[i] = Entry{bits, static_cast<std::uint16_t>(record), static_cast<std::uint16_t>(slot)};
    ++count_;
}

void SlotIndex::Erase(std::uint32_t record, std::uint64_t hash, std::size_t slot) {
    if (count_ == 0) {
        return;
    }
    const std::uint32_t bits = Bits(hash);
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = Home(record, bits);
    for (;; i = (i + 1) & mask) {
        const Entry& entry = entries_[i];
        if (entry.slot == kFree) {
            return;
        }
        if (entry.bits == bits && entry.record == record && entry.slot == slot) {
            break;
        }
    }
    // Linear probing without tombstones: move back every later entry of the run that
    // may sit at the freed place, so that no lookup stops early.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
        const Entry& entry = entries_[j];
        if (entry.slot == kFree) {
            break;
        }
        const std::size_t home = Home(entry.record, entry.bits);
        // The entry may move to the hole when its home is not in (hole, j].
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            entries_[hole] = entry;
            hole = j;
        }
    }
    entries_[hole].slot = kFree;
    --count_;
}

void SlotIndex::Clear() {
    decltype(entries_)().swap(entries_);
    count_ = 0;
    shift_ = 64;
}

void SlotIndex::Grow() {
    decltype(entries_) old;
    old.swap(entries_);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    entries_.assign(size, Entry{0, 0, kFree});
    shift_ = 64 - __builtin_ctzll(size);
    count_ = 0;
    const std::size_t mask = size - 1;
    for (const Entry& entry : old) {
        if (entry.slot == kFree) {
            continue;
        }
        std::size_t i = Home(entry.record, entry.bits);
        while (entries_[i].slot != kFree) {
            i = (i + 1) & mask;
        }
        entries_[i] = entry;
        ++count_;
    }
}

void* AllocateLargeTable(std::size_t bytes) {
    if (bytes < kLargePage) {
        return ::operator new(bytes);
    }
    void* data = ::operator new (bytes, std::align_val_t{kLargePage});
    AdviseLargePages(data, bytes);
    return data;
}

void FreeLargeTable(void* data, std::size_t bytes) {
    if (bytes < kLargePage) {
        ::operator delete(data);
    } else {
        ::operator delete (data, std::align_val_t{kLargePage});
    }
}

void ItemIndex::Clear() {
    decltype(entries_)().swap(entries_);
    count_ = 0;
    shift_ = 64;
}

void ItemIndex::Grow() {
    decltype(entries_) old;
    old.swap(entries_);
    // An index past 48K items belongs to a large run (the keybind report of a busy
    // server's logs): it skips the next two doublings, each of which would put every
    // entry back again into memory touched for the first time.
    const std::size_t size = old.empty()                ? 64
                             : old.size() == kLargeFrom ? old.size() * 8
                                                        : old.size() * 2;
    entries_.assign(size, kFree);
    shift_ = 64 - __builtin_ctzll(size);
    for (const std::uint64_t entry : old) {
        if (entry != kFree) {
            Place(Home(entry & ~kItemMask), entry);
        }
    }
}

std::size_t ValueIndex::Home(std::uint32_t value) const {
    return static_cast<std::size_t>(((value + 1ull) * 0x9E3779B97F4A7C15ull) >> shift_);
}

int ValueIndex::Find(std::uint32_t value) const {
    if (count_ == 0) {
        return -1;
    }
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = Home(value);; i = (i + 1) & mask) {
        const Entry& entry = entries_[i];
        if (entry.position < 0 || entry.value == value) {
            return entry.position;
        }
    }
}

void ValueIndex::Insert(std::uint32_t value, int position) {
    if ((count_ + 1) * 2 > entries_.size()) {
        Grow();
    }
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = Home(value);; i = (i + 1) & mask) {
        Entry& entry = entries_[i];
        if (entry.position < 0) {
            entry = Entry{value, position};
            ++count_;
            return;
        }
        if (entry.value == value) {
            return;
        }
    }
}

void ValueIndex::Clear() {
    std::vector<Entry>().swap(entries_);
    count_ = 0;
    shift_ = 64;
}

void ValueIndex::Grow() {
    std::vector<Entry> old;
    old.swap(entries_);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    entries_.assign(size, Entry{0, -1});
    shift_ = 64 - __builtin_ctzll(size);
    const std::size_t mask = size - 1;
    for (const Entry& entry : old) {
        if (entry.position < 0) {
            continue;
        }
        std::size_t i = Home(entry.value);
        while (entries_[i].position >= 0) {
            i = (i + 1) & mask;
        }
        entries_[i] = entry;
    }
}

} // namespace tovra
