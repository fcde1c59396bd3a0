/*
 * Builds the one message about dropped records and hands it to the reporter: the cheater count,
 * then the player address count, each with its table's limit, joined by " and " when both are
 * present.
 */
#include "playerlist/DroppedRecords.h"

#include "text/Text.h"

namespace tovra {

namespace {

void AppendCount(std::string& text, std::size_t count, std::string_view one, std::string_view many,
                 int limit) {
    AppendInt(text, static_cast<long long>(count));
    // For example, a count of 3 with " cheater"/" cheaters" and a limit of 500 gives "3 cheaters
    // (at most 500 are kept)", and a count of 1 takes the singular.
    text += count == 1 ? one : many;
    text += " (at most ";
    AppendInt(text, limit);
    text += " are kept)";
}

} // namespace

void ReportDroppedRecords(Reporter& reporter, const DroppedRecords& dropped) {
    if (dropped.Empty()) {
        return;
    }
    std::string text = "The tables are full. These records were dropped and are missing from the "
                       "player list: ";
    if (!dropped.Cheaters.empty()) {
        AppendCount(text, dropped.Cheaters.size(), " cheater", " cheaters", dropped.CheaterLimit);
    }
    if (!dropped.Players.empty()) {
        if (!dropped.Cheaters.empty()) {
            text += " and ";
        }
        AppendCount(text, dropped.Players.size(), " player IP address", " player IP addresses",
                    kMaxPlayers);
    }
    text += ". Everything else was kept.";
    reporter.ShowMessage(text, "Error");
}

} // namespace tovra
