#include "commands/CommandTable.h"

#include "commands/Commands.h"

namespace tovra {

namespace {

FirstStep SaveImportedStep(DataStore& store, Reporter& reporter, const std::string&) {
    return SaveImportedPlayerListDataFirstStep(store, reporter);
}

FirstStep OpenConnectionsStep(DataStore&, Reporter& reporter, const std::string& serverLog) {
    return CountOpenConnections(reporter, serverLog);
}

FirstStep OffensivePlayerListStep(DataStore& store, Reporter& reporter,
                                  const std::string& logDirectory) {
    return {CreateOffensivePlayerList(store, reporter, logDirectory).outcome, std::nullopt};
}

using enum CommandKind;
using enum CommandInput;

} // namespace

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> table = {
        {"Player List", 0, "Import Player List File", "&Import Player List File",
         "ImportPlayerListFile1", "", "--import FILE", "src/commands/ImportPlayerListFile.cpp",
         Import, None, false, false, "", nullptr},
        {"Player List", 2, "Parse Log Files", "&Parse Log Files", "ParseZAKMLogs1", "parse", "",
         "src/commands/ParseLogFiles.cpp", Steps, LogDirectory, true, true, "players",
         ParseLogFilesFirstStep},
        {"Player List", 1, "Save Imported Player List Data", "&Save Imported Player List Data",
         "SaveImportedData1", "save-imported", "", "src/commands/SaveImportedPlayerListData.cpp",
         Steps, None, true, true, "players", SaveImportedStep},
        {"Cratewise", 0, "Get Players with Unknown Packages", "Get Players with &Unknown Packages",
         "AllPackages1", "unknown-packages", "", "src/commands/GetPlayersWithUnknownPackages.cpp",
         Steps, LogDirectory, false, true, "packages", GetPlayersWithUnknownPackagesFirstStep},
        {"Cratewise", 1, "Get Corrupt Packages", "Get &Corrupt Packages", "GetCorruptPackages1",
         "corrupt-packages", "", "src/commands/GetCorruptPackages.cpp", Steps, LogDirectory, false,
         true, "packages", GetCorruptPackagesFirstStep},
        {"Cratewise", 2, "Get Known Cheat Packages", "Get &Known Cheat Packages",
         "GetCheatPackages1", "cheat-packages", "", "src/commands/GetKnownCheatPackages.cpp", Steps,
         LogDirectory, false, true, "packages", GetKnownCheatPackagesFirstStep},
        {"Cratewise", 3, "Get All Keybind Info", "Get All Key&bind Info", "GetAllKeybindInfo1",
         "keybinds", "", "src/commands/GetAllKeybindInfo.cpp", Steps, LogDirectory, false, true,
         "addresses", GetAllKeybindInfoFirstStep},
        {"Cratewise", 4, "Get Cheat Keybind Info", "Get Cheat Keybind &Info",
         "GetCheatKeybindInfo1", "cheat-keybinds", "", "src/commands/GetCheatKeybindInfo.cpp",
         Steps, LogDirectory, false, true, "addresses", GetCheatKeybindInfoFirstStep},
        {"Cratewise", 5, "Get Console Timeouts", "Get Console &Timeouts", "GetConsoleTimeouts1",
         "console-timeouts", "", "src/commands/GetConsoleTimeouts.cpp", Steps, LogDirectory, false,
         true, "detail texts", GetConsoleTimeoutsFirstStep},
        {"Cratewise", 6, "All Cheats", "&All Cheats", "AllCheats1", "all-cheats", "",
         "src/commands/AllCheats.cpp", Steps, LogDirectory, false, true, "detail texts",
         AllCheatsFirstStep},
        {"Misc", 1, "Get Open Connections", "Get &Open Connections", "GetOpenConnections1",
         "open-connections", "", "src/commands/GetOpenConnections.cpp", Steps, ServerLog, false,
         true, "addresses", OpenConnectionsStep},
        {"CTFStats", 0, "Create Offensive Player List", "Create &Offensive Player List",
         "CreateOffensivePlayerList1", "ctf-offensive", "",
         "src/commands/CreateOffensivePlayerList.cpp", Steps, LogDirectory, false, false, "",
         OffensivePlayerListStep},
        {"Misc", 0, "Clear All Data", "&Clear All Data", "ClearAllData1", "", "",
         "src/commands/ClearAllData.cpp", ClearAll, None, false, false, "", nullptr},
        {"View", 0, "Players and Cheaters", "&Players and Cheaters", "PlayersAndCheaters1", "who",
         "", "src/identities/Identities.cpp", Who, OptionalLogDirectory, true, false, "", nullptr,
         "who used which names and addresses; prints every identity",
         "Prints every identity that holds a matching address or name: its addresses with\n"
         "their names, its cheater findings and the names that link it. Writes no file.\n"},
        {"View", 0, "Players and Cheaters", "&Players and Cheaters", "PlayersAndCheaters1",
         "identities", "", "src/identities/Identities.cpp", Identities, OptionalLogDirectory, true,
         true, "", nullptr, "every identity as CSV, one row per address",
         "Writes every identity as CSV (UTF-8), one row per address: the identity's number,\n"
         "the address, its names, its findings and its first and last sighting.\n"},
        {"View", 1, "Watch Log Directory", "&Watch Log Directory", "WatchLogDirectory1", "watch",
         "", "src/watch/WatchSession.cpp", Watch, LogDirectory, true, false, "", nullptr,
         "follows the logs and prints an alert when a flagged player connects"},
        {"", 0, "", "", "", "history", "", "src/history/History.cpp", History, None, false, false,
         "", nullptr, "the history of sightings and findings: its numbers, forgetting",
         "Prints the numbers of the history (log files, addresses, names, findings, the\n"
         "earliest and latest evidence) or drops the evidence last seen before a day.\n"},
        {"", 0, "", "", "", "bans", "", "src/bans/IniBans.cpp", Bans, OptionalLogDirectory, true,
         false, "", nullptr, "the flagged addresses denied in the server's own ban list",
         "Adds an IPPolicies[N]=DENY,address entry to the [Engine.GameInfo] section of the\n"
         "server's ini (--ini) for every address with a cheater finding that no entry\n"
         "denies yet, never for one an ACCEPT entry of the admin's lets in and never past\n"
         "--max entries; numbers the list 0, 1, 2, ... without a gap and keeps every other\n"
         "byte. The old ini is kept as FILE.bak; nothing is written when nothing changes.\n"
         "--output writes just the entries, numbered from --first, to paste by hand.\n"
         "Stop the server first: it reads the list only when it starts and writes its\n"
         "own copy back whenever it saves its configuration.\n"},
    };
    return table;
}

std::string MenuPath(const CommandEntry& entry) {
    if (entry.Menu.empty()) {
        return "(none)";
    }
    return std::string(entry.Menu) + " > " + std::string(entry.Item);
}

} // namespace tovra
