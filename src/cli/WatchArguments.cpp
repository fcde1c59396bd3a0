/*
 * Reads the options of `tovra watch` by hand, because --exec takes the rest of the command line as
 * a program and its arguments. ReadOptions walks argv after "watch", fills WatchOptions as it goes
 * and stops at the first usage error. ReadWatchArguments turns that result into an exit status,
 * printing the error and usage on err or the help on out, or returns -1 when the watch should run.
 * The synopsis string is shared by the usage text and the program's general help.
 */
#include "cli/WatchArguments.h"

#include "text/Text.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::cli {

// The continuation lines carry their own leading spaces, so the synopsis is printed as it stands
// after "Usage: tovra watch ".
const char* const kWatchSynopsis =
    "--dir DIR [--import FILE]... [--history FILE | --no-history]\n"
    "                    [--max-name-spread N] [--json] [--poll SECONDS]\n"
    "                    [--exec PROGRAM [ARG]...]";

namespace {

// Reads the options after "watch"; the usage error, or empty.
std::string ReadOptions(int argc, const char* const* argv, WatchOptions& options, bool& help) {
    // Each option that may be given once has a flag here, so a second occurrence is refused
    // instead of replacing the first value.
    bool haveDir = false, haveSpread = false, havePoll = false, haveHistory = false;
    // Starts at 2 because argv[0] is the program and argv[1] is "watch".
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        // Only long options are split at '=': "--poll=2" becomes arg "--poll" with inline value
        // "2". "--dir=" gives an empty inline value, which the value lambda refuses.
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Takes the inline value, or else consumes the next argument and advances i so the loop
        // skips it. The next argument is taken even when it looks like an option: "--dir --json"
        // sets Dir to "--json". Returns the error text, or empty on success.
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
            help = true;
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
            // Only digits reach TryParseDecimal, so "-1", "+3" and " 5" are refused before it
            // runs. A value TryParseDecimal cannot read is refused as well.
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
            // The character check refuses signs, exponents, "inf" and "nan". The end check refuses
            // trailing text. !(seconds >= 0.01) also catches NaN. For example, "0.005" is refused
            // and "86400" is accepted.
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
            // argv[i] is used rather than arg, so the message shows the argument as typed,
            // including any "=value".
            return "unknown option '" + std::string(argv[i]) + "' for watch";
        }
    }
    // These checks run after the loop, so the order of the options does not matter.
    if (haveHistory && options.NoHistory) {
        return "--history and --no-history exclude each other";
    }
    // --help excuses a missing --dir. An error met anywhere in the loop still wins, so "watch
    // --help --bogus" reports the unknown option.
    if (!help && !haveDir) {
        return "watch needs --dir DIR";
    }
    return "";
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

// On an error the options may be partly filled; the caller only uses them when -1 comes back.
int ReadWatchArguments(int argc, const char* const* argv, WatchOptions& options, std::FILE* out,
                       std::FILE* err) {
    bool help = false;
    // A usage error takes precedence over --help and goes to err together with the usage.
    if (const std::string error = ReadOptions(argc, argv, options, help); !error.empty()) {
        std::fprintf(err, "tovra: %s\n\n", error.c_str());
        PrintWatchUsage(err);
        return 2;
    }
    if (help) {
        PrintWatchUsage(out);
        return 0;
    }
    return -1;
}

} // namespace tovra::cli
