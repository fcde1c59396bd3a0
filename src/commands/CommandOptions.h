// Every option of the command line, declared once: its name, what its value stands for,
// its help, whether it may be given more than once, and which commands take it. The
// parser, `tovra --help`, `tovra COMMAND --help` and the man page are made from it.
#pragma once

#include "commands/CommandTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The options, in the order a command's synopsis and help list them.
enum class Option {
    Dir,
    Log,
    Import,
    MaxNameSpread,
    MaxIdentity,
    History,
    Stats,
    ForgetBefore,
    NoHistory,
    Json,
    Linked,
    Max,
    First,
    Output,
    Ini,
    Query, // who's argument
    Help,
    Version,
};
inline constexpr int kOptionCount = static_cast<int>(Option::Version) + 1;

// How an option stands in a command's synopsis.
enum class InSynopsis {
    Required,   // --dir DIR
    Optional,   // [--max N]
    Repeatable, // [--import FILE]...
    Hidden,     // not shown (--no-history goes with --history)
};

struct DeclaredOption {
    Option Id;
    std::string_view Name;  // "--dir"; "QUERY" for an argument
    std::string_view Value; // what its value stands for, "DIR"; empty for a flag
    // The help: its first line, and each further line indented to the help's column.
    std::string_view Help;
    bool Repeatable;     // each one given is kept, in order; otherwise once at most
    InSynopsis Synopsis; // how a command's synopsis shows it
    int PlaceInHelp;     // its place in the list of `tovra --help`, from 0
    // The commands that take it (their help and synopsis list it).
    bool (*TakenBy)(const CommandEntry& command);
};

// Every option, in the order of Option.
const std::vector<DeclaredOption>& OptionTable();
const DeclaredOption& Declared(Option option);

// The commands that read (and, reading logs, write) the history.
bool UsesHistory(const CommandEntry& command);

// The options command takes, in the order of its synopsis and help (no --help).
std::vector<Option> OptionsOf(const CommandEntry& command);

// What the command line takes for command: its options and, on the commands that read
// logs without keeping a history, the history's options as well, so that a script can
// give them to every command that reads logs (those commands leave the history alone).
std::vector<Option> AcceptedOptions(const CommandEntry& command);

// "--dir DIR [--import FILE]... --output FILE"
std::string Synopsis(const CommandEntry& command);

// The first line of a command's help: the menu item it stands for, or its summary.
std::string Headline(const CommandEntry& command);

// The commands the command line's parser reads (all but the watch, which ends its
// options with a program's command line), in the order of the command table.
std::vector<const CommandEntry*> ParsedCommands();

} // namespace tovra
