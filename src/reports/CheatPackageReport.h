// "Get Known Cheat Packages": the players named in the package-checking tool's
// "[Cheat Package Info]" lines, grouped by package.
#pragma once

#include "store/DataStore.h"

#include <string_view>

namespace tovra {

inline constexpr std::string_view kCheatPackageMarker = "[Cheat Package Info]";

// Handles one line as read (with its line end). A line with "[Cheat Package Info]"
// anywhere in it has the form "<tag> <name>, <address>:<port>, <path>\<package> ...";
// the package is the text after the first backslash of the third field up to the next
// blank (empty when no blank follows, so all such lines share the empty package), and
// the pair goes to it through AddPackagePlayer. Other lines are ignored.
void ParseCheatPackageLine(DataStore& store, std::string_view line);

} // namespace tovra
