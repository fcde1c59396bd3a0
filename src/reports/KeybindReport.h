// "Get All Keybind Info" and "Get Cheat Keybind Info": the key bindings of the lines
// that carry a marker, grouped by client address.
#pragma once

#include "logs/LineNote.h"
#include "output/SaveFile.h"
#include "platform/Host.h"
#include "reports/LinesAhead.h"
#include "reports/ReportCommon.h"
#include "store/DataStore.h"

#include <cstdint>
#include <string_view>

namespace tovra {

inline constexpr std::string_view kKeybindMarker = "[Keybind Info]";
inline constexpr std::string_view kCheatKeybindMarker = "[Cheat Keybind Info]";

// Handles one line as read (with its line end). A line with marker anywhere in it has
// the form "<tag> <name>, <address>:<port>, <binding>"; the record of the address is
// created when new (with the name of this line, which later lines never change), and
// the binding (the rest of the line, stored with CR LF as its line end whatever the log
// used) is added unless the record holds it already or holds kMaxBindings bindings.
// An empty binding is never added. Other lines are ignored.
void ParseKeybindLine(DataStore& store, std::string_view line, std::string_view marker);

// What a keybind line holds, with the hashes its lookups use.
struct KeybindFields {
    std::string_view Name;
    std::string_view Address;
    std::string_view Binding; // without its line end
    bool HasBinding = false;  // false when the line ends before its binding's field
    std::uint64_t AddressHash = 0;
    std::uint64_t BindingHash = 0;
    // What the lookups made ahead found (KeybindLines::Prepare), -1 when nothing (or
    // not yet looked): the record the address's index entry names and that record's
    // binding the binding's entry names. Candidates only: the handler confirms them.
    int Record = -1;
    std::int64_t Item = -1;
};
// Takes a line apart as ParseKeybindLine does; false when it does not hold marker.
bool SplitKeybindLine(std::string_view line, std::string_view marker, KeybindFields& fields);

// ParseKeybindLine as the loop's line handler, with the lines ahead prepared
// (LineSink::Prepare): the keybind lines of a block are taken apart a few lines before
// their turn and the table memory their lookups will touch is fetched meanwhile, one
// step each time a further line comes in (the address's index entry, its record and the
// binding's index entry, the binding the entry names, its text), so that the lookups of
// many lines wait for memory at once. What the table ends up with is exactly what
// ParseKeybindLine makes of the same lines.
class KeybindLines {
  public:
    // Prepare moves the lookups of the lines it holds on at stage 0, the only one.
    static constexpr int kPrepareStages = 1;
    KeybindLines(DataStore& store, std::string_view marker);
    void operator()(std::string_view line);
    // The lines are taken apart here, on the handler's thread: taken apart on the
    // reading thread (LineSink::Note) they left the report no faster, its lookups
    // waiting the longer for their memory, and cost the reading thread more CPU.
    void Prepare(std::string_view line, const LineNote* note, int stage);

  private:
    DataStore& store_;
    std::string_view marker_;
    std::size_t nameAfterMarker_; // where the name starts in a line the marker opens
    LinesAhead<KeybindFields> ahead_;
};

// Empties KeybindEntries, its index and the count of what did not fit.
void ResetKeybindTable(DataStore& store);

// Shows the message about addresses that did not fit, if any.
void ReportDroppedKeybinds(DataStore& store, Reporter& reporter);

// The bytes of the report of records 0 to count - 1 (saved as "Save Package Info"):
// "<address>, <name>:", the bindings one per line, then an empty line.
FileContent KeybindReportContent(const DataStore& store, int count);

} // namespace tovra
