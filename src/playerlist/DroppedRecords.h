// Records that a command could not keep because their table was full. Each is counted
// once however often the logs or the file repeat it, and the command ends with one
// message that says how many were dropped.
#pragma once

#include "platform/Host.h"
#include "store/Capacities.h"
#include "text/NumberedTexts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The keys of the records dropped from one table, each held once. A full table of
// cheaters drops every further finding, so a run can meet a great many of them; a key
// costs no allocation of its own.
class DroppedKeys {
  public:
    // Adds key unless it is held; true when it was not.
    bool insert(std::string_view key) {
        const std::uint32_t before = keys_.Count();
        return keys_.Add(key) == before;
    }
    bool contains(std::string_view key) const {
        std::uint32_t number = 0;
        return keys_.Find(key, number);
    }
    std::size_t size() const { return keys_.Count(); }
    bool empty() const { return keys_.Count() == 0; }

  private:
    NumberedTexts keys_;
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
