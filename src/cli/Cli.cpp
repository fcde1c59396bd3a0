#include "cli/Cli.h"

#include "cli/CliHost.h"
#include "cli/WhoCommand.h"
#include "connections/OpenConnections.h"
#include "ctf/OffensivePlayerList.h"
#include "detect/ParseRun.h"
#include "platform/FileServices.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"
#include "reports/Reports.h"
#include "store/DataStore.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace tovra::cli {

namespace {

enum class Input { Dir, Log, None };

struct Command {
    std::string_view name;
    std::string_view menuItem;
    Input input;
    bool imports;          // takes --import FILE (repeatable)
    bool output;           // needs --output FILE
    std::string_view what; // what the summary counts
    std::function<CommandResult(DataStore&, Host&)> run;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"parse", "Player List > Parse Log Files", Input::Dir, true, true, "players",
         ParseCratewiseLogs1Click},
        {"save-imported", "Player List > Save Imported Player List Data", Input::None, true, true,
         "players", SaveImportedData1Click},
        {"unknown-packages", "Cratewise > Get Players with Unknown Packages", Input::Dir, false,
         true, "packages", GetAllPackageInfo1Click},
        {"corrupt-packages", "Cratewise > Get Corrupt Packages", Input::Dir, false, true,
         "packages", CorruptPackages1Click},
        {"cheat-packages", "Cratewise > Get Known Cheat Packages", Input::Dir, false, true,
         "packages", GetKnownCheatPackages},
        {"keybinds", "Cratewise > Get All Keybind Info", Input::Dir, false, true, "addresses",
         GetKebindInfo1Click},
        {"cheat-keybinds", "Cratewise > Get Cheat Keybind Info", Input::Dir, false, true,
         "addresses", GetBadKeyBindInfo1Click},
        {"console-timeouts", "Cratewise > Get Console Timeouts", Input::Dir, false, true,
         "detail texts",
         [](DataStore& s, Host& h) { return GetActorInfo1Click(s, h, "GetConsoleTimeouts1"); }},
        {"all-cheats", "Cratewise > All Cheats", Input::Dir, false, true, "detail texts",
         [](DataStore& s, Host& h) { return GetActorInfo1Click(s, h, "AllCheats1"); }},
        {"open-connections", "Misc > Get Open Connections", Input::Log, false, true, "addresses",
         CheckOpens1Click},
        {"ctf-offensive", "CTFStats > Create Offensive Player List", Input::Dir, false, false, "",
         CreateOffensivePlayerList1Click},
    };
    return commands;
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
        std::string options;
        if (command.input == Input::Dir) {
            options += " --dir DIR";
        } else if (command.input == Input::Log) {
            options += " --log FILE";
        }
        if (command.imports) {
            options += " [--import FILE]...";
        }
        if (command.output) {
            options += " --output FILE";
        }
        std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", std::string(command.name).c_str(),
                     std::string(command.menuItem).c_str(), "", options.c_str() + 1);
    }
    std::fputs("  who               who used which names and addresses; prints every identity\n"
               "                    that holds a matching address or name, writes no file\n"
               "                    [--dir DIR] [--import FILE]... [--max-name-spread N] QUERY\n"
               "  identities        every identity as CSV, one row per address\n"
               "                    [--dir DIR] [--import FILE]... [--max-name-spread N]\n"
               "                    --output FILE.csv\n",
               to);
    std::fputs("\n"
               "Options:\n"
               "  --dir DIR       the log directory whose .log files are read\n"
               "  --log FILE      the server log file to analyse\n"
               "  --import FILE   a player list file to import first; repeat for several,\n"
               "                  imported in the order given\n"
               "  --output FILE   the file to write; \".pkg\" (reports) or \".log\" (player\n"
               "                  list, storage file) is appended as the window would\n"
               "  --max-name-spread N  a name seen from more than N addresses (default 10)\n"
               "                  links none of them\n"
               "  QUERY           an address (10.0.0.7), an address prefix ending in \".\"\n"
               "                  (10.0.), or a name pattern: any part of a name, ASCII\n"
               "                  letters in either case, * any run, ? one character\n"
               "  --help          this text\n"
               "\n"
               "Exit status: 0 output written, 1 output not written (the message says why),\n"
               "2 usage error. who: 0 something matched, 1 nothing did, 2 usage error.\n",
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return SystemReason(errno);
    }
    struct stat info {};
    const int error = fstat(fd, &info) != 0    ? errno
                      : S_ISDIR(info.st_mode)  ? EISDIR
                      : !S_ISREG(info.st_mode) ? EINVAL
                                               : 0;
    ::close(fd);
    return error == 0 ? std::string() : SystemReason(error);
}

// An empty string when path is a directory this user may list, otherwise the
// system's reason.
std::string UnlistableReason(const std::string& path) {
    if (!IsDirectory(path)) {
        return SystemReason(FileExists(path) ? ENOTDIR : ENOENT);
    }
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

} // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc < 2) {
        return UsageError(err, "no command given");
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(out);
        return 0;
    }
    if (name == "who" || name == "identities") {
        return RunIdentityCommandLine(argc, argv, out, err);
    }
    const Command* command = nullptr;
    for (const Command& candidate : Commands()) {
        if (candidate.name == name) {
            command = &candidate;
        }
    }
    if (command == nullptr) {
        return UsageError(err, "unknown command '" + std::string(name) + "'");
    }

    std::string dir;
    std::string log;
    std::string output;
    bool haveDir = false;
    bool haveLog = false;
    bool haveOutput = false;
    std::vector<std::string> imports;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(out);
            return 0;
        }
        std::string_view option = arg;
        std::string value;
        bool inlineValue = false;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
            option = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
            inlineValue = true;
        }
        const bool known = (option == "--dir" && command->input == Input::Dir) ||
                           (option == "--log" && command->input == Input::Log) ||
                           (option == "--import" && command->imports) ||
                           (option == "--output" && command->output);
        if (!known) {
            return UsageError(err, "unknown option '" + std::string(arg) + "' for " +
                                       std::string(command->name));
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                return UsageError(err, std::string(option) + " needs a value");
            }
            value = argv[++i];
        }
        if (value.empty()) {
            return UsageError(err, std::string(option) + " needs a non-empty value");
        }
        if (option == "--dir") {
            dir = value;
            haveDir = true;
        } else if (option == "--log") {
            log = value;
            haveLog = true;
        } else if (option == "--output") {
            output = value;
            haveOutput = true;
        } else {
            imports.push_back(value);
        }
    }
    if (command->input == Input::Dir && !haveDir) {
        return UsageError(err, std::string(command->name) + " needs --dir DIR");
    }
    if (command->input == Input::Log && !haveLog) {
        return UsageError(err, std::string(command->name) + " needs --log FILE");
    }
    if (command->output && !haveOutput) {
        return UsageError(err, std::string(command->name) + " needs --output FILE");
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

    DataStore store;
    CliHost host(err);
    if (haveDir) {
        store.LogDirectory = dir.back() == '/' ? dir : dir + "/";
    }
    for (const std::string& file : imports) {
        host.Answer(file);
        // A list that fails to import ends the command before anything is written: an
        // output written without it would lose what the list holds.
        if (ImportPlayerListFile1Click(store, host) < 0) {
            return 1;
        }
    }
    if (haveLog) {
        host.Answer(log);
    }
    if (haveOutput) {
        host.Answer(output);
    }
    const CommandResult result = command->run(store, host);
    switch (result.outcome) {
    case Outcome::Written:
    case Outcome::NoOutput:
        std::fprintf(out, "%s\n", Summary(*command, store, result).c_str());
        return 0;
    case Outcome::Cancelled:
    case Outcome::WriteFailed:
    case Outcome::Ended:
        break;
    }
    return 1;
}

} // namespace tovra::cli
