// What one run gathers for the history, in memory: the logs it read with how far, and
// every sighting and finding with its evidence. The per-file loop sets the place of
// each line (Current); the line handlers call Sighting and Finding. Nothing here
// touches the database: the history takes the whole run in one transaction.
#pragma once

#include "evidence/Evidence.h"
#include "store/Capacities.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// What the history read of a log before: its complete lines up to ReadTo (a byte
// offset, just past a line end).
struct LogKnown {
    std::uint64_t ReadTo = 0;
};

class RunEvidence {
  public:
    // The place of the line being handled. File is -1 while the line is one the
    // history already holds (or no log is being read): handlers record nothing then.
    struct Place {
        int File = -1;
        std::uint64_t Line = 0;
        std::uint64_t Offset = 0;
        std::int64_t Time = 0; // LocalTime::Key(), 0 for none
    };
    Place Current;

    // Asks what the history read of a log (its file name, the hash of its first line)
    // before; null or nothing: the log is new.
    std::function<std::optional<LogKnown>(std::string_view name, std::uint64_t firstLineHash)>
        Known;

    // Set once the history holds everything gathered here.
    bool Written = false;

    // A log read in this run with something new in it.
    struct Log {
        std::string Path;
        std::string Name; // the file name without its folder
        std::uint64_t FirstLineHash = 0;
        std::uint64_t From = 0;   // lines before this offset were taken in before
        std::uint64_t ReadTo = 0; // just past the last complete line read
    };
    int BeginLog(std::string path, std::uint64_t firstLineHash, std::uint64_t from);
    // Ends a log's reading; the sightings and findings of its last lines are taken in
    // (FlushPending).
    void EndLog(int log, std::uint64_t readTo) {
        FlushPending();
        logs_[static_cast<std::size_t>(log)].ReadTo = readTo;
    }
    // Takes in the sightings and findings that wait in their batches (SightingInSlot,
    // Finding): call it before reading them when a log's reading ended without EndLog.
    void FlushPending();
    const std::vector<Log>& Logs() const { return logs_; }

    // A name seen from an address, at Current (nothing when Current.File is -1).
    void Sighting(std::string_view address, std::string_view name) {
        if (Current.File >= 0) {
            FlushPendingSightings();
            AddSighting(address, name);
        }
    }
    // The same for a name the player table keeps in slot of the record at position,
    // that record's own address text being address; added when the record did not hold
    // the name before. The sighting is found through a mark kept per slot, without a
    // lookup of its own once the slot has one, and waits in a batch with the next ones:
    // the marks and sightings of a batch are fetched together (FlushPending).
    void SightingInSlot(int position, int slot, bool added, std::string_view address,
                        std::string_view name) {
        if (Current.File >= 0) {
            AddSightingInSlot(position, slot, added, address, name);
        }
    }
    // The same for the first name of an address the player table did not hold.
    void NewSighting(std::string_view address, std::string_view name) {
        if (Current.File >= 0) {
            FlushPendingSightings();
            AddNewSighting(address, name);
        }
    }
    // The slots of the record at position moved by slots to the front (its oldest
    // names were dropped): their marks move with them.
    void SlotsMoved(int position, int by);
    // The player table's count of moves (PlayerTable::SlotMoves) before and after a
    // connection line: the marks hold while every move between is told (SlotsMoved).
    void TableBefore(std::uint64_t moves);
    void TableAfter(std::uint64_t moves) {
        tableSeen_ = true;
        tableMoves_ = moves;
    }
    // A finding (cheat type without its line end) with the name it is counted with. It
    // waits in a batch with the next ones, whose table slots and entries are fetched
    // together (FlushPending).
    void Finding(std::string_view address, std::string_view cheatType, std::string_view name) {
        if (Current.File >= 0) {
            AddFinding(address, cheatType, name);
        }
    }

    // The gathered evidence with its places as positions (File indexes Logs()), by the
    // entries' numbers (those of SightingName, FindingType and the others below). The
    // spans are made for the call and hold only during it.
    using Span = SeenSpan<Place>;
    template <class Visit> void ForEachSighting(Visit&& visit) const {
        assert(pending_.empty());
        for (const SightingEntry& entry : sightingEntries_) {
            visit(AddressOf(entry), NameOf(entry), SpanOf(entry.Seen));
        }
    }
    // visit(address, cheat type, the name it was first counted with, span).
    template <class Visit> void ForEachFinding(Visit&& visit) const {
        assert(pendingFindings_.empty());
        for (const FindingEntry& entry : findingEntries_) {
            visit(FindingAddressOf(entry), TypeOf(entry), FindingNameOf(entry), SpanOf(entry.Seen));
        }
    }
    // The sightings or findings in the order of the history's rows, which take sorted
    // rows fastest: grouped by address, the addresses and the names or cheat types of
    // each in the order of their bytes. Entries holds their numbers in that order; those
    // of the address of row r are Entries[RowStarts[r]] up to Entries[RowStarts[r + 1]],
    // and Addresses[r] is that address (in the run's texts).
    struct RowOrder {
        std::vector<std::uint32_t> Entries;
        std::vector<std::uint32_t> RowStarts;
        std::vector<std::string_view> Addresses;
    };
    RowOrder SightingsInRowOrder() const;
    RowOrder FindingsInRowOrder() const;
    // A sighting by its number.
    std::string_view SightingName(std::uint32_t entry) const {
        return NameOf(sightingEntries_[entry]);
    }
    Span SightingSeen(std::uint32_t entry) const { return SpanOf(sightingEntries_[entry].Seen); }
    // A finding by its number.
    std::string_view FindingType(std::uint32_t entry) const {
        return TypeOf(findingEntries_[entry]);
    }
    std::string_view FindingName(std::uint32_t entry) const {
        return FindingNameOf(findingEntries_[entry]);
    }
    Span FindingSeen(std::uint32_t entry) const { return SpanOf(findingEntries_[entry].Seen); }
    // Starts fetching a sighting's or finding's entry, or (text) its texts, which its
    // entry names: for reading them in another order than they were made. Always
    // inlined: a call of its own, having no effect the compiler sees, would be dropped.
    [[gnu::always_inline]] void PrefetchSighting(std::uint32_t entry, bool text) const {
        const SightingEntry& e = sightingEntries_[entry];
        if (text) {
            __builtin_prefetch(sightingKeys_.data() + e.KeyAt);
        } else {
            PrefetchEntry(e);
        }
    }
    [[gnu::always_inline]] void PrefetchFinding(std::uint32_t entry, bool text) const {
        const FindingEntry& e = findingEntries_[entry];
        if (text) {
            __builtin_prefetch(findingKeys_.data() + e.KeyAt);
        } else {
            PrefetchEntry(e);
        }
    }
    std::size_t SightingCount() const {
        assert(pending_.empty());
        return sightingEntries_.size();
    }
    std::size_t FindingCount() const {
        assert(pendingFindings_.empty());
        return findingEntries_.size();
    }

    // A place as evidence (its log's path as read).
    Evidence ToEvidence(const Place& place) const;
    // Everything gathered as plain values, into index.
    void AddTo(EvidenceIndex& index) const;
    // The same, the sightings and findings let go of as they are taken in: the memory of
    // those taken in goes back to the system as it goes, so that the run and the index
    // are not both held whole. The run holds none afterwards (its logs stay).
    void MoveTo(EvidenceIndex& index);

    // Lets go of what only the gathering needs (the lookup tables of the sightings and
    // findings, the marks of the table's slots, the batches' room): what was gathered
    // stays, and more may still be added, found by lookups again.
    void FreeLookups();

    // The hash that knows a log by its first line (with its line end).
    static std::uint64_t HashFirstLine(std::string_view firstLine);

  private:
    // A place as the entries keep it, in 16 bytes: its offset (below 1 TiB), line (below
    // 2^32), log (File + 1 below 2^15) and time (its fields packed, TimeCode) share two
    // words. A place that does not fit is kept whole in wide_, its number there in Low.
    struct Kept {
        std::uint64_t Low = 0;  // offset, the line's low 24 bits; or the number in wide_
        std::uint64_t High = 0; // the line's high 8 bits, time, File + 1, kWide
    };
    static constexpr std::uint64_t kWide = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kOffsetBits = 40;
    static constexpr std::uint64_t kTimeBits = 40;
    static constexpr std::uint64_t kFileFrom = 48; // in High
    static constexpr std::uint64_t kFiles = std::uint64_t{1} << 15;
    struct KeptSpan {
        std::uint64_t Count = 0;
        Kept First;
        Kept Last;
    };
    // A time's key (LocalTime::Key()) as kTimeBits bits, 0 for none; kNoTimeCode when
    // its fields do not fit them.
    static constexpr std::uint64_t kNoTimeCode = ~std::uint64_t{0};
    static std::uint64_t TimeCode(std::int64_t key);
    static std::int64_t TimeKey(std::uint64_t code);
    // Seen once more at place, in the order the lines are read.
    void SeenAt(KeptSpan& span, const Place& place) {
        Kept kept;
        if (Keep(place, kept)) {
            SeenAt(span, kept);
        } else {
            SeenAtWide(span, place);
        }
    }
    // The same for a place that fits a Kept.
    static void SeenAt(KeptSpan& span, const Kept& kept) {
        if (span.Count == 0) {
            span.First = kept;
        }
        span.Last = kept;
        ++span.Count;
    }
    // place as a Kept; false when it does not fit one.
    bool Keep(const Place& place, Kept& kept) {
        if (place.Time != timeKey_) {
            timeKey_ = place.Time;
            timeCode_ = TimeCode(place.Time);
        }
        const auto file = static_cast<std::uint64_t>(std::int64_t{place.File} + 1);
        if (file < kFiles && place.Line >> 32 == 0 && place.Offset >> kOffsetBits == 0 &&
            timeCode_ != kNoTimeCode) {
            kept.Low = place.Offset | place.Line << kOffsetBits;
            kept.High = place.Line >> (64 - kOffsetBits) | timeCode_ << 8 | file << kFileFrom;
            return true;
        }
        return false;
    }
    void SeenAtWide(KeptSpan& span, const Place& place);
    Place PlaceOf(const Kept& kept) const {
        if ((kept.High & kWide) != 0) {
            return wide_[kept.Low];
        }
        Place place;
        place.Offset = kept.Low & ((std::uint64_t{1} << kOffsetBits) - 1);
        place.Line = kept.Low >> kOffsetBits | (kept.High & 0xFF) << (64 - kOffsetBits);
        place.Time = TimeKey(kept.High >> 8 & ((std::uint64_t{1} << kTimeBits) - 1));
        place.File = static_cast<int>(kept.High >> kFileFrom & (kFiles - 1)) - 1;
        return place;
    }
    Span SpanOf(const KeptSpan& kept) const {
        Span span;
        span.First = PlaceOf(kept.First);
        span.Last = PlaceOf(kept.Last);
        span.Count = kept.Count;
        return span;
    }
    // The places that do not fit a Kept: none but in logs past 1 TiB, lines past 2^32
    // or a run of more than 32766 logs; an entry adds a new one only when its first or
    // last place becomes a wide one anew (SeenAtWide).
    std::vector<Place> wide_;
    std::int64_t timeKey_ = 0;
    std::uint64_t timeCode_ = 0;

    void AddSighting(std::string_view address, std::string_view name);
    void AddSightingInSlot(int position, int slot, bool added, std::string_view address,
                           std::string_view name);
    void AddNewSighting(std::string_view address, std::string_view name);
    // The entry of the sighting, made when it is new; address is that of the record at
    // position when position is not -1.
    std::size_t SightingEntryOf(std::string_view address, std::string_view name, int position = -1);
    // A new entry, known to be new: indexed when an entry is next looked up. Its address
    // is that of the record at position (-1: of no record known).
    std::size_t NewSightingEntry(std::string_view address, std::string_view name, int position);
    void IndexSightings();
    // The mark of slot of the record at position, its row grown to hold it.
    std::uint32_t& Mark(std::uint32_t position, std::uint32_t slot) {
        std::vector<std::uint32_t>& row = marks_[slot];
        if (position >= row.size()) {
            row.resize(std::max<std::size_t>(position + 1, 2 * row.size()), 0);
        }
        return row[position];
    }
    void AddFinding(std::string_view address, std::string_view cheatType, std::string_view name);
    void FlushPendingSightings();
    void FlushPendingFindings();

    std::vector<Log> logs_;
    // The sightings in a table of their own: a "Client IP " line costs one probe, its
    // key compared only when the hashes agree, and no allocation unless it is new.
    struct SightingEntry {
        std::uint64_t Hash = 0;
        std::size_t KeyAt = 0; // in sightingKeys_: address NUL name
        std::uint32_t AddressLength = 0;
        std::uint32_t KeyLength = 0;
        KeptSpan Seen;
    };
    std::string_view KeyOf(const SightingEntry& entry) const {
        return std::string_view(sightingKeys_.data() + entry.KeyAt, entry.KeyLength);
    }
    std::string_view AddressOf(const SightingEntry& entry) const {
        return KeyOf(entry).substr(0, entry.AddressLength);
    }
    std::string_view NameOf(const SightingEntry& entry) const {
        return KeyOf(entry).substr(entry.AddressLength + 1);
    }
    // Slots for entries entries at least (twice as many as before at least), the first
    // indexed_ entries in them.
    void GrowSightingSlots(std::size_t entries);
    // The lists that grow with the sightings and findings take, from some thousands of
    // entries on, room at once for as many as a large run makes (ReserveForLargeRun).
    std::vector<SightingEntry> sightingEntries_;
    std::string sightingKeys_;
    std::vector<std::uint32_t> sightingSlots_; // entry + 1, 0 for none; a power of 2
    // By sighting: the record whose name slot it came through, as its position + 1 (0:
    // none). A record's sightings share its address, so that the history's rows (by
    // address) gather them without a lookup of each one's address text.
    std::vector<std::uint32_t> sightingRecord_;
    // Per name slot of the player table, a row by slot (most records fill only their
    // first few) and in it a mark by record: the entry + 1 of the sighting of the
    // record's address and the slot's name, 0 for none yet.
    std::vector<std::uint32_t> marks_[kNameSlots];
    std::vector<bool> moved_; // per record: its slots moved
    // The sightings through slots waiting to be taken in, their texts in pendingKeys_.
    struct Pending {
        Kept At; // only places that fit wait in a batch
        std::uint32_t Position = 0;
        std::uint32_t Slot = 0;
        std::uint32_t AddressLength = 0;
        bool Added = false;
        std::size_t KeyAt = 0; // address then name
        std::size_t KeyLength = 0;
    };
    static constexpr std::size_t kBatch = 512;
    std::vector<Pending> pending_;
    std::string pendingKeys_;
    std::size_t indexed_ = 0; // the entries in sightingSlots_ (the first ones)
    bool trusted_ = true;     // the marks and moved_ follow the table
    bool tableSeen_ = false;
    std::uint64_t tableMoves_ = 0;
    // The findings in a table of the same kind: the key is address NUL cheat type, and
    // the name it was first counted with follows it in findingKeys_.
    struct FindingKey {
        std::uint64_t Hash = 0;
        std::size_t KeyAt = 0; // in the texts of the table or of the batch
        std::uint32_t AddressLength = 0;
        std::uint32_t KeyLength = 0;
        std::uint32_t NameLength = 0;
    };
    struct FindingEntry : FindingKey {
        KeptSpan Seen;
    };
    std::string_view FindingKeyOf(const FindingEntry& entry) const {
        return std::string_view(findingKeys_.data() + entry.KeyAt, entry.KeyLength);
    }
    std::string_view FindingAddressOf(const FindingEntry& entry) const {
        return FindingKeyOf(entry).substr(0, entry.AddressLength);
    }
    std::string_view TypeOf(const FindingEntry& entry) const {
        return FindingKeyOf(entry).substr(entry.AddressLength + 1);
    }
    std::string_view FindingNameOf(const FindingEntry& entry) const {
        return std::string_view(findingKeys_.data() + entry.KeyAt + entry.KeyLength,
                                entry.NameLength);
    }
    template <class Entry> [[gnu::always_inline]] static void PrefetchEntry(const Entry& entry) {
        const char* const bytes = reinterpret_cast<const char*>(&entry);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(Entry) - 1);
    }
    // An entry as plain values, into index.
    void AddEntryTo(const SightingEntry& entry, EvidenceIndex& index) const;
    void AddEntryTo(const FindingEntry& entry, EvidenceIndex& index) const;
    std::vector<FindingEntry> findingEntries_;
    std::string findingKeys_;
    std::vector<std::uint32_t> findingSlots_; // entry + 1, 0 for none; a power of 2
    // The findings waiting to be taken in, their texts (address NUL cheat type, then the
    // name) in pendingFindingKeys_.
    struct PendingFinding : FindingKey {
        Place At;
    };
    std::vector<PendingFinding> pendingFindings_;
    std::string pendingFindingKeys_;
};

} // namespace tovra
