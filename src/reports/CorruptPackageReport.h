// "Get Corrupt Packages": the distinct sets of six numbers (Names, K, Imports, Exports,
// Gen, Lazy) of the package-checking tool's "[Corrupt Package Info]" lines, grouped by
// package.
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

inline constexpr std::string_view kCorruptPackageMarker = "[Corrupt Package Info]";

// Handles one line as read (with its line end). A line with "[Corrupt Package Info]"
// anywhere in it has the form "<tag> <name>, <address>:<port>, ...(Package <package>)
// ...Names=<n> .../<k>K ...Imports=<n> ...Exports=<n> ...Gen=<n> ...Lazy=<n>"; its six
// numbers go to the package unless the package already holds the same six. A Lazy text
// that is not a whole number counts as -1. Returns false, with the text that failed
// in badNumber and the table untouched, when one of the other five is not a whole
// number: that ends the run. Other lines are ignored (true).
bool ParseCorruptPackageLine(DataStore& store, std::string_view line, std::string_view& badNumber);

// Adds a detail set to the record of package (created when new) unless the record
// already holds the same six numbers. A set that finds no room (kMaxPackageSlots sets
// already) is counted as left out.
void AddPackageDetails(DataStore& store, std::string_view package, const DetailSet& details);

// The message that ends a run at a number that cannot be converted.
std::string NotAnIntegerMessage(std::string_view text);

// The bytes of the report of records 0 to count - 1 (saved as "Save Package Details"):
// the package name, one line of six numbers per detail set, then an empty line.
FileContent CorruptPackageReportContent(const DataStore& store, int count);

// Shows the message about packages and detail sets that did not fit, if any.
void ReportDroppedCorruptPackages(DataStore& store, Reporter& reporter);

} // namespace tovra
