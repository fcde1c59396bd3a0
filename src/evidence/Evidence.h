// Where and when something was read: the evidence of a finding or a sighting. Plain
// values, free of the database, for every front end.
#pragma once

#include "text/NumberedTexts.h"
#include "text/TimeStamp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tovra {

struct Evidence {
    std::string File;              // the log's path as it was read
    std::uint64_t Line = 0;        // counted from 1
    std::uint64_t Offset = 0;      // of the line's first byte in the file
    std::optional<LocalTime> Time; // the last time stamp at or before the line
};

// "Server-2006-01-14.log:24, 2006-01-14 20:13:05": the file's name (without its
// folder), the line and the time; without a time "Server-2006-01-14.log:24".
std::string ShownEvidence(const Evidence& evidence);

// True when a was read before b: by their times when both have one and they differ,
// otherwise by the log's path and the line (the logs are read in the order of their
// names). Keeps the first and last of each whatever order they are merged in.
bool EarlierThan(const Evidence& a, const Evidence& b);

// The first and last place something was seen, and how often: Place is Evidence (plain
// values) or a run's position in its logs (RunEvidence::Place).
template <class Place> struct SeenSpan {
    Place First;
    Place Last;
    std::uint64_t Count = 0;

    // Seen once more, in the order the lines are read.
    void Add(const Place& place) {
        if (Count == 0) {
            First = place;
        }
        Last = place;
        ++Count;
    }
    // Takes in a span of the same thing read elsewhere: the earlier first, the later
    // last, the counts added. earlier(a, b) is true when a was read before b.
    template <class Earlier> void Widen(const SeenSpan& other, Earlier&& earlier) {
        if (Count == 0) {
            *this = other;
            return;
        }
        if (earlier(other.First, First)) {
            First = other.First;
        }
        if (earlier(Last, other.Last)) {
            Last = other.Last;
        }
        Count += other.Count;
    }
};

// An address and name seen together: the first and last line that showed them and
// how many lines did.
using SightingSpan = SeenSpan<Evidence>;

// A finding (an address and a cheat type): the name it was first counted with and its
// first and last evidence. Imported findings have none.
struct FindingEvidence {
    std::string Name;
    std::optional<Evidence> First;
    std::optional<Evidence> Last;
};

// Everything known of sightings and findings, keyed as the tables key them: the
// address as written in the log, the name as bytes (Windows-1252), the cheat type
// without its line end. Filled from the history and a run; read by the answers and
// the window. Copyable; no database behind it.
//
// A history holds hundreds of thousands of sightings, so they are kept small: every
// address, name, cheat type and log path once in a table of texts, each sighting as
// their numbers and its places in flat arrays, found through open-addressed slots.
// The plain values (Evidence with its path) are made when asked for.
class EvidenceIndex {
  public:
    // Widens the span of (address, name): keeps the earlier first and the later last,
    // adds the counts.
    void AddSighting(std::string_view address, std::string_view name, const SightingSpan& span);
    // Keeps the name already held; widens the evidence as above.
    void AddFinding(std::string_view address, std::string_view cheatType,
                    const FindingEvidence& finding);

    std::optional<SightingSpan> Sighting(std::string_view address, std::string_view name) const;
    // The first and last sighting of the address over all its names, and their count.
    std::optional<SightingSpan> AddressSpan(std::string_view address) const;
    std::optional<FindingEvidence> Finding(std::string_view address,
                                           std::string_view cheatType) const;

    // Where something was first seen, in the order the tables take the evidence: by the
    // time's key (0 for none), then the log's path, then the line. The path views the
    // index and holds until the next Add.
    struct Order {
        std::int64_t Time = 0;
        std::string_view File;
        std::uint64_t Line = 0;
        friend bool operator<(const Order& a, const Order& b) {
            return std::tie(a.Time, a.File, a.Line) < std::tie(b.Time, b.File, b.Line);
        }
    };

    // visit(address, name, span) for every sighting, in no particular order; the span
    // is made for the call and holds only during it.
    template <class Visit> void ForEachSighting(Visit&& visit) const {
        SightingSpan span;
        sightings_.ForEach([&](const SightingEntry& entry) {
            ToSpan(entry.Seen, span);
            visit(addresses_.Text(entry.Address), names_.Text(entry.Name),
                  static_cast<const SightingSpan&>(span));
        });
    }
    // The sighting or finding at position (0 to the count less one, in no particular
    // order), without making its evidence: for sorting them by position alone.
    struct SightingKey {
        std::string_view Address;
        std::string_view Name;
        Order First;
    };
    SightingKey SightingAt(std::size_t position) const {
        const SightingEntry& entry = sightings_[position];
        return {addresses_.Text(entry.Address), names_.Text(entry.Name),
                OrderOf(entry.Seen.First, entry.Seen.FirstFile)};
    }
    struct FindingKey {
        std::string_view Address;
        std::string_view Type;
        std::string_view Name;
        Order First; // all zero for a finding without evidence
    };
    FindingKey FindingAt(std::size_t position) const {
        const FindingEntry& entry = findings_[position];
        return {addresses_.Text(entry.Address), types_.Text(entry.Type), names_.Text(entry.Name),
                entry.HasFirst ? OrderOf(entry.First, entry.FirstFile) : Order{}};
    }
    std::size_t SightingCount() const { return sightings_.size(); }
    std::size_t FindingCount() const { return findings_.size(); }

    // Lets go of every sighting and finding but the first and last sighting of each
    // address and their count (AddressSpan): for an answer that shows no more.
    // Afterwards Sighting and Finding find nothing.
    void KeepAddressSpansOnly();

  private:
    // Entries in blocks that never move: growing copies nothing and asks for no more
    // than a block beyond what is held.
    template <class T> class Blocks {
      public:
        T& operator[](std::size_t at) { return blocks_[at >> kShift][at & kMask]; }
        const T& operator[](std::size_t at) const { return blocks_[at >> kShift][at & kMask]; }
        std::size_t size() const { return size_; }
        void push_back(const T& value) {
            if ((size_ & kMask) == 0) {
                blocks_.push_back(std::make_unique<T[]>(kMask + 1));
            }
            (*this)[size_++] = value;
        }
        template <class Visit> void ForEach(Visit&& visit) const {
            for (std::size_t at = 0; at < size_; ++at) {
                visit((*this)[at]);
            }
        }
        Blocks() = default;
        Blocks(const Blocks& other) { *this = other; }
        Blocks(Blocks&&) noexcept = default;
        Blocks& operator=(Blocks&&) noexcept = default;
        Blocks& operator=(const Blocks& other) {
            if (this != &other) {
                blocks_.clear();
                size_ = 0;
                other.ForEach([this](const T& value) { push_back(value); });
            }
            return *this;
        }

      private:
        static constexpr std::size_t kShift = 12;
        static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
        std::vector<std::unique_ptr<T[]>> blocks_;
        std::size_t size_ = 0;
    };
    // A place without its log's path.
    struct Place {
        std::uint64_t Line = 0;
        std::uint64_t Offset = 0;
        std::int64_t Time = 0; // LocalTime::Key(), 0 for none
    };
    struct Span {
        Place First;
        Place Last;
        std::uint64_t Count = 0;
        std::uint32_t FirstFile = 0;
        std::uint32_t LastFile = 0;
    };
    struct SightingEntry {
        std::uint32_t Address = 0;
        std::uint32_t Name = 0;
        Span Seen;
    };
    struct FindingEntry {
        std::uint32_t Address = 0;
        std::uint32_t Type = 0;
        std::uint32_t Name = 0;
        bool HasFirst = false;
        bool HasLast = false;
        std::uint32_t FirstFile = 0;
        std::uint32_t LastFile = 0;
        Place First;
        Place Last;
    };
    // Numbers of entries keyed by two text numbers, open-addressed.
    class PairSlots {
      public:
        // The slot of key: holding its entry + 1, or 0 where it would go.
        template <class KeyOf> std::uint32_t& Slot(std::uint64_t key, KeyOf&& keyOf) {
            std::size_t at = Mix(key) & (slots_.size() - 1);
            while (slots_[at] != 0 && keyOf(slots_[at] - 1) != key) {
                at = (at + 1) & (slots_.size() - 1);
            }
            return slots_[at];
        }
        template <class KeyOf> std::uint32_t Find(std::uint64_t key, KeyOf&& keyOf) const {
            if (slots_.empty()) {
                return 0;
            }
            std::size_t at = Mix(key) & (slots_.size() - 1);
            while (slots_[at] != 0 && keyOf(slots_[at] - 1) != key) {
                at = (at + 1) & (slots_.size() - 1);
            }
            return slots_[at];
        }
        // Room for one more of count entries; keyOf gives each entry's key.
        template <class KeyOf> void Reserve(std::size_t count, KeyOf&& keyOf) {
            if ((count + 1) * 4 <= slots_.size() * 3) {
                return;
            }
            std::vector<std::uint32_t> grown(slots_.empty() ? 64 : slots_.size() * 2, 0);
            slots_.swap(grown);
            for (std::size_t entry = 0; entry < count; ++entry) {
                Slot(keyOf(static_cast<std::uint32_t>(entry)), keyOf) =
                    static_cast<std::uint32_t>(entry + 1);
            }
        }

      private:
        static std::size_t Mix(std::uint64_t key) {
            key ^= key >> 33;
            key *= 0xff51afd7ed558ccdULL;
            key ^= key >> 33;
            return static_cast<std::size_t>(key);
        }
        std::vector<std::uint32_t> slots_;
    };
    static std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
        return (static_cast<std::uint64_t>(a) << 32) | b;
    }

    void Store(const Evidence& evidence, Place& place, std::uint32_t& file);
    void ToSpan(const Span& span, SightingSpan& to) const;
    void MakeEvidence(const Place& place, std::uint32_t file, Evidence& to) const;
    bool Earlier(const Place& a, std::uint32_t aFile, const Place& b, std::uint32_t bFile) const;
    void Widen(Span& held, const Span& seen) const;
    Order OrderOf(const Place& place, std::uint32_t file) const {
        return Order{place.Time, files_.Text(file), place.Line};
    }

    NumberedTexts addresses_;
    NumberedTexts names_; // of sightings and findings
    NumberedTexts types_;
    NumberedTexts files_;
    Blocks<SightingEntry> sightings_;
    PairSlots sightingSlots_;        // (address, name)
    std::vector<Span> addressSpans_; // by address number; Count 0 for none
    Blocks<FindingEntry> findings_;
    PairSlots findingSlots_; // (address, type)
};

} // namespace tovra
