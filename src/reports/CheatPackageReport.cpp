// The known-cheat-package report.
#include "reports/CheatPackageReport.h"

#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

namespace tovra {

void ParseCheatPackageLine(DataStore& store, std::string_view line) {
    if (Pos(line, kCheatPackageMarker) == 0) {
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

} // namespace tovra
