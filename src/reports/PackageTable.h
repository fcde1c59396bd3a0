// The package table that the unknown-, corrupt- and cheat-package reports fill: finding
// or creating a package's record, the grouping of (name, address) pairs, and the
// report writer of the unknown- and cheat-package reports.
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "reports/ReportCommon.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

// Empties PackageEntries and the count of what did not fit.
void ResetPackageTable(DataStore& store);

// Position of the record of package, created behind the others when the package is
// new; -1 when the table already holds kMaxPackages records (the package is then
// counted as left out).
int FindOrAddPackage(DataStore& store, std::string_view package);

// Adds the pair (name, address) to the record of package (created when new), unless
// the record already lists the name or the address: each name and each address stands
// at most once under a package, and the first line seen decides which pair stays. A
// pair with an empty name is not stored, since the report ends a pair list at its
// first empty name; the package itself is still recorded. An empty address is kept
// beside its name and compares like any other address. A pair that finds no room
// (kMaxPackageSlots pairs already) is counted as left out.
void AddPackagePlayer(DataStore& store, std::string_view package, std::string_view name,
                      std::string_view address);

// Shows the message about packages and pairs that did not fit, if any.
void ReportDroppedPackagePlayers(DataStore& store, Reporter& reporter);

// The bytes of the report of records 0 to count - 1 (saved as "Save Package Info"):
// the package name, then one line of "name address; " pairs, then an empty line.
FileContent PackagePlayerReportContent(const DataStore& store, int count);

} // namespace tovra
