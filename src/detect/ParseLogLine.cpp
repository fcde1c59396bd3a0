#include "detect/ParseLogLine.h"

#include "evidence/RunEvidence.h"
#include "logs/PerFileLoop.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"
#include "text/Text.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

constexpr std::string_view kBlockMarker = "#### - ";
constexpr std::string_view kPlayerName = "#### - Player Name";
constexpr std::string_view kPlayerIP = "#### - Player IP";
constexpr std::string_view kMethod = "#### - Method";
constexpr std::string_view kIllegalMenuMod = "#### - Misc        : Illegal Menu Mod is";
constexpr std::string_view kAction = "#### - Action      :";
constexpr std::string_view kCheatKeybind = "[Cheat Keybind Info";
constexpr std::string_view kCheat = "[Cheat ";
constexpr std::string_view kCorrupt = "[Corrupt ";
constexpr std::string_view kBadCrc = "[Bad CRC]";
constexpr std::string_view kClientIP = "Client IP ";
constexpr std::string_view kCrLf = "\r\n";

// The fields a detection block writes, as bits of DataStore::PendingBlockFields.
constexpr unsigned kBlockName = 1;
constexpr unsigned kBlockAddress = 2;
constexpr unsigned kBlockMethod = 4;
constexpr unsigned kBlockComplete = kBlockName | kBlockAddress | kBlockMethod;

// The rules below work on the line without its line end (CR LF, or a lone LF from a
// server on Linux); a stored description gets CR LF back, whatever the log used.

// "#### - Player Name": the text after the first ":".
void DetectionName(DataStore& store, std::string_view body) {
    store.PendingCheater.Name = Sub(body, At(body, ':') + 1, Len(body));
    store.PendingBlockFields |= kBlockName;
}

// "#### - Player IP": from two characters after the first ":" up to the next ":".
void DetectionAddress(DataStore& store, std::string_view body) {
    std::string_view s = Sub(body, At(body, ':') + 2, Len(body));
    s = Sub(s, 1, At(s, ':') - 1);
    store.PendingCheater.IP = s;
    store.PendingCheater.IPValue = IPToValue(s);
    store.PendingBlockFields |= kBlockAddress;
}

// "#### - Method": from two characters after the first ":".
void DetectionMethod(DataStore& store, std::string_view body) {
    std::string& type = store.PendingCheater.CheatType;
    type = Sub(body, At(body, ':') + 2, Len(body));
    type += kCrLf;
    store.PendingBlockFields |= kBlockMethod;
}

// "#### - Misc        : Illegal Menu Mod is": the method up to its "(", then "- " and
// the text after the first "is ".
void DetectionIllegalMenuMod(DataStore& store, std::string_view body) {
    std::string& type = store.PendingCheater.CheatType;
    std::string result(Sub(type, 1, At(type, '(') - 1));
    result += "- ";
    result += Sub(body, At(body, "is ") + 3, Len(body));
    result += kCrLf;
    type = std::move(result);
    store.PendingBlockFields |= kBlockMethod;
}

// Counts a finding unless the same description is already held for the same address
// value; the name takes no part in the test. A counted finding takes the place of the
// pending record, and a new empty one (with no block fields written) follows it; a
// duplicate or a finding the full table drops leaves the pending record as it is.
void Commit(DataStore& store, std::string_view name, std::string type, std::string_view ip,
            std::uint32_t value, DroppedRecords& dropped) {
    if (store.Evidence != nullptr) {
        // Every finding read is evidence, also one the table holds already or has no
        // room for.
        store.Evidence->Finding(ip, std::string_view(type).substr(0, type.size() - kCrLf.size()),
                                name);
    }
    if (store.Cheaters.Holds(value, type)) {
        return;
    }
    if (store.CheaterCount() >= kMaxCheaters) {
        // Missing from the list, but not from the answers about players.
        std::string key = CheaterKey(value, type);
        store.ExtraCheaters.Add(key, name, type, ip, value);
        dropped.Cheaters.insert(key);
        return;
    }
    // name and ip may point into the pending record: it is emptied only afterwards.
    CheaterRecord cheater;
    cheater.IP = ip;
    cheater.IPValue = value;
    cheater.Name = name;
    cheater.CheatType = std::move(type);
    store.Cheaters.Add(std::move(cheater));
    store.PendingCheater = CheaterRecord{};
    store.PendingBlockFields = 0;
}

// "#### - Action      :": the end of a detection block. The block is a finding when it
// wrote a name, an address and a method since the last block end or counted cheater;
// the finding is the pending record, its name without leading blanks. A block that
// lacks one of them ends all the same.
void DetectionBlockEnd(DataStore& store, DroppedRecords& dropped) {
    const bool complete = store.PendingBlockFields == kBlockComplete;
    store.PendingBlockFields = 0;
    if (!complete) {
        return;
    }
    const CheaterRecord& pending = store.PendingCheater;
    Commit(store, StripLeadingBlanks(pending.Name), pending.CheatType, pending.IP, pending.IPValue,
           dropped);
}

// The common start of "[Cheat Keybind Info", "[Cheat " and "[Corrupt " lines: the tag
// up to the first "]", the name up to the next ",", the address up to the next ":".
// Returns the text that begins with the address.
std::string_view TagNameAndAddress(std::string_view body, std::string_view& tag,
                                   std::string_view& name, std::string_view& ip) {
    tag = Sub(body, 1, At(body, ']'));
    std::string_view s = Sub(body, At(body, ']') + 2, Len(body));
    name = Sub(s, 1, At(s, ',') - 1);
    s = Sub(s, At(s, ',') + 2, Len(s));
    ip = Sub(s, 1, At(s, ':') - 1);
    return s;
}

// "[Cheat Keybind Info", "[Cheat " and "[Corrupt ": the tag, then the text of the
// rest that begins skip characters after the start of label: after the "," that follows
// the address for a key binding, after "Pack:" and one blank for a package.
void TaggedFinding(DataStore& store, std::string_view body, std::string_view label, long long skip,
                   DroppedRecords& dropped) {
    std::string_view tag, name, ip;
    const std::string_view s = TagNameAndAddress(body, tag, name, ip);
    const std::string_view rest = Sub(s, At(s, label) + skip, Len(s));
    std::string type;
    type.reserve(tag.size() + rest.size() + kCrLf.size());
    type += tag;
    type += rest;
    type += kCrLf;
    Commit(store, name, std::move(type), ip, IPToValue(ip), dropped);
}

// "[Bad CRC]": the package in brackets, then path, file name, size and checksum.
void BadChecksum(DataStore& store, std::string_view body, DroppedRecords& dropped) {
    std::string_view s = Sub(body, At(body, ']') + 2, Len(body));
    const std::string_view name = Sub(s, 1, At(s, ',') - 1);
    s = Sub(s, At(s, ',') + 2, Len(s));
    const std::string_view ip = Sub(s, 1, At(s, ':') - 1);
    s = Sub(s, At(s, ',') + 2, Len(s));
    std::string type;
    // The description is the rest of the line with four labels and a line end.
    type.reserve(s.size() + 48);
    type += Sub(s, 1, At(s, ']') + 1);
    type += "FilePath=";
    s = Sub(s, At(s, ']') + 2, Len(s));
    type += Sub(s, 1, At(s, ' '));
    type += "FileName=";
    s = Sub(s, At(s, ' ') + 1, Len(s));
    type += Sub(s, 1, At(s, ' '));
    type += "FileSize=";
    s = Sub(s, At(s, ' ') + 1, Len(s));
    type += Sub(s, 1, At(s, ' '));
    type += "FileChecksum=";
    s = Sub(s, At(s, ' ') + 1, Len(s));
    type += s;
    type += kCrLf;
    Commit(store, name, std::move(type), ip, IPToValue(ip), dropped);
}

// "Client IP ": the name goes to every record of the address value (the first of them
// is first, FirstWithValue(value)); an address not seen yet becomes a new record behind
// the others.
void PlayerConnection(DataStore& store, Reporter& reporter, std::string_view ip,
                      std::uint32_t value, int first, std::string_view name, std::uint64_t nameHash,
                      DroppedRecords& dropped) {
    RunEvidence* const evidence = store.Evidence;
    if (evidence != nullptr) {
        evidence->TableBefore(store.Players.SlotMoves());
    }
    if (first >= 0) {
        // The sighting goes with the name's slot in the first record of the address
        // when that record was made from the same address text.
        const bool inSlot = evidence != nullptr && store.Players[first].IP == ip;
        for (int position = first; position >= 0;
             position = store.Players.NextWithValue(position)) {
            const PlayerTable::SeenSlot seen = store.Players.AddSeenName(position, name, nameHash);
            if (evidence != nullptr && position == first) {
                if (seen.Moved) {
                    evidence->SlotsMoved(first, PlayerTable::kSlotsDropped);
                }
                if (inSlot && seen.Slot >= 0) {
                    evidence->SightingInSlot(first, seen.Slot, seen.Added, ip, name);
                } else {
                    evidence->Sighting(ip, name);
                }
            }
        }
        if (evidence != nullptr) {
            evidence->TableAfter(store.Players.SlotMoves());
        }
        return;
    }
    if (store.Players.size() >= static_cast<std::size_t>(kMaxPlayers)) {
        if (evidence != nullptr) {
            evidence->Sighting(ip, name);
        }
        dropped.Players.insert(CheaterKey(value, {})); // the address value alone
        return;
    }
    const int position = store.Players.AddSeen(ip, value, name);
    if (evidence != nullptr) {
        // No record held the address: nothing was seen from it before.
        if (name.empty()) {
            evidence->NewSighting(ip, name);
        } else {
            evidence->SightingInSlot(position, 0, true, ip, name);
        }
        evidence->TableAfter(store.Players.SlotMoves());
    }
    reporter.Show(Shown::PlayerCount, IntToStr(store.Players.size()));
}

} // namespace

const MarkerSet& ClassifierMarkers() {
    static const MarkerSet markers{kPlayerName,   kPlayerIP, kMethod,  kIllegalMenuMod, kAction,
                                   kCheatKeybind, kCheat,    kCorrupt, kBadCrc,         kClientIP};
    return markers;
}

std::string_view ExtractClientIP(std::string_view line) {
    const std::string_view s = Sub(line, At(line, kClientIP) + 10, Len(line));
    return Sub(s, 1, At(s, ':') - 1);
}

std::string_view ExtractPlayerName(std::string_view line) {
    const long long start = Contains(line, "[ZKs]") ? 7 : 6;
    const std::string_view s = Sub(line, start, Len(line));
    return Sub(s, 1, static_cast<long long>(LastPos(s, ']')) - 1);
}

void ParseLogLine(DataStore& store, Reporter& reporter, std::string_view line,
                  DroppedRecords& dropped) {
    // The markers are tested in a fixed order and the first one found decides. Each
    // group shares a prefix or a byte, so a line without any costs three scans.
    if (Contains(line, kBlockMarker)) {
        if (Contains(line, kPlayerName)) {
            DetectionName(store, StripLineEnd(line));
            return;
        }
        if (Contains(line, kPlayerIP)) {
            DetectionAddress(store, StripLineEnd(line));
            return;
        }
        if (Contains(line, kMethod)) {
            DetectionMethod(store, StripLineEnd(line));
            return;
        }
        if (Contains(line, kIllegalMenuMod)) {
            DetectionIllegalMenuMod(store, StripLineEnd(line));
            return;
        }
        if (Contains(line, kAction)) {
            DetectionBlockEnd(store, dropped);
            return;
        }
    }
    if (line.find('[') != std::string_view::npos) {
        if (Contains(line, kCheatKeybind)) {
            TaggedFinding(store, StripLineEnd(line), ",", 1, dropped);
            return;
        }
        if (Contains(line, kCheat) || Contains(line, kCorrupt)) {
            TaggedFinding(store, StripLineEnd(line), "Pack:", 6, dropped);
            return;
        }
        if (Contains(line, kBadCrc)) {
            BadChecksum(store, StripLineEnd(line), dropped);
            return;
        }
    }
    if (Contains(line, kClientIP)) {
        const std::string_view ip = ExtractClientIP(line);
        const std::string_view name = ExtractPlayerName(line);
        const std::uint32_t value = IPToValue(ip);
        PlayerConnection(store, reporter, ip, value, store.Players.FirstWithValue(value), name,
                         PlayerTable::NameHash(name), dropped);
    }
}

void ParseLogLine(DataStore& store, Reporter& reporter, std::string_view line,
                  DroppedRecords& dropped, PreparedLines& prepared) {
    if (const PreparedLines::Line* p = prepared.Take(line)) {
        PlayerConnection(store, reporter, p->ip, p->value, p->FirstRecord(store.Players), p->name,
                         p->nameHash, dropped);
        return;
    }
    ParseLogLine(store, reporter, line, dropped);
}

namespace {

constexpr std::uint32_t kConnectionNote = 1;

// Where the parts of a connection line lie.
struct ConnectionParts {
    std::size_t clientAt = std::string_view::npos;  // the first "Client IP "
    std::size_t colon = std::string_view::npos;     // the first ":" after it
    std::size_t lastClose = std::string_view::npos; // the last "]" of the line
    bool zks = false;                               // the line holds "[ZKs]"
};

// Whether text begins with prefix, a constant: its length known, the compare is a few
// loads instead of a call.
inline bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// A "#### - " at the start of rest that begins one of the detection block's markers.
bool StartsBlockMarker(std::string_view rest) {
    return BeginsWith(rest, kBlockMarker) &&
           (BeginsWith(rest, kPlayerName) || BeginsWith(rest, kPlayerIP) ||
            BeginsWith(rest, kMethod) || BeginsWith(rest, kIllegalMenuMod) ||
            BeginsWith(rest, kAction));
}

// A "[" at the start of rest that begins one of the bracket-tagged findings' markers
// ("[Cheat " is the start of "[Cheat Keybind Info" as well).
bool StartsTagMarker(std::string_view rest) {
    return BeginsWith(rest, kCheat) || BeginsWith(rest, kCorrupt) || BeginsWith(rest, kBadCrc);
}

// The tests of IsConnectionLine: every marker tested before "Client IP " begins with
// "#### - " or with "[", so a line holds one of them exactly when one of its "#" or "["
// begins one. Finds the parts Note takes apart, in the same pass where it can.
#if defined(__SSE2__)
// 16 bytes at a time: the places of "#", "[", "C", ":" and "]" in one compare each,
// then the few places found tested one by one.
bool FindConnection(std::string_view line, ConnectionParts& parts) {
    const char* const data = line.data();
    const std::size_t size = line.size();
    for (std::size_t at = 0; at < size; at += 16) {
        __m128i v;
        // The places at and after at of the 16 bytes from base.
        std::size_t base = at;
        unsigned fresh = 0xFFFF;
        if (size - at >= 16) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        } else if (size >= 16) {
            // The last 16 bytes of the line, some of them seen already.
            base = size - 16;
            fresh = 0xFFFFu << (at - base);
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
        } else {
            // A short line, zeros after it (a line holds no NUL byte to find).
            alignas(16) char tail[16] = {};
            std::memcpy(tail, data, size);
            v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const auto places = [v, fresh](char c) {
            return fresh &
                   static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
        };
        const auto place = [base](unsigned found) {
            return base + static_cast<unsigned>(__builtin_ctz(found));
        };
        for (unsigned found = places('#'); found != 0; found &= found - 1) {
            if (StartsBlockMarker(line.substr(place(found)))) {
                return false;
            }
        }
        for (unsigned found = places('['); found != 0; found &= found - 1) {
            const std::string_view rest = line.substr(place(found));
            if (StartsTagMarker(rest)) {
                return false;
            }
            parts.zks = parts.zks || BeginsWith(rest, "[ZKs]");
        }
        if (parts.clientAt == std::string_view::npos) {
            for (unsigned found = places('C'); found != 0; found &= found - 1) {
                if (BeginsWith(line.substr(place(found)), kClientIP)) {
                    parts.clientAt = place(found);
                    break;
                }
            }
        }
        if (parts.clientAt != std::string_view::npos && parts.colon == std::string_view::npos) {
            unsigned found = places(':');
            const std::size_t from = parts.clientAt + kClientIP.size();
            if (from > base) {
                found = from - base >= 16 ? 0 : found & (~0u << (from - base));
            }
            if (found != 0) {
                parts.colon = place(found);
            }
        }
        if (const unsigned found = places(']'); found != 0) {
            parts.lastClose = base + 31 - static_cast<unsigned>(__builtin_clz(found));
        }
    }
    return parts.clientAt != std::string_view::npos;
}
#else
bool FindConnection(std::string_view line, ConnectionParts& parts) {
    for (std::size_t at = line.find(kBlockMarker); at != std::string_view::npos;
         at = line.find(kBlockMarker, at + 1)) {
        if (StartsBlockMarker(line.substr(at))) {
            return false;
        }
    }
    for (std::size_t at = line.find('['); at != std::string_view::npos;
         at = line.find('[', at + 1)) {
        const std::string_view rest = line.substr(at);
        if (StartsTagMarker(rest)) {
            return false;
        }
        parts.zks = parts.zks || rest.starts_with("[ZKs]");
    }
    parts.clientAt = line.find(kClientIP);
    if (parts.clientAt == std::string_view::npos) {
        return false;
    }
    parts.colon = line.find(':', parts.clientAt + kClientIP.size());
    parts.lastClose = line.rfind(']');
    return true;
}
#endif

} // namespace

void PreparedLines::Note(std::string_view line, LineNote& note) {
    // The connection lines are the ones that look up a table of every address; a
    // detection line costs no lookup before its block ends.
    ConnectionParts parts;
    if (!FindConnection(line, parts)) {
        note.Kind = 0;
        return;
    }
    // As ExtractClientIP: up to the first ":" after "Client IP " (none without one).
    std::string_view ip;
    if (parts.colon != std::string_view::npos) {
        const std::size_t from = parts.clientAt + kClientIP.size();
        ip = line.substr(from, parts.colon - from);
    }
    // As ExtractPlayerName: from the 6th character (7th with "[ZKs]") up to the last "]".
    const std::size_t start = parts.zks ? 6 : 5;
    std::string_view name;
    if (parts.lastClose != std::string_view::npos && parts.lastClose >= start) {
        name = line.substr(start, parts.lastClose - start);
    }
    note.Kind = kConnectionNote;
    note.Set(0, line, ip);
    note.Set(1, line, name);
    note.Value = IPToValue(ip);
    note.Hashes[0] = PlayerTable::NameHash(name);
}

PreparedLines::Line* PreparedLines::Find(std::uint64_t number, std::string_view line) {
    Line& p = lines_[number % kPlaces];
    return p.number == number && p.data == line.data() && p.size == line.size() ? &p : nullptr;
}

void PreparedLines::Prepare(const DataStore& store, std::string_view line, const LineNote* note,
                            int stage) {
    static_assert(kPrepareDistances[0] < kPlaces);
    const std::uint64_t number = taken_ + kPrepareDistances[stage];
    if (stage == 0) {
        LineNote own;
        if (note == nullptr) {
            Note(line, own);
            note = &own;
        }
        Line& p = lines_[number % kPlaces];
        if (note->Kind != kConnectionNote) {
            p.number = ~std::uint64_t{0};
            return;
        }
        p.number = number;
        p.data = line.data();
        p.size = line.size();
        p.ip = note->Get(0, line);
        p.name = note->Get(1, line);
        p.value = note->Value;
        p.nameHash = note->Hashes[0];
        p.first = -1;
        p.layout = ~std::uint64_t{0};
        store.Players.PrefetchValue(p.value);
        return;
    }
    Line* const p = Find(number, line);
    if (p == nullptr) {
        return;
    }
    const PlayerTable& players = store.Players;
    if (stage == 1) {
        p->first = players.PrefetchRecord(p->value, p->nameHash);
        p->layout = players.Layout();
        return;
    }
    p->first = p->FirstRecord(players);
    p->layout = players.Layout();
    if (p->first >= 0) {
        players.PrefetchName(p->first, p->nameHash);
    }
}

const PreparedLines::Line* PreparedLines::Take(std::string_view line) {
    return Find(taken_++, line);
}

bool IsConnectionLine(std::string_view line) {
    ConnectionParts parts;
    return FindConnection(line, parts);
}

} // namespace tovra
