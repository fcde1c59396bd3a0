#include "cli/Cli.h"

#include "cli/BansCommand.h"
#include "cli/CliHost.h"
#include "cli/FetchCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/ProcessEnd.h"
#include "cli/WatchCommand.h"
#include "cli/WhoCommand.h"
#include "commands/CommandTable.h"
#include "commands/Commands.h"
#include "connections/OpenConnections.h"
#include "history/History.h"
#include "platform/FileServices.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"
#include "store/DataStore.h"
#include "text/Text.h"

#include <CLI/CLI.hpp>
#include <TovraVersion.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovra::cli {

namespace {

enum class Input { Dir, Log, None, OptionalDir };

// What a command does once its options are read: a menu item's command, or a look-up
// in the identities.
enum class Action { MenuItem, Who, Identities, History, Bans };

// A command of the command table as the command line uses it.
struct Command {
    std::string_view name;
    std::string menuItem; // "Player List > Parse Log Files", or the first line of its help
    Input input;
    bool imports;          // takes --import FILE (repeatable)
    bool output;           // needs --output FILE
    std::string_view what; // what the summary counts
    // The command's first step; the --output file is its second. input is the log
    // directory (--dir, ending in "/") or the server log (--log), as the command takes.
    FirstStepFunction run;
    Action action = Action::MenuItem;
    // For the commands without a menu item: what they do (menuItem holds its first line).
    std::string_view description = {};
};

Input InputOf(CommandInput input) {
    switch (input) {
    case CommandInput::LogDirectory:
        return Input::Dir;
    case CommandInput::ServerLog:
        return Input::Log;
    case CommandInput::OptionalLogDirectory:
        return Input::OptionalDir;
    case CommandInput::None:
        break;
    }
    return Input::None;
}

// The commands of the command table that have a name on the command line, in its order.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = [] {
        std::vector<Command> list;
        for (const CommandEntry& entry : CommandTable()) {
            // The watch reads its own options (RunWatchCommand).
            if (entry.CliName.empty() || entry.Kind == CommandKind::Watch) {
                continue;
            }
            const Action action = entry.Kind == CommandKind::Who          ? Action::Who
                                  : entry.Kind == CommandKind::Identities ? Action::Identities
                                  : entry.Kind == CommandKind::History    ? Action::History
                                  : entry.Kind == CommandKind::Bans       ? Action::Bans
                                                                          : Action::MenuItem;
            list.push_back(
                {entry.CliName,
                 action == Action::MenuItem ? MenuPath(entry) : std::string(entry.Summary),
                 InputOf(entry.Input), entry.Imports, entry.Output, entry.What, entry.Run, action,
                 entry.Description});
        }
        return list;
    }();
    return commands;
}

// The options a command may take: the name, what its value stands for, and its help.
struct OptionHelp {
    std::string_view name;
    std::string_view value;
    std::string_view help;
};

constexpr OptionHelp kDirOption{"--dir", "DIR", "the log directory whose .log files are read"};
constexpr OptionHelp kLogOption{"--log", "FILE", "the server log file to analyse"};
constexpr OptionHelp kImportOption{"--import", "FILE",
                                   "a player list file to import first; repeat for several,\n"
                                   "                  imported in the order given"};
constexpr OptionHelp kOutputOption{
    "--output", "FILE",
    "the file to write; \".pkg\" (reports) or \".log\" (player\n"
    "                  list, storage file) is appended as the window would"};
constexpr OptionHelp kSpreadOption{"--max-name-spread", "N",
                                   "a name seen from more than N addresses (default 10)\n"
                                   "                  links none of them"};
constexpr OptionHelp kMaxIdentityOption{
    "--max-identity", "N",
    "no identity grows past N addresses (default 50): names\n"
    "                  link rarest first, and one that would make an\n"
    "                  identity larger links nothing (\"too widespread\n"
    "                  to link here\")"};
constexpr OptionHelp kQueryOption{
    "QUERY", "",
    "an address (10.0.0.7), an address prefix ending in \".\"\n"
    "                  (10.0.), or a name pattern: any part of a name, ASCII\n"
    "                  letters in either case, * any run, ? one character.\n"
    "                  It may start with \"-\" (-=Clan=-); one that starts\n"
    "                  with \"--\" goes after \"--\" (who -- --Bob--)"};
constexpr OptionHelp kHistoryOption{"--history", "FILE",
                                    "the history file (default $TOVRA_HISTORY, else\n"
                                    "                  $XDG_DATA_HOME/tovra/history.sqlite3)"};
constexpr OptionHelp kNoHistoryOption{"--no-history", "", "neither read nor write a history"};
constexpr OptionHelp kJsonOption{"--json", "", "print one JSON document"};
constexpr OptionHelp kStatsOption{"--stats", "", "print the numbers of the history"};
constexpr OptionHelp kForgetOption{"--forget-before", "DAY",
                                   "drop the evidence last seen before DAY (YYYY-MM-DD)"};
constexpr OptionHelp kLinkedOption{"--linked", "",
                                   "bans: every address of an identity with a finding"};
constexpr OptionHelp kMaxOption{"--max", "N",
                                "bans: at most N entries in the list (1 to 256,\n"
                                "                  default 50)"};
constexpr OptionHelp kFirstOption{"--first", "N",
                                  "bans --output: the index of the first entry (default 1)"};
constexpr OptionHelp kIniOption{"--ini", "FILE",
                                "bans: the server's ini to edit in place (FILE.bak keeps\n"
                                "                  the old one)"};
constexpr OptionHelp kHelpOption{"--help", "", "this text"};

// The commands that read (and, reading logs, write) the history.
bool UsesHistory(const Command& command) {
    return command.name == "parse" || command.action != Action::MenuItem;
}
constexpr OptionHelp kVersionOption{"--version", "", "the program's name and version"};

std::vector<OptionHelp> OptionsOf(const Command& command) {
    std::vector<OptionHelp> options;
    if (command.input == Input::Dir || command.input == Input::OptionalDir) {
        options.push_back(kDirOption);
    } else if (command.input == Input::Log) {
        options.push_back(kLogOption);
    }
    if (command.imports) {
        options.push_back(kImportOption);
    }
    if (command.action == Action::Who || command.action == Action::Identities ||
        command.action == Action::Bans) {
        options.push_back(kSpreadOption);
        options.push_back(kMaxIdentityOption);
    }
    if (UsesHistory(command)) {
        options.push_back(kHistoryOption);
        if (command.action == Action::History) {
            options.push_back(kStatsOption);
            options.push_back(kForgetOption);
        } else {
            options.push_back(kNoHistoryOption);
        }
    }
    if (command.action == Action::Who) {
        options.push_back(kJsonOption);
    }
    if (command.action == Action::Bans) {
        options.insert(options.end(),
                       {kLinkedOption, kMaxOption, kFirstOption, kOutputOption, kIniOption});
    }
    if (command.output) {
        options.push_back(kOutputOption);
    }
    if (command.action == Action::Who) {
        options.push_back(kQueryOption);
    }
    return options;
}

// What the command line takes: the options the help shows, and on the commands that read
// logs without keeping a history the history's options as well, so that a script can give
// them to every command that reads logs. Those commands leave the history alone.
std::vector<OptionHelp> AcceptedOptions(const Command& command) {
    std::vector<OptionHelp> options = OptionsOf(command);
    if (!UsesHistory(command) && (command.input == Input::Dir || command.input == Input::Log)) {
        options.push_back(kHistoryOption);
        options.push_back(kNoHistoryOption);
    }
    return options;
}

// "--dir DIR [--import FILE]... --output FILE"
std::string Synopsis(const Command& command) {
    std::string synopsis;
    for (const OptionHelp& option : OptionsOf(command)) {
        std::string text = std::string(option.name) + (option.value.empty() ? "" : " ") +
                           std::string(option.value);
        if (option.name == kNoHistoryOption.name) {
            continue; // with --history
        }
        if (option.name == kImportOption.name) {
            text = "[" + text + "]...";
        } else if (option.name == kHistoryOption.name && command.action != Action::History) {
            text = "[" + text + " | --no-history]";
        } else if (command.action == Action::Bans && option.name == kOutputOption.name) {
            text = "(" + text;
        } else if (command.action == Action::Bans && option.name == kIniOption.name) {
            text = "| " + text + ")";
        } else if (option.name == kSpreadOption.name || option.name == kMaxIdentityOption.name ||
                   option.name == kJsonOption.name || option.name == kStatsOption.name ||
                   option.name == kForgetOption.name || option.name == kHistoryOption.name ||
                   option.name == kLinkedOption.name || option.name == kMaxOption.name ||
                   option.name == kFirstOption.name ||
                   (option.name == kDirOption.name && command.input == Input::OptionalDir)) {
            text = "[" + text + "]";
        } else if (option.name == kOutputOption.name && command.action == Action::Identities) {
            text += ".csv";
        }
        synopsis += (synopsis.empty() ? "" : " ") + text;
    }
    return synopsis;
}

void PrintOptions(std::FILE* to, const std::vector<OptionHelp>& options) {
    std::fputs("Options:\n", to);
    for (const OptionHelp& option : options) {
        const std::string name = std::string(option.name) +
                                 (option.value.empty() ? "" : " " + std::string(option.value));
        std::fprintf(to, "  %-15s %s%s\n", name.c_str(), name.size() > 15 ? " " : "",
                     std::string(option.help).c_str());
    }
}

void PrintUsage(std::FILE* to) {
    std::fputs("Usage: tovra COMMAND [OPTIONS]\n"
               "\n"
               "Reads the .log files of an Unreal Tournament server and writes the same\n"
               "files as the window's menu items. Every message the window would show is\n"
               "printed to stderr as \"CAPTION: TEXT\"; a one-line summary goes to stdout.\n"
               "\n"
               "Commands (menu item they stand for):\n",
               to);
    for (const Command& command : Commands()) {
        std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", std::string(command.name).c_str(),
                     command.menuItem.c_str(), "", Synopsis(command).c_str());
    }
    std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", "watch",
                 "follows the logs and prints an alert when a flagged player connects", "",
                 kWatchSynopsis);
    std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", "fetch",
                 "mirrors the logs of a server's FTP, FTPS or SFTP directory into DIR", "",
                 kFetchSynopsis);
    std::fputs("\n", to);
    PrintOptions(to, {kDirOption, kLogOption, kImportOption, kOutputOption, kSpreadOption,
                      kMaxIdentityOption, kHistoryOption, kNoHistoryOption, kJsonOption,
                      kStatsOption, kForgetOption, kQueryOption, kLinkedOption, kMaxOption,
                      kFirstOption, kIniOption, kHelpOption, kVersionOption});
    std::fputs("\n"
               "\"tovra COMMAND --help\" describes one command.\n"
               "\n"
               "Exit status: 0 output written, 1 output not written (the message says why),\n"
               "2 usage error. who: 0 something matched, 1 nothing did or an --import\n"
               "failed, 2 usage error. A history that cannot be read or written makes the\n"
               "status 1; the command's own output is still written. bans: 0 written or no\n"
               "change needed, 1 the ini was refused or a file could not be read or\n"
               "written, 2 usage error.\n",
               to);
}

void PrintCommandUsage(std::FILE* to, const Command& command) {
    std::fprintf(to, "Usage: tovra %s %s\n\n", std::string(command.name).c_str(),
                 Synopsis(command).c_str());
    if (command.action == Action::MenuItem) {
        std::fprintf(to, "Does what the window's menu item \"%s\" does.\n\n",
                     command.menuItem.c_str());
    } else {
        std::fprintf(to, "%s\n", std::string(command.description).c_str());
    }
    std::vector<OptionHelp> options = OptionsOf(command);
    options.push_back(kHelpOption);
    PrintOptions(to, options);
    std::fputs(command.action == Action::Who
                   ? "\nExit status: 0 something matched, 1 nothing did or an --import failed,\n"
                     "2 usage error.\n"
               : command.action == Action::Bans
                   ? "\nExit status: 0 written or no change needed (addresses left out are\n"
                     "named, not errors), 1 the ini was refused or a file could not be read or\n"
                     "written, 2 usage error.\n"
                   : "\n"
                     "Exit status: 0 output written, 1 output not written (the message says "
                     "why),\n"
                     "2 usage error.\n",
               to);
}

int UsageError(std::FILE* err, const std::string& text) {
    std::fprintf(err, "tovra: %s\n\n", text.c_str());
    PrintUsage(err);
    return 2;
}

// An empty string when path is a regular file this user may read, otherwise the
// system's reason.
std::string UnreadableReason(const std::string& path) {
    const int error = ReadableError(path);
    return error == 0 ? std::string() : SystemReason(error);
}

// An empty string when path is a directory this user may list, otherwise the
// system's reason.
std::string UnlistableReason(const std::string& path) {
    std::vector<DirEntry> entries;
    int error = 0;
    return ListDirectory(path, entries, &error) ? std::string() : SystemReason(error);
}

std::string Summary(const Command& command, const DataStore& store, const CommandResult& result) {
    std::string text(command.name);
    text += ": ";
    if (command.input == Input::Dir) {
        // Only the logs actually read count; the others were reported as they failed.
        if (store.LogFilesRead + store.PlayerListsPassedOver != store.LogFileCount()) {
            text += std::to_string(store.LogFilesRead) + " of ";
        }
        text += std::to_string(store.LogFileCount()) + " log files read";
        if (store.PlayerListsPassedOver > 0) {
            text += " (" + std::to_string(store.PlayerListsPassedOver) + " of them " +
                    (store.PlayerListsPassedOver == 1 ? "a player list" : "player lists") +
                    ", passed over)";
        }
    } else if (command.input == Input::Log) {
        text += "server log read";
    } else {
        text += "player lists imported";
    }
    if (command.name == "parse" || command.name == "save-imported") {
        std::unordered_set<std::string> importedIPs;
        for (const auto& cheater : store.ImportedCheaters) {
            importedIPs.insert(cheater.IP);
        }
        int cheaters = store.ImportedCheaterCount();
        for (const auto& cheater : store.Cheaters) {
            cheaters += importedIPs.count(cheater.IP) == 0 ? 1 : 0;
        }
        text += ", " + std::to_string(store.Players.size()) + " players, " +
                std::to_string(cheaters) + " cheaters";
    } else if (command.what == "packages") {
        text += ", " + std::to_string(store.PackageEntryCount()) + " packages";
    } else if (command.name == "keybinds" || command.name == "cheat-keybinds") {
        text += ", " + std::to_string(store.KeybindEntryCount()) + " addresses";
    } else if (command.what == "detail texts") {
        text += ", " + std::to_string(store.ActorEntryCount()) + " detail texts";
    }
    if (result.outcome == Outcome::Written) {
        text += "; written to " + result.path;
    }
    return text;
}

// What the command line asked for once CLI11 has read it.
struct Request {
    const Command* command = nullptr;
    bool help = false;
    bool version = false;
    std::vector<std::string> dirs;
    std::vector<std::string> logs;
    std::vector<std::string> outputs;
    std::vector<std::string> imports;
    std::vector<std::string> spreads;
    std::vector<std::string> maxIdentities;
    std::vector<std::string> queries;
    std::vector<std::string> histories;
    std::vector<std::string> forgets;
    bool noHistory = false;
    bool json = false;
    bool stats = false;
    std::vector<std::string> maxes;
    std::vector<std::string> firsts;
    std::vector<std::string> inis;
    bool linked = false;
};

// The parser of the whole command line: one subcommand per entry of the command table,
// each with the options the table gives it. Single options are collected as lists so
// that a second one is refused instead of silently replacing the first.
class Parser {
  public:
    explicit Parser(Request& request) : request_(request) {
        app_.set_help_flag();
        app_.add_flag("-h,--help", request.help);
        app_.add_flag(std::string(kVersionOption.name), request.version);
        app_.require_subcommand(0, 1);
        // "tovra help [COMMAND]", kept from the first versions of the tool.
        CLI::App* help = app_.add_subcommand("help")->group("");
        help->add_option("command", helpTopic_);
        for (const Command& command : Commands()) {
            CLI::App* sub = app_.add_subcommand(std::string(command.name), command.menuItem);
            sub->set_help_flag();
            if (command.action == Action::Who) {
                // Clan-tagged names start with "-" ("-=Clan=-Bob"): who keeps what it does
                // not know as a QUERY and sorts it out after the parse. "-h" alone still
                // asks for help, but "-hx" is a query, not help followed by "-x".
                sub->add_flag("--help", request.help);
                sub->allow_extras();
            } else {
                sub->add_flag("-h,--help", request.help);
            }
            for (const OptionHelp& option : AcceptedOptions(command)) {
                if (option.name == kQueryOption.name) {
                    sub->add_option("query", request.queries, std::string(option.help));
                    continue;
                }
                if (option.value.empty()) {
                    sub->add_flag(std::string(option.name), FlagOf(option.name),
                                  std::string(option.help));
                    continue;
                }
                CLI::Option* added = sub->add_option(std::string(option.name), ListOf(option.name),
                                                     std::string(option.help));
                added->expected(1)->allow_extra_args(false)->multi_option_policy(
                    CLI::MultiOptionPolicy::TakeAll);
            }
            subcommands_.push_back(sub);
        }
    }

    // Returns the usage error, or the empty text when the command line was read.
    std::string Parse(int argc, const char* const* argv) {
        try {
            app_.parse(argc, argv);
        } catch (const CLI::ArgumentMismatch& error) {
            // The only mismatch an option of one value can meet: the command line ended
            // before its value.
            const std::string text = error.what();
            for (std::string_view name :
                 {"--dir", "--log", "--import", "--output", "--max-name-spread", "--max-identity",
                  "--history", "--forget-before", "--max", "--first", "--ini"}) {
                if (text.starts_with(std::string(name) + ":")) {
                    return std::string(name) + " needs a value";
                }
            }
            return text;
        } catch (const CLI::ExtrasError& error) {
            const Command* command = Chosen();
            const std::vector<std::string> extras = app_.remaining(true);
            if (extras.empty()) {
                return error.what();
            }
            if (command == nullptr) {
                return "unknown command '" + extras.front() + "'";
            }
            // No command takes an argument after "--", which ends the options.
            const bool afterOptions =
                std::find(argv, argv + argc, std::string_view("--")) != argv + argc;
            return (afterOptions ? "unexpected argument '" : "unknown option '") + extras.front() +
                   "' for " + std::string(command->name);
        } catch (const CLI::ParseError& error) {
            return error.what();
        }
        request_.command = Chosen();
        if (request_.command != nullptr && request_.command->action == Action::Who) {
            // Before "--", a token that starts with "--" is an option; one who does not
            // take is a usage error, not a query.
            for (const std::string& extra : Sub(*request_.command).remaining()) {
                if (extra == "--") {
                    continue; // the end of the options, kept by CLI11 among the extras
                }
                if (extra == "-h") {
                    request_.help = true;
                } else if (extra.starts_with("--")) {
                    return "unknown option '" + extra +
                           "' for who (a QUERY that starts with \"--\" goes after \"--\")";
                } else {
                    request_.queries.push_back(extra);
                }
            }
        }
        if (app_.got_subcommand("help")) {
            request_.help = true;
            for (const Command& command : Commands()) {
                if (command.name == helpTopic_) {
                    request_.command = &command;
                }
            }
        }
        return "";
    }

  private:
    std::vector<std::string>& ListOf(std::string_view option) {
        if (option == kDirOption.name) {
            return request_.dirs;
        }
        if (option == kLogOption.name) {
            return request_.logs;
        }
        if (option == kImportOption.name) {
            return request_.imports;
        }
        if (option == kSpreadOption.name) {
            return request_.spreads;
        }
        if (option == kMaxOption.name) {
            return request_.maxes;
        }
        if (option == kFirstOption.name) {
            return request_.firsts;
        }
        if (option == kIniOption.name) {
            return request_.inis;
        }
        if (option == kMaxIdentityOption.name) {
            return request_.maxIdentities;
        }
        if (option == kHistoryOption.name) {
            return request_.histories;
        }
        if (option == kForgetOption.name) {
            return request_.forgets;
        }
        return request_.outputs;
    }

    bool& FlagOf(std::string_view option) {
        if (option == kNoHistoryOption.name) {
            return request_.noHistory;
        }
        if (option == kJsonOption.name) {
            return request_.json;
        }
        if (option == kLinkedOption.name) {
            return request_.linked;
        }
        return request_.stats;
    }

    CLI::App& Sub(const Command& command) {
        return *subcommands_[static_cast<std::size_t>(&command - Commands().data())];
    }

    const Command* Chosen() {
        for (const Command& command : Commands()) {
            if (Sub(command).parsed()) {
                return &command;
            }
        }
        return nullptr;
    }

    Request& request_;
    CLI::App app_{"", "tovra"};
    std::vector<CLI::App*> subcommands_;
    std::string helpTopic_;
};

// An option written as "--dir=" with nothing after the "=".
std::string EmptyInlineValue(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg.starts_with("--") && arg.size() > 3 && arg.back() == '=' &&
            arg.find('=') == arg.size() - 1) {
            return std::string(arg.substr(0, arg.size() - 1));
        }
    }
    return "";
}

} // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc < 2) {
        return UsageError(err, "no command given");
    }
    // The watch runs until it is stopped and ends its options with a program's command
    // line: it reads its own.
    if (std::string_view(argv[1]) == "watch") {
        return RunWatchCommand(argc, argv, out, err);
    }
    if (argc == 3 && std::string_view(argv[1]) == "help" && std::string_view(argv[2]) == "watch") {
        PrintWatchUsage(out);
        return 0;
    }
    // The fetch reads its own options too.
    if (std::string_view(argv[1]) == "fetch") {
        return RunFetchCommand(argc, argv, out, err);
    }
    if (argc == 3 && std::string_view(argv[1]) == "help" && std::string_view(argv[2]) == "fetch") {
        PrintFetchUsage(out);
        return 0;
    }
    // CLI11 would take the next argument as the value of "--dir=": refuse it first.
    if (const std::string option = EmptyInlineValue(argc, argv); !option.empty()) {
        return UsageError(err, option + " needs a non-empty value");
    }
    Request request;
    Parser parser(request);
    if (const std::string error = parser.Parse(argc, argv); !error.empty()) {
        return UsageError(err, error);
    }
    if (request.help) {
        if (request.command != nullptr) {
            PrintCommandUsage(out, *request.command);
        } else {
            PrintUsage(out);
        }
        return 0;
    }
    if (request.version) {
        std::fprintf(out, "tovra %s\n", kVersion);
        return 0;
    }
    if (request.command == nullptr) {
        return UsageError(err, "no command given");
    }
    const Command* command = request.command;
    for (const auto* given : {&request.dirs, &request.logs, &request.outputs, &request.spreads,
                              &request.maxIdentities, &request.histories, &request.forgets}) {
        if (given->size() > 1) {
            const std::string_view name = given == &request.dirs        ? kDirOption.name
                                          : given == &request.logs      ? kLogOption.name
                                          : given == &request.outputs   ? kOutputOption.name
                                          : given == &request.spreads   ? kSpreadOption.name
                                          : given == &request.histories ? kHistoryOption.name
                                          : given == &request.forgets   ? kForgetOption.name
                                                                        : kMaxIdentityOption.name;
            return UsageError(err, std::string(name) + " given more than once");
        }
    }
    for (const auto& [given, name] :
         {std::pair{&request.maxes, kMaxOption.name}, std::pair{&request.firsts, kFirstOption.name},
          std::pair{&request.inis, kIniOption.name}}) {
        if (given->size() > 1) {
            return UsageError(err, std::string(name) + " given more than once");
        }
        if (!given->empty() && given->front().empty()) {
            return UsageError(err, std::string(name) + " needs a non-empty value");
        }
    }
    if (request.queries.size() > 1) {
        return UsageError(err, "unexpected argument '" + request.queries[1] + "' for " +
                                   std::string(command->name));
    }
    for (const auto* given : {&request.dirs, &request.logs, &request.imports, &request.outputs,
                              &request.histories, &request.forgets}) {
        for (const std::string& value : *given) {
            if (value.empty()) {
                const std::string_view name = given == &request.dirs        ? kDirOption.name
                                              : given == &request.logs      ? kLogOption.name
                                              : given == &request.imports   ? kImportOption.name
                                              : given == &request.histories ? kHistoryOption.name
                                              : given == &request.forgets   ? kForgetOption.name
                                                                            : kOutputOption.name;
                return UsageError(err, std::string(name) + " needs a non-empty value");
            }
        }
    }
    if (!request.histories.empty() && request.noHistory) {
        return UsageError(err, "--history and --no-history exclude each other");
    }
    if (command->action == Action::History && !request.stats && request.forgets.empty()) {
        return UsageError(err, "history needs --stats or --forget-before DAY");
    }
    const std::string historyPath = HistoryPathToUse(
        request.histories.empty() ? "" : request.histories.front(), request.noHistory);
    const bool haveDir = !request.dirs.empty();
    const bool haveLog = !request.logs.empty();
    const bool haveOutput = !request.outputs.empty();
    const std::string dir = haveDir ? request.dirs.front() : "";
    const std::string log = haveLog ? request.logs.front() : "";
    const std::string output = haveOutput ? request.outputs.front() : "";
    const std::vector<std::string>& imports = request.imports;
    if (command->input == Input::Dir && !haveDir) {
        return UsageError(err, std::string(command->name) + " needs --dir DIR");
    }
    if (command->input == Input::Log && !haveLog) {
        return UsageError(err, std::string(command->name) + " needs --log FILE");
    }
    if (command->output && !haveOutput) {
        return UsageError(err, std::string(command->name) + " needs --output FILE");
    }
    // "DIR/" would become the hidden file "DIR/.log".
    if (haveOutput && IsPathSeparator(output.back())) {
        return UsageError(err, "--output needs a file name, not a directory");
    }
    if (command->action == Action::History) {
        HistoryOptions history;
        history.Path = historyPath;
        history.Stats = request.stats;
        history.ForgetBefore = request.forgets.empty() ? "" : request.forgets.front();
        return RunHistory(history, out, err);
    }
    BanOptions bans;
    if (command->action == Action::Bans) {
        if (haveOutput == !request.inis.empty()) {
            return UsageError(err, "bans needs either --output FILE or --ini FILE");
        }
        if (!request.firsts.empty() && !haveOutput) {
            return UsageError(err, "--first goes with --output");
        }
        if (!request.inis.empty() && request.inis.front().back() == '/') {
            return UsageError(err, "--ini needs a file name, not a directory");
        }
        std::int32_t number = 0;
        const auto wholeNumber = [&number](const std::string& value, int low, int high) {
            return value.find_first_not_of("0123456789") == std::string::npos &&
                   TryParseDecimal(value, number) && number >= low && number <= high;
        };
        if (!request.maxes.empty()) {
            if (!wholeNumber(request.maxes.front(), 1, kLargestBanList)) {
                return UsageError(err, "--max needs a whole number from 1 to 256");
            }
            bans.Max = number;
        }
        if (!request.firsts.empty()) {
            if (!wholeNumber(request.firsts.front(), 0, kLargestBanList - 1)) {
                return UsageError(err, "--first needs a whole number from 0 to 255");
            }
            bans.First = number;
        }
        bans.Linked = request.linked;
        bans.Ini = request.inis.empty() ? "" : request.inis.front();
    }
    IdentityOptions options;
    if (command->action != Action::MenuItem) {
        options.HistoryPath = historyPath;
        options.Json = request.json;
        options.Dir = dir;
        options.Imports = imports;
        options.Output = output;
        if (!request.spreads.empty()) {
            const std::string& value = request.spreads.front();
            std::int32_t spread = 0;
            if (value.find_first_not_of("0123456789") != std::string::npos ||
                !TryParseDecimal(value, spread)) {
                return UsageError(err, "--max-name-spread needs a whole number of 0 or more");
            }
            options.Rules.MaxNameSpread = spread;
        }
        if (!request.maxIdentities.empty()) {
            const std::string& value = request.maxIdentities.front();
            std::int32_t bound = 0;
            if (value.find_first_not_of("0123456789") != std::string::npos ||
                !TryParseDecimal(value, bound) || bound < 1) {
                return UsageError(err, "--max-identity needs a whole number of 1 or more");
            }
            options.Rules.MaxIdentity = bound;
        }
        if (command->action == Action::Who) {
            if (request.queries.empty() || request.queries.front().empty()) {
                // The command is known: its own help says what it needs.
                std::fputs("tovra: who needs a QUERY\n\n", err);
                PrintCommandUsage(err, *command);
                return 2;
            }
            options.Query = request.queries.front();
        }
    }
    // A mistyped path must not replace an admin's file with an empty one: refuse it
    // before anything runs.
    if (haveDir && !IsDirectory(dir)) {
        std::fprintf(err,
                     "tovra: the log directory '%s' does not exist or is not a directory (%s)\n",
                     dir.c_str(), UnlistableReason(dir).c_str());
        return 2;
    }
    if (haveDir) {
        if (const std::string reason = UnlistableReason(dir); !reason.empty()) {
            std::fprintf(err, "tovra: the log directory '%s' cannot be read (%s)\n", dir.c_str(),
                         reason.c_str());
            return 2;
        }
    }
    if (haveLog) {
        if (const std::string reason = UnreadableReason(log); !reason.empty()) {
            std::fprintf(err, "tovra: the server log '%s' cannot be read (%s)\n", log.c_str(),
                         reason.c_str());
            return 2;
        }
    }
    for (const std::string& file : imports) {
        if (const std::string reason = UnreadableReason(file); !reason.empty()) {
            std::fprintf(err, "tovra: the player list '%s' cannot be read (%s)\n", file.c_str(),
                         reason.c_str());
            return 2;
        }
    }

    if (command->action == Action::Bans) {
        bans.Source = options;
        bans.Output = output;
        return RunBans(bans, out, err);
    }
    if (command->action != Action::MenuItem) {
        return command->action == Action::Who ? RunWho(options, out, err)
                                              : RunIdentitiesExport(options, out, err);
    }

    auto ownedStore = std::make_unique<DataStore>();
    const DisposeAtScopeEnd disposal(ownedStore);
    DataStore& store = *ownedStore;
    if (UsesHistory(*command)) {
        store.HistoryPath = historyPath;
    }
    // The history's write goes on while the output is written; waited for before the
    // command ends, its failure said and counted in the exit status.
    store.HistoryInBackground = true;
    const auto waitForHistory = [&store] {
        if (store.WaitForHistory) {
            const std::function<void()> wait = std::move(store.WaitForHistory);
            store.WaitForHistory = nullptr;
            wait();
        }
    };
    CliHost host(err);
    std::string logDirectory;
    if (haveDir) {
        logDirectory = IsPathSeparator(dir.back()) ? dir : dir + "/";
    }
    for (const std::string& file : imports) {
        // A list that fails to import ends the command before anything is written: an
        // output written without it would lose what the list holds.
        if (ImportPlayerListFile(store, host, file) < 0) {
            return 1;
        }
    }
    // The options are the command's inputs and output: nothing is asked.
    const FirstStep first =
        command->run(store, host, command->input == Input::Log ? log : logDirectory);
    // Logs were there but not one could be read (each reported as it failed): what would
    // be written holds none of them, so the file the admin has is kept.
    const int unread = store.LogFileCount() - store.LogFilesRead - store.PlayerListsPassedOver;
    if (command->input == Input::Dir && first.Output && store.LogFilesRead == 0 && unread > 0) {
        waitForHistory();
        std::fprintf(err, "tovra: none of the %d log files could be read; %s was not written\n",
                     unread, first.Output->PathFor(output).c_str());
        return 1;
    }
    const CommandResult result =
        first.Output ? WriteOutput(host, *first.Output, output) : CommandResult{first.Ended, {}};
    waitForHistory();
    switch (result.outcome) {
    case Outcome::Written:
    case Outcome::NoOutput:
        std::fprintf(out, "%s\n", Summary(*command, store, result).c_str());
        return store.HistoryFailed ? 1 : 0;
    case Outcome::Cancelled:
    case Outcome::WriteFailed:
    case Outcome::Ended:
    case Outcome::Stopped:
        break;
    }
    return 1;
}

} // namespace tovra::cli
