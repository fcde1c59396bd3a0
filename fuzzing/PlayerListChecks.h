// The checks of a written player list that two targets share.
#pragma once

#include "FuzzSupport.h"

#include "store/DataStore.h"

#include <string>

namespace tovra::fuzz {

// Sorts and writes the player list of store, then checks: the order is ascending by
// address value and stable; the file is CR LF only, has both headers and one line per
// cheater written and per player record not left out for "Plumo"; importing it into
// empty tables and writing again, round after round, reaches within a few rounds a file
// that reads back into itself byte for byte but for the blanks at the ends of lines
// (with expectSameAtOnce, the first file already does). Returns the first file.
std::string CheckPlayerListRoundTrip(DataStore& store, FuzzHost& host, bool expectSameAtOnce);

// Imports the file at path into store as "Import Player List File" does and checks the
// tables against their rules. Returns the number of new addresses.
int ImportAndCheck(DataStore& store, const std::string& path);

} // namespace tovra::fuzz
