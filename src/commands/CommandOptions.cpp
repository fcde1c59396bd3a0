/*
 * Declares every command-line option once, in a table indexed by Option. Each entry has a
 * predicate that says which commands take that option. OptionsOf filters the table through those
 * predicates, AcceptedOptions widens the result with the history options, and Synopsis formats it.
 * ParsedCommands chooses which commands the shared parser handles. All predicates stay private to
 * this file except UsesHistory.
 */
#include "commands/CommandOptions.h"

namespace tovra {

namespace {

using enum CommandKind;
using enum InSynopsis;

// A command whose log directory is optional still takes --dir; Synopsis brackets it for such a
// command.
bool ReadsLogDirectory(const CommandEntry& command) {
    return command.Input == CommandInput::LogDirectory ||
           command.Input == CommandInput::OptionalLogDirectory;
}

bool ReadsServerLog(const CommandEntry& command) {
    return command.Input == CommandInput::ServerLog;
}

bool TakesImports(const CommandEntry& command) {
    return command.Imports;
}

bool BuildsIdentities(const CommandEntry& command) {
    return command.Kind == Who || command.Kind == Identities || command.Kind == Bans;
}

bool IsHistory(const CommandEntry& command) {
    return command.Kind == History;
}

// The history command takes --history but not --no-history; every other command that uses the
// history takes both.
bool WritesHistoryBesides(const CommandEntry& command) {
    return UsesHistory(command) && command.Kind != History;
}

bool IsWho(const CommandEntry& command) {
    return command.Kind == Who;
}

bool IsBans(const CommandEntry& command) {
    return command.Kind == Bans;
}

// Bans takes --output whatever its entry says, and its synopsis pairs that option with --ini.
bool WritesOutput(const CommandEntry& command) {
    return command.Output || command.Kind == Bans;
}

// Because no command takes --help or --version, they never appear in any command's option list or
// synopsis.
bool NoCommand(const CommandEntry&) {
    return false;
}

} // namespace

// "parse" is the only Steps command that uses the history; every command of any other kind does.
bool UsesHistory(const CommandEntry& command) {
    return command.CliName == "parse" || command.Kind != Steps;
}

const std::vector<DeclaredOption>& OptionTable() {
    // Entries must stay in the order of Option, because Declared indexes this vector by the enum
    // value: Option::Query (15) is the sixteenth entry. PlaceInHelp gives the separate order of
    // `tovra --help`. Continuation lines of a help text are indented to the help column.
    static const std::vector<DeclaredOption> table = {
        {Option::Dir, "--dir", "DIR", "the log directory whose .log files are read", false,
         Required, 0, ReadsLogDirectory},
        {Option::Log, "--log", "FILE", "the server log file to analyse", false, Required, 1,
         ReadsServerLog},
        {Option::Import, "--import", "FILE",
         "a player list file to import first; repeat for several,\n"
         "                  imported in the order given",
         true, Repeatable, 2, TakesImports},
        {Option::MaxNameSpread, "--max-name-spread", "N",
         "a name seen from more than N addresses (default 10)\n"
         "                  links none of them",
         false, Optional, 4, BuildsIdentities},
        {Option::MaxIdentity, "--max-identity", "N",
         "no identity grows past N addresses (default 50): names\n"
         "                  link rarest first, and one that would make an\n"
         "                  identity larger links nothing (\"too widespread\n"
         "                  to link here\")",
         false, Optional, 5, BuildsIdentities},
        {Option::History, "--history", "FILE",
         "the history file (default $TOVRA_HISTORY, else\n"
         "                  $XDG_DATA_HOME/tovra/history.sqlite3)",
         false, Optional, 6, UsesHistory},
        {Option::Stats, "--stats", "", "print the numbers of the history", false, Optional, 9,
         IsHistory},
        {Option::ForgetBefore, "--forget-before", "DAY",
         "drop the evidence last seen before DAY (YYYY-MM-DD)", false, Optional, 10, IsHistory},
        {Option::NoHistory, "--no-history", "", "neither read nor write a history", false, Hidden,
         7, WritesHistoryBesides},
        {Option::Json, "--json", "", "print one JSON document", false, Optional, 8, IsWho},
        {Option::Linked, "--linked", "", "bans: every address of an identity with a finding", false,
         Optional, 12, IsBans},
        {Option::Max, "--max", "N",
         "bans: at most N entries in the list (1 to 256,\n"
         "                  default 50)",
         false, Optional, 13, IsBans},
        {Option::First, "--first", "N", "bans --output: the index of the first entry (default 1)",
         false, Optional, 14, IsBans},
        {Option::Output, "--output", "FILE",
         "the file to write; \".pkg\" (reports) or \".log\" (player\n"
         "                  list, storage file) is appended as the window would",
         false, Required, 3, WritesOutput},
        {Option::Ini, "--ini", "FILE",
         "bans: the server's ini to edit in place (FILE.bak keeps\n"
         "                  the old one)",
         false, Required, 15, IsBans},
        {Option::Query, "QUERY", "",
         "an address (10.0.0.7), an address prefix ending in \".\"\n"
         "                  (10.0.), or a name pattern: any part of a name, ASCII\n"
         "                  letters in either case, * any run, ? one character.\n"
         "                  It may start with \"-\" (-=Clan=-); one that starts\n"
         "                  with \"--\" goes after \"--\" (who -- --Bob--)",
         false, Required, 11, IsWho},
        {Option::Help, "--help", "", "this text", false, Hidden, 16, NoCommand},
        {Option::Version, "--version", "", "the program's name and version", false, Hidden, 17,
         NoCommand},
    };
    return table;
}

// There is no range check; it relies on the table holding one entry per Option value.
const DeclaredOption& Declared(Option option) {
    return OptionTable()[static_cast<std::size_t>(option)];
}

std::vector<Option> OptionsOf(const CommandEntry& command) {
    std::vector<Option> options;
    for (const DeclaredOption& declared : OptionTable()) {
        if (declared.TakenBy(command)) {
            options.push_back(declared.Id);
        }
    }
    return options;
}

std::vector<Option> AcceptedOptions(const CommandEntry& command) {
    std::vector<Option> options = OptionsOf(command);
    // Steps commands other than parse that read a log directory or a server log also accept both
    // history options. Because Synopsis uses OptionsOf, those extra options do not show. An
    // optional log directory does not qualify.
    if (!UsesHistory(command) &&
        (command.Input == CommandInput::LogDirectory || command.Input == CommandInput::ServerLog)) {
        options.push_back(Option::History);
        options.push_back(Option::NoHistory);
    }
    return options;
}

std::string Synopsis(const CommandEntry& command) {
    std::string synopsis;
    for (const Option option : OptionsOf(command)) {
        const DeclaredOption& declared = Declared(option);
        std::string text = std::string(declared.Name);
        if (!declared.Value.empty()) {
            text += ' ';
            text += declared.Value;
        }
        InSynopsis form = declared.Synopsis;
        // --dir is declared Required, but for a command whose log directory is optional it is
        // shown in brackets.
        if (option == Option::Dir && command.Input == CommandInput::OptionalLogDirectory) {
            form = Optional;
        }
        if (form == Hidden) {
            continue;
        }
        // The order of the tests matters: --history outside the history command always becomes
        // "[--history FILE | --no-history]". For bans, --output directly precedes --ini in table
        // order, which yields "(--output FILE | --ini FILE)".
        if (option == Option::History && command.Kind != History) {
            text = "[" + text + " | --no-history]"; // one or the other
        } else if (command.Kind == Bans && option == Option::Output) {
            text = "(" + text; // --output or --ini
        } else if (command.Kind == Bans && option == Option::Ini) {
            text = "| " + text + ")";
        } else if (form == Repeatable) {
            text = "[" + text + "]...";
        } else if (form == Optional) {
            text = "[" + text + "]";
        } else if (option == Option::Output && command.Kind == Identities) {
            text += ".csv";
        }
        synopsis += (synopsis.empty() ? "" : " ") + text;
    }
    return synopsis;
}

std::string Headline(const CommandEntry& command) {
    // A Steps command's headline is its menu path; any other command uses its summary.
    return command.Kind == Steps ? MenuPath(command) : std::string(command.Summary);
}

std::vector<const CommandEntry*> ParsedCommands() {
    std::vector<const CommandEntry*> commands;
    for (const CommandEntry& entry : CommandTable()) {
        // Entries without a command-line name are skipped, and so is the watch.
        if (!entry.CliName.empty() && entry.Kind != Watch) {
            commands.push_back(&entry);
        }
    }
    return commands;
}

} // namespace tovra
