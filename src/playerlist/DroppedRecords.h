// Records that a command could not keep because their table was full. Each is counted
// once however often the logs or the file repeat it, and the command ends with one
// message that says how many were dropped.
#pragma once

#include "platform/Host.h"
#include "store/Capacities.h"

#include <string>
#include <unordered_set>

namespace tovra {

struct DroppedRecords {
    // Duplicate-test keys of the cheaters that did not fit.
    std::unordered_set<std::string> Cheaters;
    // Capacity of the cheater table concerned, for the message.
    int CheaterLimit = kMaxCheaters;
    // Keys (address value or address text) of the player addresses that did not fit.
    std::unordered_set<std::string> Players;

    bool Empty() const { return Cheaters.empty() && Players.empty(); }
};

// Shows the one "Error" message about the dropped records; nothing when none was
// dropped.
void ReportDroppedRecords(Reporter& reporter, const DroppedRecords& dropped);

} // namespace tovra
