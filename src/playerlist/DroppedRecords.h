// Records that a command could not keep because their table was full. Each is counted
// once however often the logs or the file repeat it, and the command ends with one
// message that says how many were dropped.
#pragma once

#include "platform/Host.h"
#include "store/Capacities.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// A set of byte strings (a NUL byte is a byte like any other) that only grows: the
// keys one after the other in one text, found through an open-addressing table of
// their hashes. A full table of cheaters drops every further finding, so a run can
// meet a great many of them; this costs no allocation per key.
class DroppedKeys {
  public:
    // Adds key unless it is held; true when it was not.
    bool insert(std::string_view key);
    bool contains(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    struct Entry {
        std::uint64_t Begin = 0; // in text_
        std::uint32_t Length = 0;
        std::uint32_t HashBits = 0;
    };
    // The slot that holds key, or the free slot where it would go.
    std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
    void Grow();

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_; // entry number + 1; 0: free; at most half full
};

struct DroppedRecords {
    // Duplicate-test keys of the cheaters that did not fit.
    DroppedKeys Cheaters;
    // Capacity of the cheater table concerned, for the message.
    int CheaterLimit = kMaxCheaters;
    // Keys (address value or address text) of the player addresses that did not fit.
    DroppedKeys Players;

    bool Empty() const { return Cheaters.empty() && Players.empty(); }
};

// Shows the one "Error" message about the dropped records; nothing when none was
// dropped.
void ReportDroppedRecords(Reporter& reporter, const DroppedRecords& dropped);

} // namespace tovra
