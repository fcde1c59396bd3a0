// Everything the commands gather: the log directory and its file list, and the cheater,
// player and report tables with their counts.
// The window (or the command line, or a test) owns one store and hands it to
// every command.
#pragma once

#include "platform/Host.h"
#include "store/Capacities.h"
#include "store/PlayerTables.h"
#include "store/ReportTables.h"

#include <string>
#include <vector>

namespace tovra {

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

    PackageTable PackageEntries;
    int PackageEntryCount() const { return static_cast<int>(PackageEntries.size()); }
    DetailTextTable ActorEntries;
    int ActorEntryCount() const { return static_cast<int>(ActorEntries.size()); }
    KeybindTable KeybindEntries;
    int KeybindEntryCount() const { return static_cast<int>(KeybindEntries.size()); }

    // What the report run could not store, for its closing message.
    DroppedFindings ReportDropped;
};

// Sets NewPlayerCount and CheaterCount to 0, as the parse run and the offensive player
// list do when they start: the records a parse run added behind the imported players
// and the counted cheaters are dropped, the imported data stays.
void ResetParseRunCounts(DataStore& store);

} // namespace tovra
