#include "cli/WhoCommand.h"

#include "cli/CliHost.h"
#include "commands/Commands.h"
#include "detect/ParseLogLine.h"
#include "history/History.h"
#include "history/HistoryRun.h"
#include "identities/Cp1252.h"
#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"
#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"
#include "logs/SavePrompt.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListImport.h"
#include "store/DataStore.h"

#include "platform/FileServices.h"

#include <numeric>
#include <optional>

namespace tovra::cli {

namespace {

struct Built {
    Identities Found;
    EvidenceIndex Evidence;
    bool HistoryFailed = false;
};

// The tables as "parse" leaves them before it writes its list: the player lists
// imported in order, then every line of the log directory through the classifier
// (its evidence written to the history), then what the history holds besides.
// Nothing when a list fails to import: identities without it would be wrong.
std::optional<Built> BuildIdentities(const IdentityOptions& options, CliHost& host) {
    DataStore store;
    store.HistoryPath = options.HistoryPath;
    for (const std::string& file : options.Imports) {
        if (ImportPlayerListFile(store, host, file) < 0) {
            return std::nullopt;
        }
    }
    Built built;
    bool written = false;
    if (!options.Dir.empty()) {
        HistoryRun history(store, host, ClassifierMarkersWithTimes(), true);
        StartRunOverImportedData(store, host,
                                 options.Dir.back() == '/' ? options.Dir : options.Dir + "/");
        DroppedRecords dropped;
        const bool completed = ForEachLogLine(
            store, host, kZakmOpenFailure, ClassifierMarkers(),
            [&](std::string_view line) { ParseLogLine(store, host, line, dropped); });
        written = history.Finish(completed) && !options.HistoryPath.empty();
        ReportDroppedRecords(host, dropped);
        built.HistoryFailed = store.HistoryFailed;
    }
    bool loaded = false;
    if (!options.HistoryPath.empty() && FileExists(options.HistoryPath)) {
        std::string error;
        auto history = History::Open(options.HistoryPath, History::Mode::ReadOnly, &error);
        if (history && history->Load(built.Evidence, &error)) {
            loaded = true;
        } else if (!built.HistoryFailed) {
            // Reported once: a run that could not write it has said so.
            host.ShowMessage(error, kHistoryCaption, Buttons::Ok);
            built.HistoryFailed = true;
        }
    }
    if ((!loaded || !written) && store.LastRunEvidence != nullptr) {
        store.LastRunEvidence->AddTo(built.Evidence);
    }
    AddEvidenceToTables(store, built.Evidence);
    built.Found = Identities::Build(store, options.MaxNameSpread);
    return built;
}

} // namespace

int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const std::optional<Built> built = BuildIdentities(options, host);
    if (!built) {
        return 1;
    }
    const Identities& identities = built->Found;
    // Names are Windows-1252 bytes; a query typed in a UTF-8 terminal is converted to
    // them when it can be.
    const std::string query = Utf8ToCp1252(options.Query).value_or(options.Query);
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
    return result.Identities.empty() || built->HistoryFailed ? 1 : 0;
}

int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const std::optional<Built> built = BuildIdentities(options, host);
    if (!built) {
        return 1;
    }
    const Identities& identities = built->Found;
    std::vector<int> all(static_cast<std::size_t>(identities.IdentityCount()));
    std::iota(all.begin(), all.end(), 0);
    const Outcome outcome = WriteOutputFile(host, options.Output, [&](OutputFile& file) {
        file.Write(IdentitiesCsv(identities, all, &built->Evidence));
    });
    if (outcome != Outcome::Written) {
        return 1;
    }
    std::fprintf(out, "identities: %d identities of %d addresses; written to %s\n",
                 identities.IdentityCount(), identities.AddressCount(), options.Output.c_str());
    return built->HistoryFailed ? 1 : 0;
}

} // namespace tovra::cli
