/*
 * Turns an evidence index into table records and shows identities together with their evidence, as
 * indented text or as a one-line JSON document. AddEvidenceToTables keeps the sightings that
 * takeAddress accepts and sorts them, and all findings, by first evidence through
 * SortByFirstEvidence. Each sighting's name then goes to the player records of its address value,
 * and each finding goes to the cheater table or, once that is full, to ExtraCheaters.
 * DescribeIdentityWithEvidence puts evidence lines under the lines of DescribeIdentity by their
 * position, and IdentitiesJson gives the same data as JSON. Addresses, names and cheat types pass
 * through Cp1252ToUtf8 before output.
 */
#include "identities/IdentityEvidence.h"

#include "identities/Cp1252.h"
#include "identities/IdentityText.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <tuple>

namespace tovra {

namespace {

using Json = nlohmann::ordered_json;

// Null gives JSON null, so addresses, names or findings without evidence get null first_seen and
// last_seen. A missing time becomes null while file, line and offset are still written.
Json EvidenceJson(const Evidence* e) {
    if (e == nullptr) {
        return nullptr;
    }
    Json j;
    j["time"] = e->Time ? Json(FormatIsoTime(*e->Time)) : Json(nullptr);
    j["file"] = e->File; // as the system gave it; not valid UTF-8 is replaced when printed
    j["line"] = e->Line;
    j["offset"] = e->Offset;
    return j;
}

// Entries of the index, by their positions, in the order of their first evidence and then
// of the rest of their key. Each entry's order is taken once, its log as the rank of the
// log's path among those met, so that comparing two costs no lookups.
template <class KeyAt, class Rest>
void SortByFirstEvidence(std::vector<std::uint32_t>& positions, const KeyAt& keyAt,
                         const Rest& rest) {
    // Adjacent repeats are skipped cheaply, then sort and unique leave each path once. A path's
    // lower_bound rank therefore orders the same way as the path itself: for {"b.log", "a.log",
    // "b.log"} the list becomes {"a.log", "b.log"} and b.log ranks 1.
    std::vector<std::string_view> files;
    for (const std::uint32_t at : positions) {
        const std::string_view file = keyAt(at).First.File;
        if (files.empty() || files.back() != file) {
            files.push_back(file);
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    // 24 bytes, the two narrow fields side by side: one per sighting of the history.
    struct Key {
        std::int64_t Time;
        std::uint64_t Line;
        std::uint32_t File;
        std::uint32_t At;
    };
    std::vector<Key> keys;
    keys.reserve(positions.size());
    for (const std::uint32_t at : positions) {
        const EvidenceIndex::Order first = keyAt(at).First;
        const auto file = static_cast<std::uint32_t>(
            std::lower_bound(files.begin(), files.end(), first.File) - files.begin());
        keys.push_back({first.Time, first.Line, file, at});
    }
    // Keys order by time, then file rank, then line. Only a full tie on those calls rest, which
    // reads the entry again through keyAt to compare the rest of its key.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.Time != b.Time || a.File != b.File || a.Line != b.Line) {
            return std::tie(a.Time, a.File, a.Line) < std::tie(b.Time, b.File, b.Line);
        }
        return rest(keyAt(a.At)) < rest(keyAt(b.At));
    });
    // keys holds one entry per position, so positions is rewritten in full in sorted order.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        positions[i] = keys[i].At;
    }
}

// Times(1) gives "1 time", while Times(0) and Times(3) give "0 times" and "3 times".
std::string Times(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

} // namespace

void AddEvidenceToTables(DataStore& store, const EvidenceIndex& index,
                         const std::function<bool(std::string_view address)>& takeAddress) {
    // Sorted by their positions in the index: a history holds too many to copy.
    std::vector<std::uint32_t> seen;
    seen.reserve(index.SightingCount());
    // An empty takeAddress keeps every sighting. The filter applies only to sightings and never to
    // findings.
    for (std::size_t position = 0; position < index.SightingCount(); ++position) {
        if (!takeAddress || takeAddress(index.SightingAt(position).Address)) {
            seen.push_back(static_cast<std::uint32_t>(position));
        }
    }
    SortByFirstEvidence(
        seen, [&index](std::uint32_t at) { return index.SightingAt(at); },
        [](const EvidenceIndex::SightingKey& key) { return std::tie(key.Address, key.Name); });
    for (const std::uint32_t at : seen) {
        const EvidenceIndex::SightingKey s = index.SightingAt(at);
        const std::uint32_t value = IPToValue(s.Address);
        const int first = store.Players.FirstWithValue(value);
        // A negative result means no player record holds this address value. A new record is made
        // only while the table is below kMaxPlayers; past that, the sighting is dropped.
        if (first < 0) {
            if (store.Players.size() < static_cast<std::size_t>(kMaxPlayers)) {
                store.Players.AddSeen(s.Address, value, s.Name);
            }
            continue;
        }
        // Records sharing an address value are chained through NextWithValue until it returns a
        // negative position. The name is added to each record in the chain that lacks it, so a
        // name already held is never added twice.
        for (int position = first; position >= 0;
             position = store.Players.NextWithValue(position)) {
            if (!store.Players.HoldsName(position, s.Name)) {
                store.Players.AddSeenName(position, s.Name);
            }
        }
    }
    std::vector<std::uint32_t> found(index.FindingCount());
    for (std::size_t position = 0; position < found.size(); ++position) {
        found[position] = static_cast<std::uint32_t>(position);
    }
    SortByFirstEvidence(
        found, [&index](std::uint32_t at) { return index.FindingAt(at); },
        [](const EvidenceIndex::FindingKey& key) { return std::tie(key.Address, key.Type); });
    for (const std::uint32_t at : found) {
        const EvidenceIndex::FindingKey f = index.FindingAt(at);
        const std::uint32_t value = IPToValue(f.Address);
        std::string type(f.Type);
        // The cheat type is stored with a trailing CRLF, and Holds compares against that suffixed
        // form, so duplicates are found by value plus suffixed type.
        type += "\r\n";
        if (store.Cheaters.Holds(value, type)) {
            continue;
        }
        // Holds is checked first, so a finding already in the table never reaches ExtraCheaters.
        if (store.CheaterCount() >= kMaxCheaters) {
            // Past the list's capacity, as a run keeps it: still in the answers.
            store.ExtraCheaters.Add(CheaterKey(value, type), f.Name, type, f.Address, value);
            continue;
        }
        CheaterRecord cheater;
        cheater.IP = f.Address;
        cheater.IPValue = value;
        cheater.Name = std::string(f.Name);
        cheater.CheatType = std::move(type);
        store.Cheaters.Add(std::move(cheater));
    }
}

std::string SightingField(const Evidence* evidence) {
    // Null gives an empty string, which becomes an empty CSV field.
    return evidence == nullptr ? std::string() : Cp1252ToUtf8(ShownEvidence(*evidence));
}

std::string DescribeIdentityWithEvidence(const Identities& identities, int identity,
                                         const EvidenceIndex& evidence) {
    // The plain description, its lines taken one by one so that the evidence goes under
    // the line it belongs to.
    const std::span<const int> addresses = identities.AddressesOfIdentity(identity);
    const std::vector<int> findings = identities.FindingsOfIdentity(identity);
    const std::string plain = DescribeIdentity(identities, identity);
    std::string out;
    std::size_t at = 0;
    std::size_t lineIndex = 0;
    // Each pass copies one line of the plain description with its newline, then adds the evidence
    // that belongs under it.
    while (at < plain.size()) {
        const std::size_t end = plain.find('\n', at);
        out.append(plain, at, end - at + 1);
        at = end + 1;
        const std::size_t line = lineIndex++;
        if (line >= 1 && line <= addresses.size()) {
            const int address = addresses[line - 1];
            const std::string& text = identities.AddressText(address);
            // Without a span for the address, the first and last lines are left out, but each name
            // is still looked up on its own.
            if (const std::optional<SightingSpan> span = evidence.AddressSpan(text)) {
                out += "      first seen " + SightingField(&span->First) + "\n";
                out += "      last seen " + SightingField(&span->Last) + "\n";
            }
            for (const int name : identities.NamesOf(address)) {
                if (const std::optional<SightingSpan> span =
                        evidence.Sighting(text, identities.NameText(name))) {
                    out += "      " + Cp1252ToUtf8(identities.NameText(name)) + ": seen " +
                           Times(span->Count) + ", first " + SightingField(&span->First) +
                           ", last " + SightingField(&span->Last) + "\n";
                }
            }
        } else if (line > addresses.size() && line <= addresses.size() + findings.size()) {
            const Finding& f =
                identities
                    .Findings()[static_cast<std::size_t>(findings[line - 1 - addresses.size()])];
            // Imported findings are never looked up, so they always print "imported".
            const std::optional<FindingEvidence> found =
                f.Imported ? std::nullopt
                           : evidence.Finding(identities.AddressText(f.Address), f.CheatType);
            if (found && found->First) {
                out += "      first " + SightingField(&*found->First) + "\n";
                // When only a first piece of evidence exists, it is shown as the last as well.
                out += "      last " + SightingField(found->Last ? &*found->Last : &*found->First) +
                       "\n";
            } else {
                out += f.Imported ? "      imported\n" : "      no evidence kept\n";
            }
        }
    }
    return out;
}

std::string IdentitiesJson(const Identities& identities, const std::vector<int>& which,
                           const EvidenceIndex& evidence) {
    Json all = Json::array();
    for (const int identity : which) {
        Json one;
        // Ids are 1-based: identity 0 is written as id 1.
        one["id"] = identity + 1;
        one["flagged"] = identities.Flagged(identity);
        Json addresses = Json::array();
        for (const int address : identities.AddressesOfIdentity(identity)) {
            const std::string& text = identities.AddressText(address);
            const std::optional<SightingSpan> span = evidence.AddressSpan(text);
            Json a;
            a["address"] = Cp1252ToUtf8(text);
            a["first_seen"] = EvidenceJson(span ? &span->First : nullptr);
            a["last_seen"] = EvidenceJson(span ? &span->Last : nullptr);
            Json names = Json::array();
            for (const int name : identities.NamesOf(address)) {
                const std::optional<SightingSpan> seen =
                    evidence.Sighting(text, identities.NameText(name));
                Json n;
                n["name"] = Cp1252ToUtf8(identities.NameText(name));
                n["common"] = identities.IsCommon(name);
                // A name with no sighting gets count 0 and null times, so every name of the
                // address still appears.
                n["count"] = seen ? seen->Count : 0;
                n["first_seen"] = EvidenceJson(seen ? &seen->First : nullptr);
                n["last_seen"] = EvidenceJson(seen ? &seen->Last : nullptr);
                names.push_back(std::move(n));
            }
            a["names"] = std::move(names);
            addresses.push_back(std::move(a));
        }
        one["addresses"] = std::move(addresses);
        Json findings = Json::array();
        for (const int index : identities.FindingsOfIdentity(identity)) {
            const Finding& f = identities.Findings()[static_cast<std::size_t>(index)];
            const std::string& address = identities.AddressText(f.Address);
            const std::optional<FindingEvidence> found =
                f.Imported ? std::nullopt : evidence.Finding(address, f.CheatType);
            const Evidence* first = found && found->First ? &*found->First : nullptr;
            // The same rule as the text form: a missing last falls back to first, and both are
            // null when there is no evidence or the finding is imported.
            const Evidence* last = found && found->Last ? &*found->Last : first;
            Json j;
            j["address"] = Cp1252ToUtf8(address);
            j["name"] = Cp1252ToUtf8(f.Name);
            j["type"] = Cp1252ToUtf8(f.CheatType);
            j["origin"] = f.Imported ? "imported" : "found";
            j["first_seen"] = EvidenceJson(first);
            j["last_seen"] = EvidenceJson(last);
            findings.push_back(std::move(j));
        }
        one["findings"] = std::move(findings);
        Json links = Json::array();
        // Each linking name is listed with every address that AddressesOf gives for it.
        for (const int name : identities.LinkingNamesOf(identity)) {
            Json l;
            l["name"] = Cp1252ToUtf8(identities.NameText(name));
            Json linked = Json::array();
            for (const int address : identities.AddressesOf(name)) {
                linked.push_back(Cp1252ToUtf8(identities.AddressText(address)));
            }
            l["addresses"] = std::move(linked);
            links.push_back(std::move(l));
        }
        one["links"] = std::move(links);
        all.push_back(std::move(one));
    }
    Json document;
    document["identities"] = std::move(all);
    // Indent -1 writes one line. With ensure_ascii false, UTF-8 text is kept as it is, and the
    // replace handler writes U+FFFD for invalid UTF-8 instead of throwing. This matters for file
    // paths, which are not converted.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace tovra
