// The log-line classifier of "Parse Log Files": anti-cheat detection blocks and
// bracket-tagged findings become cheater records, "Client IP " lines player records
// with the names seen for each address.
#pragma once

#include "logs/LineNote.h"
#include "logs/MarkerSet.h"
#include "platform/Host.h"
#include "playerlist/DroppedRecords.h"
#include "store/DataStore.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovra {

// Classifies one log line (with its line end) by the first of the ten markers it holds,
// in a fixed order (the "#### - " detection block lines, the bracket-tagged findings,
// "Client IP "), and records what it finds. A line without a marker costs three byte
// scans and allocates nothing. Findings and addresses that no longer fit are noted in dropped.
void ParseLogLine(DataStore& store, Reporter& reporter, std::string_view line,
                  DroppedRecords& dropped);

// The connection lines ("Client IP ") of a block taken apart a few lines ahead of their
// turn, and the table memory each will touch fetched meanwhile (LineSink::Prepare), so
// that the lookups of many lines wait for memory at once instead of one after another.
// Stage 0 takes a line apart (once) and starts fetching its slot in the address index;
// stage 1 the record and its entry in the name index; stage 2 the name slots.
// ParseLogLine then takes the prepared line as it comes, in order, and does exactly
// what it does with a line not prepared. A line is prepared at the distances of
// kPrepareDistances ahead of the one handled, as the loop shows it, and known by its
// number in the run (every line is handed to ParseLogLine in turn) and where it lies,
// so every line prepared must be handed to ParseLogLine before the memory of its block
// is reused, as the loop does.
class PreparedLines {
  public:
    // note: what Note made of the line on the reading thread, or null.
    void Prepare(const DataStore& store, std::string_view line, const LineNote* note, int stage);
    // Takes a connection line apart (the work of stage 0 that needs no table), on any
    // thread; a line that is none gets Kind 0.
    static void Note(std::string_view line, LineNote& note);

    // What ParseLogLine needs of a prepared connection line.
    struct Line {
        std::uint64_t number = ~std::uint64_t{0}; // the line's number in the run
        const char* data = nullptr;               // where the line lies
        std::size_t size = 0;
        std::string_view ip;
        std::string_view name;
        std::uint32_t value = 0;
        std::uint64_t nameHash = 0;
        // The first record of the address as stage 1 found it (-1: none then), while
        // the table's records stay where they are (PlayerTable::Layout()).
        int first = -1;
        std::uint64_t layout = ~std::uint64_t{0};
        // FirstWithValue(value) now: the record found ahead while it still holds, else
        // looked up (an address without one then may have one now).
        int FirstRecord(const PlayerTable& players) const {
            return first >= 0 && layout == players.Layout() ? first : players.FirstWithValue(value);
        }
    };
    // The next line handed over, as it was prepared (valid until the next call of
    // Prepare); null when it was not.
    const Line* Take(std::string_view line);

  private:
    // The lines prepared and not yet taken, each at the place of its number: the lines
    // ahead span fewer numbers than the places.
    static constexpr std::size_t kPlaces = 16;
    Line* Find(std::uint64_t number, std::string_view line);
    Line lines_[kPlaces];
    std::uint64_t taken_ = 0; // lines handed over so far
};

// ParseLogLine with the lines prepared ahead of it.
void ParseLogLine(DataStore& store, Reporter& reporter, std::string_view line,
                  DroppedRecords& dropped, PreparedLines& prepared);

// True when ParseLogLine takes the line as a connection (a "Client IP " line that
// holds none of the markers tested before it): the line that adds a name to a player.
bool IsConnectionLine(std::string_view line);

// The ten markers of the classifier: ParseLogLine ignores every line without one.
const MarkerSet& ClassifierMarkers();

// The address of a "Client IP " line: the text after "Client IP " up to the first ":".
std::string_view ExtractClientIP(std::string_view line);

// The player name of a "Client IP " line: the line from its 6th character (7th when
// it holds "[ZKs]") up to its last "]".
std::string_view ExtractPlayerName(std::string_view line);

} // namespace tovra
