// Where and when something was read: the evidence of a finding or a sighting. Plain
// values, free of the database, for every front end.
#pragma once

#include "text/TimeStamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
class EvidenceIndex {
  public:
    // Widens the span of (address, name): keeps the earlier first and the later last,
    // adds the counts.
    void AddSighting(std::string_view address, std::string_view name, const SightingSpan& span);
    // Keeps the name already held; widens the evidence as above.
    void AddFinding(std::string_view address, std::string_view cheatType,
                    const FindingEvidence& finding);

    const SightingSpan* Sighting(std::string_view address, std::string_view name) const;
    // The first and last sighting of the address over all its names, and their count.
    const SightingSpan* AddressSpan(std::string_view address) const;
    const FindingEvidence* Finding(std::string_view address, std::string_view cheatType) const;

    // (address, name) of every sighting, in no particular order.
    template <class Visit> void ForEachSighting(Visit&& visit) const {
        for (const auto& [key, span] : sightings_) {
            const std::size_t cut = key.find('\0');
            visit(std::string_view(key).substr(0, cut), std::string_view(key).substr(cut + 1),
                  span);
        }
    }
    // (address, cheat type) of every finding, in no particular order.
    template <class Visit> void ForEachFinding(Visit&& visit) const {
        for (const auto& [key, finding] : findings_) {
            const std::size_t cut = key.find('\0');
            visit(std::string_view(key).substr(0, cut), std::string_view(key).substr(cut + 1),
                  finding);
        }
    }
    std::size_t SightingCount() const { return sightings_.size(); }
    std::size_t FindingCount() const { return findings_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Map = std::unordered_map<std::string, SightingSpan, Hash, std::equal_to<>>;
    Map sightings_; // address NUL name
    Map addresses_; // address
    std::unordered_map<std::string, FindingEvidence, Hash, std::equal_to<>> findings_;
};

// Joins address and name (or cheat type) into one key: "address\0text".
std::string EvidenceKey(std::string_view address, std::string_view text);

} // namespace tovra
