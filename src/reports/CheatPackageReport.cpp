// The known-cheat-package report.
#include "reports/CheatPackageReport.h"

#include "logs/PerFileLoop.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "reports/Reports.h"
#include "text/Text.h"

namespace tovra {

namespace {

constexpr std::string_view kMarker = "[Cheat Package Info]";
constexpr std::string_view kOpenFailure = "Could not open a log file. FileName: ";

} // namespace

void ParseCheatPackageLine(DataStore& store, std::string_view line) {
    if (Pos(line, kMarker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    std::string_view s = fields.Rest;
    s = Sub(s, Pos(s, '\\') + 1, s.size());
    // The name runs up to the next blank; a name that ends the line has none after it
    // and comes out empty, so all such lines are grouped under the empty name.
    const std::string_view package = Sub(s, 1, static_cast<long long>(Pos(s, ' ')) - 1);
    AddPackagePlayer(store, package, fields.Name, fields.Address);
}

CommandResult GetKnownCheatPackages(DataStore& store, Host& host) {
    if (!ClearAllData(store, host)) {
        return {Outcome::Ended, {}};
    }
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    ResetPackageTable(store);
    ForEachLogLine(store, host, kOpenFailure, MarkerSet{kMarker},
                   [&](std::string_view line) { ParseCheatPackageLine(store, line); });
    ReportDroppedPackagePlayers(store, host);
    return WritePackagePlayerReport(store, host, store.PackageEntryCount());
}

} // namespace tovra
