/*
 * Runs the watch command. It checks that the log directory can be listed and that each player list
 * can be opened. It then runs a watch session that prints each alert as text or JSON and passes
 * the JSON to an optional program. SIGINT and SIGTERM stop the session through a global pointer,
 * which is set only while the session exists. The exit status is 2 for a directory or list that
 * cannot be used or a session that did not start, 1 for a failed import or history, and 0
 * otherwise.
 */
#include "commands/WatchCommand.h"

#include "history/History.h"
#include "identities/Identities.h"
#include "platform/FileServices.h"
#include "platform/Program.h"
#include "watch/Alert.h"
#include "watch/AlertRunner.h"
#include "watch/WatchSession.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra {

namespace {

// The watch's stop request, for the signal handlers.
std::atomic<WatchSession*> g_session{nullptr};
// Keeps a stop that arrives before the session is registered, so that stop is not lost.
std::atomic<bool> g_stopRequested{false};
// The handler only loads and stores atomics, and a pointer that is always lock-free can be used
// from a signal handler.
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
    // Gives an empty reason when the listing succeeds.
    return ListDirectory(path, entries, &error) ? std::string() : SystemReason(error);
}

} // namespace

int RunWatch(const WatchOptions& options, const CommandOutput& output) {
    std::FILE* const out = output.out;
    std::FILE* const err = output.err;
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
        // Each list is only opened here, so a bad one fails early with status 2; the session is
        // given the paths to import.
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
    Host& host = output.host;

    // Each alert's text is written and flushed whole under this lock.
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
        // The JSON is made even for text output, because the program of --exec always receives
        // JSON.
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
    // Clears the pointer however this scope ends, so the handler cannot reach a destroyed session.
    struct Unregister {
        ~Unregister() { g_session.store(nullptr); }
    } unregister;
    // A stop requested while the session was being built takes effect now.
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
    // A watch that was stopped still ends with status 1 when the history failed.
    return session.HistoryFailed() ? 1 : 0;
}

} // namespace tovra
