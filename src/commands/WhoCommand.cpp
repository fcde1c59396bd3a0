#include "cli/WhoCommand.h"

#include "cli/CliHost.h"
#include "cli/ProcessEnd.h"
#include "commands/Commands.h"
#include "history/History.h"
#include "identities/Cp1252.h"
#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"
#include "logs/SaveFile.h"
#include "platform/FileServices.h"
#include "store/DataStore.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

namespace tovra::cli {

// The tables as "parse" leaves them before it writes its list: the player lists
// imported in order, then the first step of the parse run over the log directory
// (its evidence written to the history), then what the history holds besides.
// Nothing when a list fails to import or the directory cannot be listed (the message
// has been shown): identities without them would be wrong.
std::optional<BuiltIdentities> BuildIdentities(const IdentityOptions& options, CliHost& host,
                                               const HistoryQuestion* question,
                                               bool addressSpansOnly) {
    if (question != nullptr && options.Dir.empty() && options.Imports.empty() &&
        !options.HistoryPath.empty() && FileExists(options.HistoryPath)) {
        std::string error;
        if (auto history = History::Open(options.HistoryPath, History::Mode::ReadOnly, &error)) {
            HistoryAnswer answer;
            if (AnswerFromHistory(*history, options.Rules, *question, answer, &error) ==
                HistoryAnswerStatus::Answered) {
                return BuiltIdentities{std::move(answer.Found), std::move(answer.Evidence), false};
            }
        }
        // Whatever failed is said below, where the whole history is read.
    }
    // The history's writing thread would leave what it freed in a pool of its own, held
    // while the history is read back and the identities are built.
    if (!options.Dir.empty() && !options.HistoryPath.empty()) {
        UseOneMemoryPool();
    }
    // Freed on return, before the answer is written: the output needs the room more
    // than the run needs the milliseconds.
    DataStore store;
    store.HistoryPath = options.HistoryPath;
    for (const std::string& file : options.Imports) {
        if (ImportPlayerListFile(store, host, file) < 0) {
            return std::nullopt;
        }
    }
    BuiltIdentities built;
    if (!options.Dir.empty()) {
        // The evidence of the run is shown also without a history.
        store.GatherEvidence = true;
        const FirstStep parsed = ParseLogFilesFirstStep(
            store, host, IsPathSeparator(options.Dir.back()) ? options.Dir : options.Dir + "/");
        if (!parsed.Output) {
            return std::nullopt;
        }
        built.HistoryFailed = store.HistoryFailed;
    }
    // A run the history took in is read back with the rest of it: freed first, since
    // the two would otherwise be held at once. (Should the history fail to read now,
    // what could be read is shown, as everywhere its reading fails.)
    if (store.LastRunEvidence != nullptr && store.LastRunEvidence->Written) {
        store.LastRunEvidence.reset();
    }
    // And the run's own memory, held by the allocator, goes back before the history's is
    // taken.
    ReturnFreedMemory();
    if (!options.HistoryPath.empty() && FileExists(options.HistoryPath)) {
        std::string error;
        auto history = History::Open(options.HistoryPath, History::Mode::ReadOnly, &error);
        if (!history || !history->Load(built.Evidence, &error)) {
            if (!built.HistoryFailed) {
                // Reported once: a run that could not write it has said so.
                host.ShowMessage(error, kHistoryCaption, Buttons::Ok);
            }
            built.HistoryFailed = true;
        }
    }
    // A run the history does not hold: let go of as the index takes it in, when nothing
    // else holds it (a history still being written does).
    if (store.LastRunEvidence != nullptr) {
        if (store.LastRunEvidence.use_count() == 1) {
            store.LastRunEvidence->MoveTo(built.Evidence);
        } else {
            store.LastRunEvidence->AddTo(built.Evidence);
        }
    }
    // Everything the run gathered is in the index now.
    store.LastRunEvidence.reset();
    // What the reading left behind goes back before the tables take the evidence in.
    ReturnFreedMemory();
    AddEvidenceToTables(store, built.Evidence);
    if (question != nullptr && question->IdentitiesOnly) {
        built.Evidence = EvidenceIndex();
    } else if (addressSpansOnly) {
        built.Evidence.KeepAddressSpansOnly();
    }
    ReturnFreedMemory();
    built.Found = Identities::Build(store, options.Rules);
    return built;
}

std::unique_ptr<BuiltIdentities> BuildOwnedIdentities(const IdentityOptions& options, CliHost& host,
                                                      const HistoryQuestion* question,
                                                      bool addressSpansOnly) {
    std::optional<BuiltIdentities> built =
        BuildIdentities(options, host, question, addressSpansOnly);
    return built ? std::make_unique<BuiltIdentities>(std::move(*built)) : nullptr;
}

// The findings past every limit are not in the answer: say so rather than show a
// cheater as clean without a word.
void NoteMissedFindings(const Identities& identities, std::FILE* err) {
    if (identities.MissedFindings() > 0) {
        std::fprintf(err,
                     "tovra: %lld findings past the %d kept beyond the player list's capacity "
                     "are missing from this answer\n",
                     identities.MissedFindings(), kMaxExtraFindings);
    }
}

int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    // Names are Windows-1252 bytes; a query typed in a UTF-8 terminal is converted to
    // them when it can be.
    const std::string query = Utf8ToCp1252(options.Query).value_or(options.Query);
    const HistoryQuestion question{query, false};
    std::unique_ptr<BuiltIdentities> built = BuildOwnedIdentities(options, host, &question);
    const DisposeAtScopeEnd disposal(built);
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
            if (i != 0) {
                std::fputc('\n', out);
            }
            const std::string text =
                DescribeIdentityWithEvidence(identities, result.Identities[i], built->Evidence);
            std::fwrite(text.data(), 1, text.size(), out);
        }
    }
    std::fflush(out);
    if (result.Identities.empty()) {
        std::fprintf(err, "no player matches %s\n", options.Query.c_str());
        return 1;
    }
    return built->HistoryFailed ? 1 : 0;
}

int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    // The file shows of the evidence each address's first and last sighting only.
    std::unique_ptr<BuiltIdentities> built = BuildOwnedIdentities(options, host, nullptr, true);
    const DisposeAtScopeEnd disposal(built);
    if (!built) {
        return 1;
    }
    const Identities& identities = built->Found;
    NoteMissedFindings(identities, err);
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
    std::fprintf(out, "identities: %d identities of %d addresses; written to %s\n",
                 identities.IdentityCount(), identities.AddressCount(), options.Output.c_str());
    return built->HistoryFailed ? 1 : 0;
}

} // namespace tovra::cli
