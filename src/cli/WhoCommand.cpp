#include "cli/WhoCommand.h"

#include "cli/CliHost.h"
#include "commands/Commands.h"
#include "identities/Cp1252.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"
#include "logs/SaveFile.h"
#include "platform/FileServices.h"
#include "store/DataStore.h"

#include <numeric>
#include <optional>

namespace tovra::cli {

namespace {

// The tables as "parse" leaves them before it writes its list: the player lists
// imported in order, then the first step of the parse run over the log directory.
// Nothing when a list fails to import or the directory cannot be listed (the message
// has been shown): identities without them would be wrong.
std::optional<Identities> BuildIdentities(const IdentityOptions& options, CliHost& host) {
    DataStore store;
    for (const std::string& file : options.Imports) {
        if (ImportPlayerListFile(store, host, file) < 0) {
            return std::nullopt;
        }
    }
    if (!options.Dir.empty()) {
        const FirstStep parsed = ParseLogFilesFirstStep(
            store, host, IsPathSeparator(options.Dir.back()) ? options.Dir : options.Dir + "/");
        if (!parsed.Output) {
            return std::nullopt;
        }
    }
    return Identities::Build(store, options.MaxNameSpread);
}

} // namespace

int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const std::optional<Identities> built = BuildIdentities(options, host);
    if (!built) {
        return 1;
    }
    const Identities& identities = *built;
    // Names are Windows-1252 bytes; a query typed in a UTF-8 terminal is converted to
    // them when it can be.
    const std::string query = Utf8ToCp1252(options.Query).value_or(options.Query);
    const SearchResult result = SearchIdentities(identities, query);
    for (std::size_t i = 0; i < result.Identities.size(); ++i) {
        if (i != 0) {
            std::fputc('\n', out);
        }
        const std::string text = DescribeIdentity(identities, result.Identities[i]);
        std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fflush(out);
    return result.Identities.empty() ? 1 : 0;
}

int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const std::optional<Identities> built = BuildIdentities(options, host);
    if (!built) {
        return 1;
    }
    const Identities& identities = *built;
    std::vector<int> all(static_cast<std::size_t>(identities.IdentityCount()));
    std::iota(all.begin(), all.end(), 0);
    const bool written = WriteOutputFile(host, options.Output, [&](OutputFile& file) {
        file.Write(IdentitiesCsv(identities, all));
    });
    if (!written) {
        return 1;
    }
    std::fprintf(out, "identities: %d identities of %d addresses; written to %s\n",
                 identities.IdentityCount(), identities.AddressCount(), options.Output.c_str());
    return 0;
}

} // namespace tovra::cli
