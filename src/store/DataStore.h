// Everything the commands gather: the log directory and its file list, and the cheater,
// player and report tables with their counts.
// The window (or the command line, or a test) owns one store and hands it to
// every command.
#pragma once

#include "platform/Host.h"
#include "store/Capacities.h"
#include "store/ExtraFindings.h"
#include "store/PlayerTables.h"
#include "store/ReportTables.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra {

class RunEvidence;

struct DataStore {
    // The window's current log directory, which it shows and passes to every command that
    // reads the logs (the commands take it as an argument); once set it ends with "/".
    std::string LogDirectory;
    // Full paths of the ".log" files of the directory last listed by CountLogFiles.
    std::vector<std::string> LogFiles;
    int LogFileCount() const { return static_cast<int>(LogFiles.size()); }
    // Of the last run over LogFiles: the logs read to their end, and the player list
    // files (the program's own output, not server logs) passed over.
    int LogFilesRead = 0;
    int PlayerListsPassedOver = 0;

    // Players: the imported records at positions 0 to PlayerCount() - 1, the records a
    // parse run added behind them. Players.size() == PlayerCount() + NewPlayerCount().
    PlayerTable Players;
    int PlayerCount() const { return Players.ImportedCount(); }
    int NewPlayerCount() const { return Players.AddedCount(); }

    CheaterTable Cheaters;
    int CheaterCount() const { return static_cast<int>(Cheaters.size()); }
    // The record the detection block lines write into: the one past the last counted
    // cheater. It exists only while the table has room.
    CheaterRecord PendingCheater;
    // The fields (name, address, method; one bit each, set by the classifier) that
    // detection block lines wrote into PendingCheater since the last block end or
    // counted cheater.
    unsigned PendingBlockFields = 0;

    ImportedCheaterTable ImportedCheaters;
    int ImportedCheaterCount() const { return static_cast<int>(ImportedCheaters.size()); }

    // The findings the two cheater tables had no room for: never written to the player
    // list, but part of every answer about players. Emptied with their table.
    ExtraFindingTable ExtraCheaters;
    ExtraFindingTable ExtraImportedCheaters;

    PackageTable PackageEntries;
    int PackageEntryCount() const { return static_cast<int>(PackageEntries.size()); }
    DetailTextTable ActorEntries;
    int ActorEntryCount() const { return static_cast<int>(ActorEntries.size()); }
    KeybindTable KeybindEntries;
    int KeybindEntryCount() const { return static_cast<int>(KeybindEntries.size()); }

    // What the report run could not store, for its closing message.
    DroppedFindings ReportDropped;

    // The history file the parse run writes its evidence to (the front end sets it:
    // the default path, --history FILE, TOVRA_HISTORY); empty for none.
    std::string HistoryPath;
    // Set by a run whose history could not be opened or written (the message was
    // shown); the command line then exits with status 1.
    bool HistoryFailed = false;
    // Gather the parse run's evidence also without a history (the answers show it).
    bool GatherEvidence = false;
    // Where the line handlers record evidence while a run gathers it; null otherwise.
    RunEvidence* Evidence = nullptr;
    // The evidence the last parse run gathered (kept also without a history), for the
    // answers and the window. Its only owner may take it apart (RunEvidence::MoveTo).
    std::shared_ptr<RunEvidence> LastRunEvidence;
    // Set by the command line: the parse run's history write goes on while the output
    // is written, until WaitForHistory is called (it says when the write failed). Others
    // have the run wait for it before it ends.
    bool HistoryInBackground = false;
    std::function<void()> WaitForHistory;
};

// Sets NewPlayerCount and CheaterCount to 0, as the parse run and the offensive player
// list do when they start: the records a parse run added behind the imported players
// and the counted cheaters are dropped, the imported data stays.
void ResetParseRunCounts(DataStore& store);

} // namespace tovra
