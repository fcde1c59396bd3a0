// "Get Players with Unknown Packages": the players named in the package-checking
// tool's "[Unknown Package Info]" lines, grouped by package.
#pragma once

#include "store/DataStore.h"

#include <string_view>

namespace tovra {

inline constexpr std::string_view kUnknownPackageMarker = "[Unknown Package Info]";

// Handles one line as read (with its line end). A line with "[Unknown Package Info]"
// anywhere in it has the form "<tag> <name>, <address>:<port>, <field>: <package>";
// its pair goes to the package through AddPackagePlayer. Other lines are ignored.
void ParseUnknownPackageLine(DataStore& store, std::string_view line);

} // namespace tovra
