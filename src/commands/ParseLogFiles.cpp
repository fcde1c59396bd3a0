/*
 * Sends every marked line of every log file through the classifier, on top of the imported data,
 * and builds the player list file from the result. A history run takes in the evidence alongside
 * the loop. When the loop ends, the history is finished, dropped records are reported, and the
 * players are sorted and written. Then either this function waits for the history or the caller is
 * left to wait.
 */
#include "commands/ParseLogFiles.h"

#include "commands/CommandSkeleton.h"
#include "detect/ParseLogLine.h"
#include "history/HistoryRun.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListWriter.h"
#include "text/Messages.h"

#include <memory>

namespace tovra {

namespace {

// The classifier as the loop's line handler, preparing the lines ahead.
struct Classifier {
    DataStore& store;
    Reporter& reporter;
    DroppedRecords& dropped;
    void operator()(std::string_view line) {
        ParseLogLine(store, reporter, line, dropped, prepared);
    }
    PreparedLines prepared{};
    void Prepare(std::string_view line, const LineNote* note, int stage) {
        prepared.Prepare(store, line, note, stage);
    }
    void Note(std::string_view line, LineNote& note) const { PreparedLines::Note(line, note); }
};

} // namespace

FirstStep ParseLogFilesFirstStep(DataStore& store, Reporter& reporter,
                                 const std::string& logDirectory) {
    DroppedRecords dropped;
    // The history (store.HistoryPath) takes in the evidence of what this run reads.
    auto history = std::make_shared<HistoryRun>(store, reporter, store.GatherEvidence);
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::KeepImported, kCouldNotOpenZakmLog,
        ClassifierMarkers(), [] {}, Classifier{store, reporter, dropped},
        [&](bool completed) {
            // The history takes in the run while the player list is made.
            history->Finish(completed);
            ReportDroppedRecords(reporter, dropped);
            const std::vector<int> order =
                SortPlayers(store, reporter, store.PlayerCount(), store.NewPlayerCount());
            FirstStep first{Outcome::NoOutput,
                            PlayerListOutput(PlayerListContent(store, reporter, order))};
            // With the history in the background, the caller waits later through
            // store.WaitForHistory; otherwise the list is returned only once the history is done.
            if (store.HistoryInBackground) {
                store.WaitForHistory = [history] { history->Wait(); };
            } else {
                history->Wait();
            }
            return first;
        });
}

CommandResult ParseLogFiles(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, ParseLogFilesFirstStep(store, host, logDirectory));
}

} // namespace tovra
