// Every command in one table: its menu item (menu, caption, the item's object name), its
// `tovra` name and help, the options it takes, the file that holds it and the function
// that runs it. The window builds its menus from it, the command line its parser and
// help, and a test holds README.md's table to it.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// What a command reads besides the imported player lists.
enum class CommandInput {
    LogDirectory,         // the log directory (the window's current one, --dir)
    ServerLog,            // one server log (the window asks for it, --log)
    None,                 // nothing: the tables as they are
    OptionalLogDirectory, // the log directory when one is given (who, identities)
};

// How the front ends run a command.
enum class CommandKind {
    Steps,      // FirstStep, then the front end writes its output, if any
    Import,     // the window's import (the command line's --import FILE)
    ClearAll,   // the window's "Clear All Data"
    Who,        // the command line's look-up in the identities
    Identities, // the command line's CSV of the identities
    History,    // the command line's numbers and housekeeping of the history
    Bans,       // the command line's ban list (the results window's Ban... and Export)
    Watch,      // following the log directory: the window's checkable item, `tovra watch`
};

using FirstStepFunction = FirstStep (*)(DataStore& store, Reporter& reporter,
                                        const std::string& input);

// A row of the table. The rows name their fields (designated initialisers); a field a
// row leaves out keeps the value given here.
struct CommandEntry {
    std::string_view Menu = {};       // "Player List"; empty for a command without a menu item
    int MenuPosition = 0;             // the item's place in its menu, from 0
    std::string_view Item = {};       // "Parse Log Files"
    std::string_view Caption = {};    // the item's caption with its accelerator, "&Parse Log Files"
    std::string_view ObjectName = {}; // the menu item's object name, "ParseZAKMLogs1"
    std::string_view CliName = {};    // "parse"; empty when the command line has no command
    std::string_view CliOption = {};  // the option that stands for it instead, "--import FILE"
    std::string_view Source = {};     // the file that holds it, "src/commands/ParseLogFiles.cpp"
    CommandKind Kind = CommandKind::Steps;
    CommandInput Input = CommandInput::None;
    bool Imports = false;       // the command line takes --import FILE (repeatable)
    bool Output = false;        // the command writes a file (--output FILE)
    std::string_view What = {}; // what the command line's summary counts
    // Steps: the first step; input is the log directory (ending in "/"), the server
    // log, or nothing.
    FirstStepFunction Run = nullptr;
    // The command line's help of a command without a menu item of its own: a first
    // line, then the description.
    std::string_view Summary = {};
    std::string_view Description = {};
};

// The commands in the order of the README's table and the command line's help.
const std::vector<CommandEntry>& CommandTable();

// "Player List > Parse Log Files"; "(none)" for a command without a menu item.
std::string MenuPath(const CommandEntry& entry);

// README.md's table from menu item and `tovra` command to the files that hold them: one
// row per menu item (the commands of one item share it) and per command without one.
std::string CommandTableMarkdown();

} // namespace tovra
