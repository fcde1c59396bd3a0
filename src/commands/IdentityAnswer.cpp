#include "commands/IdentityAnswer.h"

#include "commands/ImportPlayerListFile.h"
#include "commands/ParseLogFiles.h"
#include "history/History.h"
#include "identities/IdentityEvidence.h"
#include "output/SaveFile.h"
#include "platform/FileServices.h"
#include "store/DataStore.h"
#include "text/Messages.h"

#include <memory>
#include <optional>

namespace tovra {

// The tables as "parse" leaves them before it writes its list: the player lists
// imported in order, then the first step of the parse run over the log directory
// (its evidence written to the history), then what the history holds besides.
// Nothing when a list fails to import or the directory cannot be listed (the message
// has been shown): identities without them would be wrong.
std::optional<BuiltIdentities> BuildIdentities(const IdentityOptions& options, Reporter& reporter,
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
        if (ImportPlayerListFile(store, reporter, file) < 0) {
            return std::nullopt;
        }
    }
    BuiltIdentities built;
    if (!options.Dir.empty()) {
        // The evidence of the run is shown also without a history.
        store.GatherEvidence = true;
        const FirstStep parsed = ParseLogFilesFirstStep(
            store, reporter, IsPathSeparator(options.Dir.back()) ? options.Dir : options.Dir + "/");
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
                reporter.ShowMessage(error, kHistoryCaption, Buttons::Ok);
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
    built.Found = AnswerFromTables(store, options.Rules);
    return built;
}

std::unique_ptr<BuiltIdentities> BuildOwnedIdentities(const IdentityOptions& options,
                                                      Reporter& reporter,
                                                      const HistoryQuestion* question,
                                                      bool addressSpansOnly) {
    std::optional<BuiltIdentities> built =
        BuildIdentities(options, reporter, question, addressSpansOnly);
    return built ? std::make_unique<BuiltIdentities>(std::move(*built)) : nullptr;
}

Identities AnswerFromTables(const DataStore& tables, const IdentityRules& rules) {
    return Identities::Build(tables, rules);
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

} // namespace tovra
