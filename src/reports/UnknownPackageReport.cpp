// The unknown-package report.
#include "reports/UnknownPackageReport.h"

#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

namespace tovra {

void ParseUnknownPackageLine(DataStore& store, std::string_view line) {
    if (Pos(line, kUnknownPackageMarker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    // The package follows the ":" that ends the third field, and one blank.
    std::string_view s = fields.Rest;
    s = Sub(s, Pos(s, ':') + 2, s.size());
    const std::string_view package = StripLineEnd(s);
    AddPackagePlayer(store, package, fields.Name, fields.Address);
}

} // namespace tovra
