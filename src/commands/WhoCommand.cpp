/*
 * Answers `tovra who`: builds the identities from the options, notes missed findings on err,
 * searches them for the query and prints each match with its evidence, as JSON or as text. No
 * match, a failed build and a failed history all end in status 1.
 */
#include "commands/WhoCommand.h"

#include "identities/Cp1252.h"
#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"

#include <memory>

namespace tovra {

int RunWho(const IdentityOptions& options, const CommandOutput& output) {
    std::FILE* const out = output.out;
    std::FILE* const err = output.err;
    // Names are Windows-1252 bytes; a query typed in a UTF-8 terminal is converted to
    // them when it can be.
    const std::string query = Utf8ToCp1252(options.Query).value_or(options.Query);
    const HistoryQuestion question{query, false};
    std::unique_ptr<BuiltIdentities> built = BuildOwnedIdentities(options, output.host, &question);
    const LetGoAtScopeEnd letGo(built, output);
    // A failed build returns 1 before anything is written to out.
    if (!built) {
        return 1;
    }
    const Identities& identities = built->Found;
    NoteMissedFindings(identities, err);
    const SearchResult result = SearchIdentities(identities, query);
    if (options.Json) {
        const std::string text = IdentitiesJson(identities, result.Identities, built->Evidence);
        std::fwrite(text.data(), 1, text.size(), out);
    } else {
        for (std::size_t i = 0; i < result.Identities.size(); ++i) {
            // Matches are parted by one extra newline, with none before the first.
            if (i != 0) {
                std::fputc('\n', out);
            }
            const std::string text =
                DescribeIdentityWithEvidence(identities, result.Identities[i], built->Evidence);
            std::fwrite(text.data(), 1, text.size(), out);
        }
    }
    std::fflush(out);
    // Even with no match, the JSON form is written before this note, which names the query as
    // typed rather than its converted form.
    if (result.Identities.empty()) {
        std::fprintf(err, "no player matches %s\n", options.Query.c_str());
        return 1;
    }
    return built->HistoryFailed ? 1 : 0;
}

} // namespace tovra
