/*
 * Holds the list of every command, one CommandEntry per row, and derives the menu paths and the
 * Markdown table of menu items, commands and source files from it. Three small adapters give the
 * FirstStepFunction shape that a row's Run needs to commands whose own functions take other
 * arguments or return a CommandResult. CommandTableMarkdown walks the rows in order and merges
 * adjacent rows that have the same menu path into one table row. Rows of one menu item must
 * therefore stand next to each other to share a row.
 */
#include "commands/CommandTable.h"

#include "commands/Commands.h"

namespace tovra {

namespace {

// Fits the saving of imported data to FirstStepFunction by ignoring the input string, which that
// function does not take.
FirstStep SaveImportedStep(DataStore& store, Reporter& reporter, const std::string&) {
    return SaveImportedPlayerListDataFirstStep(store, reporter);
}

// The input string is the server log, since the row's Input is ServerLog. The store is not used.
FirstStep OpenConnectionsStep(DataStore&, Reporter& reporter, const std::string& serverLog) {
    return CountOpenConnections(reporter, serverLog);
}

// CreateOffensivePlayerList already runs its whole pass and its first step carries no output step.
// Its outcome is therefore wrapped in a FirstStep without output, and the front end has nothing to
// write.
FirstStep OffensivePlayerListStep(DataStore& store, Reporter& reporter,
                                  const std::string& logDirectory) {
    return {CreateOffensivePlayerList(store, reporter, logDirectory).outcome, std::nullopt};
}

using enum CommandKind;
using enum CommandInput;

} // namespace

// The function-local static is built on the first call, and the same vector is returned after
// that, so callers may keep the reference.
const std::vector<CommandEntry>& CommandTable() {
    // Rows that leave out Kind are Steps rows and set Run; the Import, ClearAll, Who, Identities,
    // Watch, History and Bans rows have no Run. MenuPosition orders items within a menu and need
    // not follow row order: Parse Log Files (2) stands before Save Imported Player List Data (1).
    // The who and identities rows share a menu path and stand together, so the Markdown table
    // merges them.
    static const std::vector<CommandEntry> table = {
        {.Menu = "Player List",
         .MenuPosition = 0,
         .Item = "Import Player List File",
         .Caption = "&Import Player List File",
         .ObjectName = "ImportPlayerListFile1",
         .CliOption = "--import FILE",
         .Source = "src/commands/ImportPlayerListFile.cpp",
         .Kind = Import},
        {.Menu = "Player List",
         .MenuPosition = 2,
         .Item = "Parse Log Files",
         .Caption = "&Parse Log Files",
         .ObjectName = "ParseZAKMLogs1",
         .CliName = "parse",
         .Source = "src/commands/ParseLogFiles.cpp",
         .Input = LogDirectory,
         .Imports = true,
         .Output = true,
         .What = "players",
         .Run = ParseLogFilesFirstStep},
        {.Menu = "Player List",
         .MenuPosition = 1,
         .Item = "Save Imported Player List Data",
         .Caption = "&Save Imported Player List Data",
         .ObjectName = "SaveImportedData1",
         .CliName = "save-imported",
         .Source = "src/commands/SaveImportedPlayerListData.cpp",
         .Imports = true,
         .Output = true,
         .What = "players",
         .Run = SaveImportedStep},
        {.Menu = "Cratewise",
         .MenuPosition = 0,
         .Item = "Get Players with Unknown Packages",
         .Caption = "Get Players with &Unknown Packages",
         .ObjectName = "AllPackages1",
         .CliName = "unknown-packages",
         .Source = "src/commands/GetPlayersWithUnknownPackages.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "packages",
         .Run = GetPlayersWithUnknownPackagesFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 1,
         .Item = "Get Corrupt Packages",
         .Caption = "Get &Corrupt Packages",
         .ObjectName = "GetCorruptPackages1",
         .CliName = "corrupt-packages",
         .Source = "src/commands/GetCorruptPackages.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "packages",
         .Run = GetCorruptPackagesFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 2,
         .Item = "Get Known Cheat Packages",
         .Caption = "Get &Known Cheat Packages",
         .ObjectName = "GetCheatPackages1",
         .CliName = "cheat-packages",
         .Source = "src/commands/GetKnownCheatPackages.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "packages",
         .Run = GetKnownCheatPackagesFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 3,
         .Item = "Get All Keybind Info",
         .Caption = "Get All Key&bind Info",
         .ObjectName = "GetAllKeybindInfo1",
         .CliName = "keybinds",
         .Source = "src/commands/GetAllKeybindInfo.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "addresses",
         .Run = GetAllKeybindInfoFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 4,
         .Item = "Get Cheat Keybind Info",
         .Caption = "Get Cheat Keybind &Info",
         .ObjectName = "GetCheatKeybindInfo1",
         .CliName = "cheat-keybinds",
         .Source = "src/commands/GetCheatKeybindInfo.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "addresses",
         .Run = GetCheatKeybindInfoFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 5,
         .Item = "Get Console Timeouts",
         .Caption = "Get Console &Timeouts",
         .ObjectName = "GetConsoleTimeouts1",
         .CliName = "console-timeouts",
         .Source = "src/commands/GetConsoleTimeouts.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "detail texts",
         .Run = GetConsoleTimeoutsFirstStep},
        {.Menu = "Cratewise",
         .MenuPosition = 6,
         .Item = "All Cheats",
         .Caption = "&All Cheats",
         .ObjectName = "AllCheats1",
         .CliName = "all-cheats",
         .Source = "src/commands/AllCheats.cpp",
         .Input = LogDirectory,
         .Output = true,
         .What = "detail texts",
         .Run = AllCheatsFirstStep},
        {.Menu = "Misc",
         .MenuPosition = 1,
         .Item = "Get Open Connections",
         .Caption = "Get &Open Connections",
         .ObjectName = "GetOpenConnections1",
         .CliName = "open-connections",
         .Source = "src/commands/GetOpenConnections.cpp",
         .Input = ServerLog,
         .Output = true,
         .What = "addresses",
         .Run = OpenConnectionsStep},
        {.Menu = "CTFStats",
         .MenuPosition = 0,
         .Item = "Create Offensive Player List",
         .Caption = "Create &Offensive Player List",
         .ObjectName = "CreateOffensivePlayerList1",
         .CliName = "ctf-offensive",
         .Source = "src/commands/CreateOffensivePlayerList.cpp",
         .Input = LogDirectory,
         .Run = OffensivePlayerListStep},
        {.Menu = "Misc",
         .MenuPosition = 0,
         .Item = "Clear All Data",
         .Caption = "&Clear All Data",
         .ObjectName = "ClearAllData1",
         .Source = "src/commands/ClearAllData.cpp",
         .Kind = ClearAll},
        {.Menu = "View",
         .MenuPosition = 0,
         .Item = "Players and Cheaters",
         .Caption = "&Players and Cheaters",
         .ObjectName = "PlayersAndCheaters1",
         .CliName = "who",
         .Source = "src/commands/WhoCommand.cpp",
         .Kind = Who,
         .Input = OptionalLogDirectory,
         .Imports = true,
         .Summary = "who used which names and addresses; prints every identity",
         .Description =
             "Prints every identity that holds a matching address or name: its addresses with\n"
             "their names, its cheater findings and the names that link it. Writes no file.\n"},
        {.Menu = "View",
         .MenuPosition = 0,
         .Item = "Players and Cheaters",
         .Caption = "&Players and Cheaters",
         .ObjectName = "PlayersAndCheaters1",
         .CliName = "identities",
         .Source = "src/commands/IdentitiesCommand.cpp",
         .Kind = Identities,
         .Input = OptionalLogDirectory,
         .Imports = true,
         .Output = true,
         .Summary = "every identity as CSV, one row per address",
         .Description =
             "Writes every identity as CSV (UTF-8), one row per address: the identity's number,\n"
             "the address, its names, its findings and its first and last sighting.\n"},
        {.Menu = "View",
         .MenuPosition = 1,
         .Item = "Watch Log Directory",
         .Caption = "&Watch Log Directory",
         .ObjectName = "WatchLogDirectory1",
         .CliName = "watch",
         .Source = "src/commands/WatchCommand.cpp",
         .Kind = Watch,
         .Input = LogDirectory,
         .Imports = true,
         .Summary = "follows the logs and prints an alert when a flagged player connects"},
        {.CliName = "history",
         .Source = "src/commands/HistoryCommand.cpp",
         .Kind = History,
         .Summary = "the history of sightings and findings: its numbers, forgetting",
         .Description =
             "Prints the numbers of the history (log files, addresses, names, findings, the\n"
             "earliest and latest evidence) or drops the evidence last seen before a day.\n"},
        {.CliName = "bans",
         .Source = "src/commands/BansCommand.cpp",
         .Kind = Bans,
         .Input = OptionalLogDirectory,
         .Imports = true,
         .Summary = "the flagged addresses denied in the server's own ban list",
         .Description =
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
    // Every row without a menu (history, bans, and any later one) gets this same text, which is
    // why the Markdown loop refuses to merge on it.
    if (entry.Menu.empty()) {
        return "(none)";
    }
    return std::string(entry.Menu) + " > " + std::string(entry.Item);
}

// Each run of adjacent rows with one menu path becomes one Markdown row: its commands in backticks
// joined by ", ", and its source files likewise.
std::string CommandTableMarkdown() {
    // The header row and the separator row of a three-column Markdown table.
    std::string table = "| menu item | `tovra` command | file |\n| --- | --- | --- |\n";
    const std::vector<CommandEntry>& entries = CommandTable();
    // i jumps to end at the bottom of the loop, the first row of the next group, so each row lands
    // in exactly one group.
    for (std::size_t i = 0; i < entries.size();) {
        // The commands of one menu item share its row.
        std::size_t end = i + 1;
        // The empty-menu test keeps history and bans apart: both give "(none)" and would otherwise
        // compare equal and share a row. Example: at the who row (the 14th), end moves past
        // identities and stops at watch, whose path View > Watch Log Directory differs.
        while (end < entries.size() && !entries[i].Menu.empty() &&
               MenuPath(entries[end]) == MenuPath(entries[i])) {
            ++end;
        }
        std::string commands;
        std::string files;
        for (std::size_t k = i; k < end; ++k) {
            const CommandEntry& entry = entries[k];
            // The command-line name, or else its option: the import row shows "--import FILE". The
            // Clear All Data row has neither and shows "(none)".
            const std::string_view name = !entry.CliName.empty() ? entry.CliName : entry.CliOption;
            commands += commands.empty() ? "" : ", ";
            if (name.empty()) {
                commands += "(none)";
            } else {
                commands += '`';
                commands.append(name);
                commands += '`';
            }
            // The file cell puts each Source in backticks with ", " between them; the first entry
            // opens with the backtick alone.
            files += files.empty() ? "`" : ", `";
            files.append(entry.Source);
            files += '`';
        }
        // The row is labelled with its first row's path. For who and identities the row reads "|
        // View > Players and Cheaters | `who`, `identities` | `src/commands/WhoCommand.cpp`,
        // `src/commands/IdentitiesCommand.cpp` |".
        table += "| " + MenuPath(entries[i]) + " | " + commands + " | " + files + " |\n";
        i = end;
    }
    return table;
}

} // namespace tovra
