/*
 * Formats and orders Evidence, and keeps EvidenceIndex small: addresses, names, cheat types and
 * log paths become numbers through NumberedTexts, and places are kept without their path. Each
 * (address, name) sighting or (address, type) finding is an entry in Blocks, found through
 * PairSlots whose slots hold entry + 1. Adds merge evidence with Earlier, which orders kept places
 * as EarlierThan orders Evidence.
 */
#include "evidence/Evidence.h"

#include <functional>
#include <tuple>

namespace tovra {

std::string ShownEvidence(const Evidence& evidence) {
    // Both separators count: for "logs\Server.log" the name is "Server.log"; a path without either
    // is shown whole.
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
    // Only two differing times decide; equal times, or a missing one on either side, fall through
    // to the path and line.
    if (a.Time && b.Time && a.Time->Key() != b.Time->Key()) {
        return a.Time->Key() < b.Time->Key();
    }
    // The logs are read in the order of their names, each from its first line.
    return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
}

void EvidenceIndex::Store(const Evidence& evidence, Place& place, std::uint32_t& file) {
    place.Line = evidence.Line;
    place.Offset = evidence.Offset;
    // Place.Time 0 stands for no time, so MakeEvidence gives such a place back without one.
    place.Time = evidence.Time ? evidence.Time->Key() : 0;
    file = files_.Add(evidence.File);
}

void EvidenceIndex::MakeEvidence(const Place& place, std::uint32_t file, Evidence& to) const {
    to.File.assign(files_.Text(file));
    to.Line = place.Line;
    to.Offset = place.Offset;
    if (place.Time != 0) {
        to.Time = LocalTime::FromKey(place.Time);
    } else {
        // Reset because to may still hold the time of evidence made into it before.
        to.Time.reset();
    }
}

void EvidenceIndex::ToSpan(const Span& span, SightingSpan& to) const {
    MakeEvidence(span.First, span.FirstFile, to.First);
    MakeEvidence(span.Last, span.LastFile, to.Last);
    to.Count = span.Count;
}

// EarlierThan over kept places.
bool EvidenceIndex::Earlier(const Place& a, std::uint32_t aFile, const Place& b,
                            std::uint32_t bFile) const {
    if (a.Time != 0 && b.Time != 0 && a.Time != b.Time) {
        return a.Time < b.Time;
    }
    // Different file numbers compare by their paths' texts; one number means one file, so the line
    // decides.
    if (aFile != bFile) {
        return files_.Text(aFile) < files_.Text(bFile);
    }
    return a.Line < b.Line;
}

// SeenSpan::Widen over kept spans.
void EvidenceIndex::Widen(Span& held, const Span& seen) const {
    if (held.Count == 0) {
        held = seen;
        return;
    }
    // Ties keep what is held: seen replaces the first only when strictly earlier, the last only
    // when strictly later.
    if (Earlier(seen.First, seen.FirstFile, held.First, held.FirstFile)) {
        held.First = seen.First;
        held.FirstFile = seen.FirstFile;
    }
    if (Earlier(held.Last, held.LastFile, seen.Last, seen.LastFile)) {
        held.Last = seen.Last;
        held.LastFile = seen.LastFile;
    }
    held.Count += seen.Count;
}

// Assigning fresh objects lets go of their memory; addresses_, files_ and addressSpans_ stay, so
// AddressSpan and the file numbers its spans hold still resolve.
void EvidenceIndex::KeepAddressSpansOnly() {
    names_ = NumberedTexts();
    types_ = NumberedTexts();
    sightings_ = Blocks<SightingEntry>();
    sightingSlots_ = PairSlots();
    findings_ = Blocks<FindingEntry>();
    findingSlots_ = PairSlots();
}

void EvidenceIndex::AddSighting(std::string_view address, std::string_view name,
                                const SightingSpan& span) {
    Span seen;
    Store(span.First, seen.First, seen.FirstFile);
    Store(span.Last, seen.Last, seen.LastFile);
    seen.Count = span.Count;
    const std::uint32_t a = addresses_.Add(address);
    const std::uint32_t n = names_.Add(name);
    // An address number one past the spans held is new, so its empty span is added here and
    // addressSpans_ stays indexed by number.
    if (a == addressSpans_.size()) {
        addressSpans_.emplace_back();
    }
    const auto keyOf = [this](std::uint32_t entry) {
        return PairKey(sightings_[entry].Address, sightings_[entry].Name);
    };
    // Reserve comes before Slot so the slot reference stays valid while an entry is pushed; it
    // doubles at three quarters, e.g. 64 slots take 48 entries and the 49th grows them to 128.
    sightingSlots_.Reserve(sightings_.size(), keyOf);
    std::uint32_t& slot = sightingSlots_.Slot(PairKey(a, n), keyOf);
    // A slot of 0 is where the pair would go: the new entry is pushed with an empty span and the
    // slot set to its index + 1.
    if (slot == 0) {
        sightings_.push_back(SightingEntry{a, n, Span{}});
        slot = static_cast<std::uint32_t>(sightings_.size());
    }
    Widen(sightings_[slot - 1].Seen, seen);
    // The same seen span also widens the address's span over all its names.
    Widen(addressSpans_[a], seen);
}

void EvidenceIndex::AddFinding(std::string_view address, std::string_view cheatType,
                               const FindingEvidence& finding) {
    const std::uint32_t a = addresses_.Add(address);
    const std::uint32_t t = types_.Add(cheatType);
    if (a == addressSpans_.size()) {
        addressSpans_.emplace_back();
    }
    const auto keyOf = [this](std::uint32_t entry) {
        return PairKey(findings_[entry].Address, findings_[entry].Type);
    };
    findingSlots_.Reserve(findings_.size(), keyOf);
    std::uint32_t& slot = findingSlots_.Slot(PairKey(a, t), keyOf);
    FindingEntry seen;
    if (finding.First) {
        seen.HasFirst = true;
        Store(*finding.First, seen.First, seen.FirstFile);
    }
    if (finding.Last) {
        seen.HasLast = true;
        Store(*finding.Last, seen.Last, seen.LastFile);
    }
    // Only a new finding takes the name; findings added later for the pair keep the first name.
    if (slot == 0) {
        seen.Address = a;
        seen.Type = t;
        seen.Name = names_.Add(finding.Name);
        findings_.push_back(seen);
        slot = static_cast<std::uint32_t>(findings_.size());
        return;
    }
    FindingEntry& held = findings_[slot - 1];
    // A held finding without first evidence takes seen's; evidence missing in seen changes
    // nothing.
    if (seen.HasFirst &&
        (!held.HasFirst || Earlier(seen.First, seen.FirstFile, held.First, held.FirstFile))) {
        held.HasFirst = true;
        held.First = seen.First;
        held.FirstFile = seen.FirstFile;
    }
    if (seen.HasLast &&
        (!held.HasLast || Earlier(held.Last, held.LastFile, seen.Last, seen.LastFile))) {
        held.HasLast = true;
        held.Last = seen.Last;
        held.LastFile = seen.LastFile;
    }
}

std::optional<SightingSpan> EvidenceIndex::Sighting(std::string_view address,
                                                    std::string_view name) const {
    std::uint32_t a = 0;
    std::uint32_t n = 0;
    // Find does not add texts: an address or name never added means no sighting.
    if (!addresses_.Find(address, a) || !names_.Find(name, n)) {
        return std::nullopt;
    }
    const std::uint32_t slot = sightingSlots_.Find(PairKey(a, n), [this](std::uint32_t entry) {
        return PairKey(sightings_[entry].Address, sightings_[entry].Name);
    });
    if (slot == 0) {
        return std::nullopt;
    }
    SightingSpan span;
    ToSpan(sightings_[slot - 1].Seen, span);
    return span;
}

std::optional<SightingSpan> EvidenceIndex::AddressSpan(std::string_view address) const {
    std::uint32_t a = 0;
    // An address known only through findings has a span with Count 0 and yields nothing.
    if (!addresses_.Find(address, a) || addressSpans_[a].Count == 0) {
        return std::nullopt;
    }
    SightingSpan span;
    ToSpan(addressSpans_[a], span);
    return span;
}

std::optional<FindingEvidence> EvidenceIndex::Finding(std::string_view address,
                                                      std::string_view cheatType) const {
    std::uint32_t a = 0;
    std::uint32_t t = 0;
    if (!addresses_.Find(address, a) || !types_.Find(cheatType, t)) {
        return std::nullopt;
    }
    const std::uint32_t slot = findingSlots_.Find(PairKey(a, t), [this](std::uint32_t entry) {
        return PairKey(findings_[entry].Address, findings_[entry].Type);
    });
    if (slot == 0) {
        return std::nullopt;
    }
    const FindingEntry& held = findings_[slot - 1];
    FindingEvidence found;
    found.Name.assign(names_.Text(held.Name));
    if (held.HasFirst) {
        // emplace makes the optional hold an empty Evidence that MakeEvidence then fills.
        MakeEvidence(held.First, held.FirstFile, found.First.emplace());
    }
    if (held.HasLast) {
        MakeEvidence(held.Last, held.LastFile, found.Last.emplace());
    }
    return found;
}

} // namespace tovra
