#include "commands/IdentitiesCommand.h"

#include "identities/IdentityText.h"
#include "output/SaveFile.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace tovra {

int RunIdentitiesExport(const IdentityOptions& options, const CommandOutput& output) {
    Host& host = output.host;
    // The file shows of the evidence each address's first and last sighting only.
    std::unique_ptr<BuiltIdentities> built = BuildOwnedIdentities(options, host, nullptr, true);
    const LetGoAtScopeEnd letGo(built, output);
    if (!built) {
        return 1;
    }
    const Identities& identities = built->Found;
    NoteMissedFindings(identities, output.err);
    std::vector<int> all(static_cast<std::size_t>(identities.IdentityCount()));
    std::iota(all.begin(), all.end(), 0);
    const bool written = WriteOutputFile(host, options.Output, [&](OutputFile& file) {
        // Written a few identities at a time rather than made whole first: the file is
        // as large as the tables.
        constexpr std::size_t kAtOnce = 256;
        for (std::size_t from = 0; from == 0 || from < all.size(); from += kAtOnce) {
            const std::vector<int> some(
                all.begin() + static_cast<std::ptrdiff_t>(from),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + kAtOnce)));
            const std::string rows = IdentitiesCsv(identities, some, &built->Evidence);
            // Each piece begins with the header line: the file has it once.
            file.Write(from == 0 ? std::string_view(rows)
                                 : std::string_view(rows).substr(rows.find('\n') + 1));
        }
    });
    if (!written) {
        return 1;
    }
    std::fprintf(output.out, "identities: %d identities of %d addresses; written to %s\n",
                 identities.IdentityCount(), identities.AddressCount(), options.Output.c_str());
    return built->HistoryFailed ? 1 : 0;
}

} // namespace tovra
