// The unknown-package report.
#include "reports/UnknownPackageReport.h"

#include "logs/PerFileLoop.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "reports/Reports.h"
#include "text/Text.h"

namespace tovra {

namespace {

constexpr std::string_view kMarker = "[Unknown Package Info]";

} // namespace

void ParseUnknownPackageLine(DataStore& store, std::string_view line) {
    if (Pos(line, kMarker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    // The package follows the ":" that ends the third field, and one blank.
    std::string_view s = fields.Rest;
    s = Sub(s, Pos(s, ':') + 2, s.size());
    const std::string_view package = StripLineEnd(s);
    AddPackagePlayer(store, package, fields.Name, fields.Address);
}

CommandResult GetAllPackageInfo1Click(DataStore& store, Host& host) {
    if (!ClearAllData(store, host)) {
        return {Outcome::Ended, {}};
    }
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    ResetPackageTable(store);
    ForEachLogLine(store, host, kZakmOpenFailure, MarkerSet{kMarker},
                   [&](std::string_view line) { ParseUnknownPackageLine(store, line); });
    ReportDroppedPackagePlayers(store, host);
    return WritePackagePlayerReport(store, host, store.PackageEntryCount());
}

} // namespace tovra
