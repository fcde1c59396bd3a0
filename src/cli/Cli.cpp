#include "cli/Cli.h"

#include "cli/CliHost.h"
#include "cli/FetchCommand.h"
#include "cli/Help.h"
#include "cli/Parser.h"
#include "cli/ProcessEnd.h"
#include "cli/WatchArguments.h"
#include "commands/BansCommand.h"
#include "commands/CommandOptions.h"
#include "commands/CommandTable.h"
#include "commands/Commands.h"
#include "commands/HistoryCommand.h"
#include "commands/IdentitiesCommand.h"
#include "commands/WatchCommand.h"
#include "commands/WhoCommand.h"
#include "history/History.h"
#include "platform/FileServices.h"
#include "store/DataStore.h"
#include "text/Text.h"

#include <TovraVersion.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovra::cli {

namespace {

using enum Option;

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

std::string Summary(const CommandEntry& command, const DataStore& store,
                    const CommandResult& result) {
    std::string text(command.CliName);
    text += ": ";
    if (command.Input == CommandInput::LogDirectory) {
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
    } else if (command.Input == CommandInput::ServerLog) {
        text += "server log read";
    } else {
        text += "player lists imported";
    }
    if (command.CliName == "parse" || command.CliName == "save-imported") {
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
    } else if (command.What == "packages") {
        text += ", " + std::to_string(store.PackageEntryCount()) + " packages";
    } else if (command.CliName == "keybinds" || command.CliName == "cheat-keybinds") {
        text += ", " + std::to_string(store.KeybindEntryCount()) + " addresses";
    } else if (command.What == "detail texts") {
        text += ", " + std::to_string(store.ActorEntryCount()) + " detail texts";
    }
    if (result.outcome == Outcome::Written) {
        text += "; written to " + result.path;
    }
    return text;
}

// What a command built, once it is done with it: left to the system when the program
// ends right after the command, freed otherwise.
void LetGoOf(std::shared_ptr<void> built) {
    if (ProcessEndsAfterRun()) {
        KeepUntilProcessEnd(std::move(built));
    }
}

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

std::string NeedsValue(Option option) {
    return std::string(Declared(option).Name) + " needs a non-empty value";
}

// The options given more than once or empty; the usage error, or the empty text.
std::string CheckGivenValues(const Request& request) {
    const auto once = [&request](Option option) {
        return request.Values(option).size() > 1
                   ? std::string(Declared(option).Name) + " given more than once"
                   : std::string();
    };
    for (const Option option :
         {Dir, Log, Output, MaxNameSpread, MaxIdentity, History, ForgetBefore}) {
        if (std::string error = once(option); !error.empty()) {
            return error;
        }
    }
    for (const Option option : {Max, First, Ini}) {
        if (std::string error = once(option); !error.empty()) {
            return error;
        }
        if (request.Given(option) && request.Value(option).empty()) {
            return NeedsValue(option);
        }
    }
    if (request.Values(Query).size() > 1) {
        return "unexpected argument '" + request.Values(Query)[1] + "' for " +
               std::string(request.command->CliName);
    }
    // An empty --max-name-spread or --max-identity is refused as no whole number.
    for (const Option option : {Dir, Log, Import, Output, History, ForgetBefore}) {
        for (const std::string& value : request.Values(option)) {
            if (value.empty()) {
                return NeedsValue(option);
            }
        }
    }
    return "";
}

// What the command needs besides its own options; the usage error, or the empty text.
std::string CheckRequired(const Request& request) {
    const CommandEntry& command = *request.command;
    if (request.Given(History) && request.Flag(NoHistory)) {
        return "--history and --no-history exclude each other";
    }
    if (command.Kind == CommandKind::History && !request.Flag(Stats) &&
        !request.Given(ForgetBefore)) {
        return "history needs --stats or --forget-before DAY";
    }
    const std::string name(command.CliName);
    if (command.Input == CommandInput::LogDirectory && !request.Given(Dir)) {
        return name + " needs --dir DIR";
    }
    if (command.Input == CommandInput::ServerLog && !request.Given(Log)) {
        return name + " needs --log FILE";
    }
    if (command.Output && !request.Given(Output)) {
        return name + " needs --output FILE";
    }
    // "DIR/" would become the hidden file "DIR/.log".
    if (request.Given(Output) && IsPathSeparator(request.Value(Output).back())) {
        return "--output needs a file name, not a directory";
    }
    return "";
}

// A whole number from low to high, written with digits only.
bool ReadWholeNumber(const std::string& value, std::int32_t low, std::int32_t high,
                     std::int32_t& number) {
    return value.find_first_not_of("0123456789") == std::string::npos &&
           TryParseDecimal(value, number) && number >= low && number <= high;
}

// The ban list's own options; the usage error, or the empty text.
std::string ReadBanOptions(const Request& request, BanOptions& bans) {
    if (request.Given(Output) == request.Given(Ini)) {
        return "bans needs either --output FILE or --ini FILE";
    }
    if (request.Given(First) && !request.Given(Output)) {
        return "--first goes with --output";
    }
    if (request.Given(Ini) && request.Value(Ini).back() == '/') {
        return "--ini needs a file name, not a directory";
    }
    std::int32_t number = 0;
    if (request.Given(Max)) {
        if (!ReadWholeNumber(request.Value(Max), 1, kLargestBanList, number)) {
            return "--max needs a whole number from 1 to 256";
        }
        bans.Max = number;
    }
    if (request.Given(First)) {
        if (!ReadWholeNumber(request.Value(First), 0, kLargestBanList - 1, number)) {
            return "--first needs a whole number from 0 to 255";
        }
        bans.First = number;
    }
    bans.Linked = request.Flag(Linked);
    bans.Ini = request.Value(Ini);
    return "";
}

// The options of the commands that answer from the identities; the usage error, or the
// empty text.
std::string ReadIdentityOptions(const Request& request, const std::string& historyPath,
                                IdentityOptions& options) {
    options.HistoryPath = historyPath;
    options.Json = request.Flag(Json);
    options.Dir = request.Value(Dir);
    options.Imports = request.Values(Import);
    options.Output = request.Value(Output);
    std::int32_t number = 0;
    if (request.Given(MaxNameSpread)) {
        if (!ReadWholeNumber(request.Value(MaxNameSpread), 0, INT32_MAX, number)) {
            return "--max-name-spread needs a whole number of 0 or more";
        }
        options.Rules.MaxNameSpread = number;
    }
    if (request.Given(MaxIdentity)) {
        if (!ReadWholeNumber(request.Value(MaxIdentity), 1, INT32_MAX, number)) {
            return "--max-identity needs a whole number of 1 or more";
        }
        options.Rules.MaxIdentity = number;
    }
    return "";
}

// A mistyped path must not replace an admin's file with an empty one: the inputs are
// refused before anything runs. Returns false when one was (said on err).
bool InputsReadable(const Request& request, std::FILE* err) {
    if (request.Given(Dir)) {
        const std::string dir = request.Value(Dir);
        if (!IsDirectory(dir)) {
            std::fprintf(
                err, "tovra: the log directory '%s' does not exist or is not a directory (%s)\n",
                dir.c_str(), UnlistableReason(dir).c_str());
            return false;
        }
        if (const std::string reason = UnlistableReason(dir); !reason.empty()) {
            std::fprintf(err, "tovra: the log directory '%s' cannot be read (%s)\n", dir.c_str(),
                         reason.c_str());
            return false;
        }
    }
    if (request.Given(Log)) {
        const std::string log = request.Value(Log);
        if (const std::string reason = UnreadableReason(log); !reason.empty()) {
            std::fprintf(err, "tovra: the server log '%s' cannot be read (%s)\n", log.c_str(),
                         reason.c_str());
            return false;
        }
    }
    for (const std::string& file : request.Values(Import)) {
        if (const std::string reason = UnreadableReason(file); !reason.empty()) {
            std::fprintf(err, "tovra: the player list '%s' cannot be read (%s)\n", file.c_str(),
                         reason.c_str());
            return false;
        }
    }
    return true;
}

// Runs a command of a menu item: the imports, its first step, its output. The exit status.
int RunMenuItem(const Request& request, const std::string& historyPath, std::FILE* out,
                std::FILE* err) {
    const CommandEntry& command = *request.command;
    const std::string dir = request.Value(Dir);
    const std::string output = request.Value(Output);
    auto ownedStore = std::make_unique<DataStore>();
    const DisposeAtScopeEnd disposal(ownedStore);
    DataStore& store = *ownedStore;
    if (UsesHistory(command)) {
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
    for (const std::string& file : request.Values(Import)) {
        // A list that fails to import ends the command before anything is written: an
        // output written without it would lose what the list holds.
        if (ImportPlayerListFile(store, host, file) < 0) {
            return 1;
        }
    }
    const std::string logDirectory = dir.empty() || IsPathSeparator(dir.back()) ? dir : dir + "/";
    // The options are the command's inputs and output: nothing is asked.
    const FirstStep first = command.Run(
        store, host, command.Input == CommandInput::ServerLog ? request.Value(Log) : logDirectory);
    // Logs were there but not one could be read (each reported as it failed): what would
    // be written holds none of them, so the file the admin has is kept.
    const int unread = store.LogFileCount() - store.LogFilesRead - store.PlayerListsPassedOver;
    if (command.Input == CommandInput::LogDirectory && first.Output && store.LogFilesRead == 0 &&
        unread > 0) {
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
        std::fprintf(out, "%s\n", Summary(command, store, result).c_str());
        return store.HistoryFailed ? 1 : 0;
    case Outcome::Cancelled:
    case Outcome::WriteFailed:
    case Outcome::Ended:
    case Outcome::Stopped:
        break;
    }
    return 1;
}

// Runs the command the request names once its options are read. The exit status.
int RunCommand(const Request& request, std::FILE* out, std::FILE* err) {
    const CommandEntry& command = *request.command;
    if (std::string error = CheckRequired(request); !error.empty()) {
        return UsageError(err, error);
    }
    const std::string historyPath =
        HistoryPathToUse(request.Value(History), request.Flag(NoHistory));
    if (command.Kind == CommandKind::History) {
        HistoryOptions history;
        history.Path = historyPath;
        history.Stats = request.Flag(Stats);
        history.ForgetBefore = request.Value(ForgetBefore);
        CliHost host(err);
        return RunHistory(history, {host, out, err, LetGoOf});
    }
    BanOptions bans;
    if (command.Kind == CommandKind::Bans) {
        if (std::string error = ReadBanOptions(request, bans); !error.empty()) {
            return UsageError(err, error);
        }
    }
    IdentityOptions options;
    if (command.Kind != CommandKind::Steps) {
        if (std::string error = ReadIdentityOptions(request, historyPath, options);
            !error.empty()) {
            return UsageError(err, error);
        }
        if (command.Kind == CommandKind::Who) {
            if (request.Value(Query).empty()) {
                // The command is known: its own help says what it needs.
                std::fputs("tovra: who needs a QUERY\n\n", err);
                PrintCommandUsage(err, command);
                return 2;
            }
            options.Query = request.Value(Query);
        }
    }
    if (!InputsReadable(request, err)) {
        return 2;
    }
    if (command.Kind == CommandKind::Steps) {
        return RunMenuItem(request, historyPath, out, err);
    }
    CliHost host(err);
    const CommandOutput streams{host, out, err, LetGoOf};
    if (command.Kind == CommandKind::Bans) {
        bans.Source = options;
        bans.Output = request.Value(Output);
        return RunBans(bans, streams);
    }
    return command.Kind == CommandKind::Who ? RunWho(options, streams)
                                            : RunIdentitiesExport(options, streams);
}

// The watch runs until it is stopped and ends its options with a program's command line:
// it reads its own.
int RunWatchCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    WatchOptions options;
    if (const int status = ReadWatchArguments(argc, argv, options, out, err); status >= 0) {
        return status;
    }
    CliHost host(err);
    return RunWatch(options, {host, out, err, LetGoOf});
}

} // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc < 2) {
        return UsageError(err, "no command given");
    }
    const std::string_view first = argv[1];
    if (first == "watch") {
        return RunWatchCommand(argc, argv, out, err);
    }
    if (argc == 3 && first == "help" && std::string_view(argv[2]) == "watch") {
        PrintWatchUsage(out);
        return 0;
    }
    // What the build and the README are made of: the man page, README's command table.
    if (argc == 3 && first == "--generate") {
        const std::string_view what = argv[2];
        if (what == "man" || what == "command-table") {
            const std::string text = what == "man" ? ManPage() : CommandTableMarkdown();
            std::fwrite(text.data(), 1, text.size(), out);
            return 0;
        }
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
    if (const std::string error = ParseCommandLine(argc, argv, request); !error.empty()) {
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
    if (const std::string error = CheckGivenValues(request); !error.empty()) {
        return UsageError(err, error);
    }
    return RunCommand(request, out, err);
}

} // namespace tovra::cli
