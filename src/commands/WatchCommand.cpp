#include "cli/WatchCommand.h"

#include "cli/CliHost.h"
#include "history/History.h"
#include "identities/Identities.h"
#include "platform/FileServices.h"
#include "platform/Program.h"
#include "text/Text.h"
#include "watch/Alert.h"
#include "watch/AlertRunner.h"
#include "watch/WatchSession.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::cli {

const char* const kWatchSynopsis =
    "--dir DIR [--import FILE]... [--history FILE | --no-history]\n"
    "                    [--max-name-spread N] [--json] [--poll SECONDS]\n"
    "                    [--exec PROGRAM [ARG]...]";

namespace {

struct WatchOptions {
    std::string Dir;
    std::vector<std::string> Imports;
    int MaxNameSpread = kDefaultMaxNameSpread;
    bool Json = false;
    double PollSeconds = 0;
    std::vector<std::string> Exec;
    std::string History;
    bool NoHistory = false;
    bool Help = false;
};

int UsageError(std::FILE* err, const std::string& text) {
    std::fprintf(err, "tovra: %s\n\n", text.c_str());
    PrintWatchUsage(err);
    return 2;
}

// Reads the options after "watch"; the usage error, or empty.
std::string ReadOptions(int argc, const char* const* argv, WatchOptions& options) {
    bool haveDir = false, haveSpread = false, havePoll = false, haveHistory = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::string& into) -> std::string {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < argc) {
                into = argv[++i];
            } else {
                return arg + " needs a value";
            }
            return into.empty() ? arg + " needs a non-empty value" : std::string();
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            options.Help = true;
        } else if (arg == "--json" && !inlineValue) {
            options.Json = true;
        } else if (arg == "--dir") {
            if (haveDir) {
                return "--dir given more than once";
            }
            haveDir = true;
            if (std::string e = value(options.Dir); !e.empty()) {
                return e;
            }
        } else if (arg == "--import") {
            if (std::string e = value(text); !e.empty()) {
                return e;
            }
            options.Imports.push_back(text);
        } else if (arg == "--max-name-spread") {
            if (haveSpread) {
                return "--max-name-spread given more than once";
            }
            haveSpread = true;
            if (std::string e = value(text); !e.empty()) {
                return e;
            }
            std::int32_t spread = 0;
            if (text.find_first_not_of("0123456789") != std::string::npos ||
                !TryParseDecimal(text, spread)) {
                return "--max-name-spread needs a whole number of 0 or more";
            }
            options.MaxNameSpread = spread;
        } else if (arg == "--poll") {
            if (havePoll) {
                return "--poll given more than once";
            }
            havePoll = true;
            if (std::string e = value(text); !e.empty()) {
                return e;
            }
            double seconds = 0;
            const auto [end, failure] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (text.find_first_not_of("0123456789.") != std::string::npos ||
                failure != std::errc() || end != text.data() + text.size() || !(seconds >= 0.01) ||
                seconds > 86400) {
                return "--poll needs a number of seconds from 0.01 to 86400";
            }
            options.PollSeconds = seconds;
        } else if (arg == "--exec" && !inlineValue) {
            // The program and its arguments: everything that follows.
            for (++i; i < argc; ++i) {
                options.Exec.emplace_back(argv[i]);
            }
            if (options.Exec.empty() || options.Exec.front().empty()) {
                return "--exec needs a PROGRAM";
            }
        } else if (arg == "--history") {
            if (haveHistory) {
                return "--history given more than once";
            }
            haveHistory = true;
            if (std::string e = value(options.History); !e.empty()) {
                return e;
            }
        } else if (arg == "--no-history" && !inlineValue) {
            options.NoHistory = true;
        } else {
            return "unknown option '" + std::string(argv[i]) + "' for watch";
        }
    }
    if (haveHistory && options.NoHistory) {
        return "--history and --no-history exclude each other";
    }
    if (!options.Help && !haveDir) {
        return "watch needs --dir DIR";
    }
    return "";
}

// The watch's stop request, for the signal handlers.
std::atomic<WatchSession*> g_session{nullptr};
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<WatchSession*>::is_always_lock_free);

void OnStopRequest() {
    g_stopRequested.store(true);
    if (WatchSession* session = g_session.load(); session != nullptr) {
        session->Stop();
    }
}

// Why a path cannot be listed as a directory, in the system's words.
std::string UnlistableReason(const std::string& path) {
    std::vector<DirEntry> entries;
    int error = 0;
    return ListDirectory(path, entries, &error) ? std::string() : SystemReason(error);
}

} // namespace

void PrintWatchUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: tovra watch %s\n"
                 "\n"
                 "Reads the logs of DIR and the history as `who` does (the player lists first),\n"
                 "then follows DIR as the server writes it and prints one line for every alert:\n"
                 "  JOIN     a player connects whose address, or whose name when it is not a\n"
                 "           common one, belongs to an identity with a cheater finding;\n"
                 "  FINDING  a new cheater finding is written.\n"
                 "Lines already there at the start raise no alert. The evidence of every line\n"
                 "goes into the history as it is read. SIGINT or SIGTERM ends the watch.\n"
                 "\n"
                 "Options:\n"
                 "  --dir DIR         the log directory to follow\n"
                 "  --import FILE     a player list file to import first; repeat for several,\n"
                 "                    imported in the order given\n"
                 "  --history FILE    the history file (default $TOVRA_HISTORY, else\n"
                 "                    $XDG_DATA_HOME/tovra/history.sqlite3)\n"
                 "  --no-history      neither read nor write a history\n"
                 "  --max-name-spread N\n"
                 "                    a name seen from more than N addresses (default 10)\n"
                 "                    links none of them\n"
                 "  --json            one JSON object per alert instead of text\n"
                 "  --poll SECONDS    look at the directory every SECONDS instead of being told\n"
                 "                    of changes (network shares)\n"
                 "  --exec PROGRAM [ARG]...\n"
                 "                    run PROGRAM (no shell) for every alert, its JSON on the\n"
                 "                    program's standard input, one at a time; the last option\n"
                 "  --help            this text\n"
                 "\n"
                 "Exit status: 0 stopped by SIGINT or SIGTERM, 1 an --import failed or the\n"
                 "history could not be read or written, 2 usage error, or the log directory\n"
                 "cannot be read or disappeared.\n",
                 kWatchSynopsis);
}

int RunWatchCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    WatchOptions options;
    if (const std::string error = ReadOptions(argc, argv, options); !error.empty()) {
        return UsageError(err, error);
    }
    if (options.Help) {
        PrintWatchUsage(out);
        return 0;
    }
    std::vector<DirEntry> entries;
    int listError = 0;
    if (!IsDirectory(options.Dir)) {
        std::fprintf(err,
                     "tovra: the log directory '%s' does not exist or is not a directory (%s)\n",
                     options.Dir.c_str(), UnlistableReason(options.Dir).c_str());
        return 2;
    }
    if (!ListDirectory(options.Dir, entries, &listError)) {
        std::fprintf(err, "tovra: the log directory '%s' cannot be read (%s)\n",
                     options.Dir.c_str(), SystemReason(listError).c_str());
        return 2;
    }
    for (const std::string& file : options.Imports) {
        FileHandle handle = OpenForReading(file, &listError);
        if (!handle.IsValid()) {
            std::fprintf(err, "tovra: the player list '%s' cannot be read (%s)\n", file.c_str(),
                         SystemReason(listError).c_str());
            return 2;
        }
    }

    // SIGINT and SIGTERM stop the watch (exit status 0); a program of --exec that does
    // not read its input, or a closed stdout, does not end it.
    const StopRequests stopRequests(OnStopRequest);
    g_stopRequested.store(false);
    CliHost host(err);

    std::mutex outMutex;
    std::unique_ptr<AlertRunner> runner;
    if (!options.Exec.empty()) {
        runner = std::make_unique<AlertRunner>(options.Exec, [&](const std::string& line) {
            std::fprintf(err, "tovra: %s\n", line.c_str());
            std::fflush(err);
        });
    }
    WatchSettings settings;
    settings.Directory = options.Dir;
    settings.Imports = options.Imports;
    settings.HistoryPath = HistoryPathToUse(options.History, options.NoHistory);
    settings.MaxNameSpread = options.MaxNameSpread;
    settings.PollSeconds = options.PollSeconds;
    WatchSession::Handlers handlers;
    handlers.OnAlert = [&](const Alert& alert) {
        const std::string json = AlertJson(alert);
        const std::string text = options.Json ? json : AlertText(alert);
        {
            std::lock_guard lock(outMutex);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fflush(out);
        }
        if (runner) {
            runner->Post(json);
        }
    };
    handlers.OnStart = [&](const WatchStart& start) {
        if (!start.FallbackReason.empty()) {
            std::fprintf(err,
                         "tovra: change notifications are not available (%s); polling every "
                         "second\n",
                         start.FallbackReason.c_str());
        }
        const char* how = start.Notified ? "" : " (polling)";
        std::fprintf(err, "watch: %d log files read; following %s%s\n", start.LogFiles,
                     options.Dir.c_str(), how);
        std::fflush(err);
    };
    WatchSession session(settings, host, handlers);
    g_session.store(&session);
    struct Unregister {
        ~Unregister() { g_session.store(nullptr); }
    } unregister;
    if (g_stopRequested.load()) {
        session.Stop();
    }
    const WatchSession::End end = session.Run();
    g_session.store(nullptr);
    if (runner) {
        runner->Stop();
    }
    switch (end) {
    case WatchSession::End::ImportFailed:
        return 1;
    case WatchSession::End::NotStarted:
        return 2;
    case WatchSession::End::DirectoryGone:
        std::fprintf(err, "tovra: the log directory '%s' is gone; the watch ends\n",
                     options.Dir.c_str());
        return 2;
    case WatchSession::End::Stopped:
        break;
    }
    return session.HistoryFailed() ? 1 : 0;
}

} // namespace tovra::cli
