#include "history/RunEvidence.h"

#include <algorithm>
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

} // namespace

void RunEvidence::GrowSightingSlots() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, sightingSlots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t entry = 0; entry < sightingEntries_.size(); ++entry) {
        std::size_t at = static_cast<std::size_t>(sightingEntries_[entry].Hash) & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = static_cast<std::uint32_t>(entry + 1);
    }
    sightingSlots_ = std::move(slots);
}

void RunEvidence::AddSighting(std::string_view address, std::string_view name) {
    if ((sightingEntries_.size() + 1) * 2 > sightingSlots_.size()) {
        GrowSightingSlots();
    }
    const std::uint64_t hash = SightingHash(address, name);
    const std::size_t mask = sightingSlots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (; sightingSlots_[at] != 0; at = (at + 1) & mask) {
        SightingEntry& entry = sightingEntries_[sightingSlots_[at] - 1];
        if (entry.Hash == hash && AddressOf(entry) == address && NameOf(entry) == name) {
            entry.Seen.Add(Current);
            return;
        }
    }
    SightingEntry entry;
    entry.Hash = hash;
    entry.KeyAt = sightingKeys_.size();
    entry.AddressLength = static_cast<std::uint32_t>(address.size());
    entry.KeyLength = static_cast<std::uint32_t>(address.size() + 1 + name.size());
    sightingKeys_.append(address);
    sightingKeys_.push_back('\0');
    sightingKeys_.append(name);
    entry.Seen.Add(Current);
    sightingEntries_.push_back(entry);
    sightingSlots_[at] = static_cast<std::uint32_t>(sightingEntries_.size());
}

void RunEvidence::AddFinding(std::string_view address, std::string_view cheatType,
                             std::string_view name) {
    key_.assign(address);
    key_.push_back('\0');
    key_.append(cheatType);
    auto found = findings_.find(std::string_view(key_));
    if (found == findings_.end()) {
        found = findings_.emplace(key_, FindingSpan{{}, std::string(name)}).first;
    }
    found->second.Add(Current);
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
    ForEachFinding([&](std::string_view address, std::string_view type, const FindingSpan& f) {
        index.AddFinding(address, type,
                         FindingEvidence{f.Name, ToEvidence(f.First), ToEvidence(f.Last)});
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
