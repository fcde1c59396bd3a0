#include "history/RunEvidence.h"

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

void RunEvidence::AddSighting(std::string_view address, std::string_view name) {
    key_.assign(address);
    key_.push_back('\0');
    key_.append(name);
    auto found = sightings_.find(std::string_view(key_));
    if (found == sightings_.end()) {
        found = sightings_.emplace(key_, Span{}).first;
    }
    found->second.Add(Current);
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
