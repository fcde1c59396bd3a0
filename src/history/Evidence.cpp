/*
 * Merges the evidence of sightings and findings into an EvidenceIndex, orders evidence and formats
 * it for showing. Each sighting widens two spans: the one kept for its address and name, and the
 * one kept for the address over all its names. Keys join the address and a text with a NUL between
 * them.
 */
#include "history/Evidence.h"

#include <tuple>

namespace tovra {

std::string EvidenceKey(std::string_view address, std::string_view text) {
    std::string key;
    key.reserve(address.size() + 1 + text.size());
    key.append(address);
    // ForEachSighting and ForEachFinding cut the key at its first NUL, so everything before it is
    // taken as the address.
    key.push_back('\0');
    key.append(text);
    return key;
}

std::string ShownEvidence(const Evidence& evidence) {
    // Both separators are searched, so Windows and POSIX paths lose their folder alike; a path
    // without either is shown whole.
    const std::size_t slash = evidence.File.find_last_of("/\\");
    std::string text = slash == std::string::npos ? evidence.File : evidence.File.substr(slash + 1);
    text += ':';
    text += std::to_string(evidence.Line);
    if (evidence.Time) {
        text += ", ";
        text += FormatTime(*evidence.Time);
    }
    return text;
}

bool EarlierThan(const Evidence& a, const Evidence& b) {
    // Equal keys fall through to file and line, so two lines stamped in the same second keep the
    // order they were read in.
    if (a.Time && b.Time && a.Time->Key() != b.Time->Key()) {
        return a.Time->Key() < b.Time->Key();
    }
    // The logs are read in the order of their names, each from its first line.
    return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
}

void EvidenceIndex::AddSighting(std::string_view address, std::string_view name,
                                const SightingSpan& span) {
    const std::string key = EvidenceKey(address, name);
    // operator[] makes a span with Count 0, which Widen replaces whole with the incoming span.
    sightings_[key].Widen(span, EarlierThan);
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        found = addresses_.emplace(std::string(address), SightingSpan{}).first;
    }
    found->second.Widen(span, EarlierThan);
}

void EvidenceIndex::AddFinding(std::string_view address, std::string_view cheatType,
                               const FindingEvidence& finding) {
    const std::string key = EvidenceKey(address, cheatType);
    auto found = findings_.find(key);
    if (found == findings_.end()) {
        // Only the first finding's Name is kept; later ones change only First and Last.
        findings_.emplace(key, finding);
        return;
    }
    FindingEvidence& held = found->second;
    // An absent incoming First never replaces the held one, while an absent held First takes any
    // present one.
    if (finding.First && (!held.First || EarlierThan(*finding.First, *held.First))) {
        held.First = finding.First;
    }
    if (finding.Last && (!held.Last || EarlierThan(*held.Last, *finding.Last))) {
        held.Last = finding.Last;
    }
}

const SightingSpan* EvidenceIndex::Sighting(std::string_view address, std::string_view name) const {
    const auto found = sightings_.find(EvidenceKey(address, name));
    // Rehashing does not move map elements, so this pointer lasts as long as the entry does.
    return found == sightings_.end() ? nullptr : &found->second;
}

const SightingSpan* EvidenceIndex::AddressSpan(std::string_view address) const {
    const auto found = addresses_.find(address);
    return found == addresses_.end() ? nullptr : &found->second;
}

const FindingEvidence* EvidenceIndex::Finding(std::string_view address,
                                              std::string_view cheatType) const {
    const auto found = findings_.find(EvidenceKey(address, cheatType));
    return found == findings_.end() ? nullptr : &found->second;
}

} // namespace tovra
