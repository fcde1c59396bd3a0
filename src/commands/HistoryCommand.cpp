/*
 * Runs the history command. It checks the options, then opens the history file read-only, or
 * read-write when old evidence is to be dropped. It then prints how much was dropped and, if
 * asked, the history's counts and time span. Failures go to the error stream under the history
 * caption, and the exit status tells their kind.
 */
#include "commands/HistoryCommand.h"

#include "history/History.h"
#include "platform/FileServices.h"
#include "text/Messages.h"

namespace tovra {

namespace {

// Every failure line starts with the history caption.
void Fail(std::FILE* err, const std::string& text) {
    std::fprintf(err, "%s: %s\n", std::string(kHistoryCaption).c_str(), text.c_str());
}

// A missing time prints as none rather than as a date.
std::string TimeOrNone(const std::optional<LocalTime>& time) {
    return time ? FormatTime(*time) : std::string("none");
}

} // namespace

int RunHistory(const HistoryOptions& options, const CommandOutput& output) {
    std::FILE* const out = output.out;
    std::FILE* const err = output.err;
    std::optional<LocalTime> day;
    // The day is checked before the file, so a bad date gives status 2 even when no history
    // exists; appending a time makes it parse as that day's midnight.
    if (!options.ForgetBefore.empty()) {
        day = ParseIsoTime(options.ForgetBefore + "T00:00:00");
        if (!day) {
            std::fprintf(err, "tovra: --forget-before needs a day as YYYY-MM-DD, not '%s'\n",
                         options.ForgetBefore.c_str());
            return 2;
        }
    }
    if (options.Path.empty()) {
        Fail(err, "No history file is known: give --history FILE.");
        return 1;
    }
    if (!FileExists(options.Path)) {
        Fail(err, "Could not open the history " + options.Path + ": there is no such file.");
        return 1;
    }
    std::string error;
    // Only forgetting writes, so a run that only asks for the counts opens the file read-only.
    auto history = History::Open(options.Path,
                                 day ? History::Mode::ReadWrite : History::Mode::ReadOnly, &error);
    if (!history) {
        Fail(err, error);
        return 1;
    }
    if (day) {
        const std::int64_t dropped = history->ForgetBefore(*day, &error);
        // A negative count means failure, with its text left in error.
        if (dropped < 0) {
            Fail(err, error);
            return 1;
        }
        std::fprintf(out, "history: %lld sightings and findings last seen before %s dropped\n",
                     static_cast<long long>(dropped), options.ForgetBefore.c_str());
    }
    if (options.Stats) {
        HistoryStats stats;
        if (!history->Stats(stats, &error)) {
            Fail(err, error);
            return 1;
        }
        std::fprintf(out,
                     "log files: %lld\naddresses: %lld\nnames: %lld\nfindings: %lld\n"
                     "earliest evidence: %s\nlatest evidence: %s\n",
                     static_cast<long long>(stats.Logs), static_cast<long long>(stats.Addresses),
                     static_cast<long long>(stats.Names), static_cast<long long>(stats.Findings),
                     TimeOrNone(stats.Earliest).c_str(), TimeOrNone(stats.Latest).c_str());
    }
    std::fflush(out);
    return 0;
}

} // namespace tovra
