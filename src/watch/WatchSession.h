// The watch, whole, for any front end: reads the player lists, the logs of a directory
// as they are and the history, as `who` does, then follows the directory and raises an
// alert for every flagged player who connects and every new cheater finding, with each
// new line's evidence kept in the history. Run blocks (a thread of the front end's
// choosing); Stop ends it from anywhere, a signal handler included.
#pragma once

#include "identities/Identities.h"
#include "platform/Host.h"
#include "store/DataStore.h"
#include "watch/Alert.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra {

class LogFollower;

struct WatchSettings {
    std::string Directory{};            // the log directory to follow
    std::vector<std::string> Imports{}; // player lists imported first, in this order
    std::string HistoryPath{};          // the history read at the start and written; "" none
    int MaxNameSpread = kDefaultMaxNameSpread;
    double PollSeconds = 0; // 0: the system's change notifications, polling where none
    // The longest time a line's evidence waits before it is written to the history.
    int CommitMs = 1000;
};

// How the watch began following, once the logs there were read.
struct WatchStart {
    int LogFiles = 0;           // log files of the directory read at the start
    bool Notified = false;      // true: the system's notifications; false: polling
    std::string FallbackReason; // why it polls although notifications were asked for
};

class WatchSession {
  public:
    // Each is called on the thread that runs Run, none of them while the tables are
    // locked (so each may call ReadTables). Any may be empty.
    struct Handlers {
        std::function<void(const Alert&)> OnAlert;      // every alert, once, in order
        std::function<void(const WatchStart&)> OnStart; // the watch follows from now on
        // After a look at the directory that read new lines (the tables may have grown).
        std::function<void()> OnLinesRead;
    };

    // start: the tables to begin with (for example the player lists a window imported
    // already); settings.Imports are imported after what it holds. The reporter's
    // messages come from the thread that runs Run.
    WatchSession(WatchSettings settings, Reporter& reporter, Handlers handlers,
                 DataStore start = DataStore{});
    ~WatchSession();
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    enum class End {
        Stopped,       // by Stop
        DirectoryGone, // the directory was removed or moved away (alerts raised before stand)
        NotStarted,    // the directory cannot be watched or listed (reported)
        ImportFailed,  // a player list could not be imported (reported)
    };
    // Runs the watch until it ends; once per session.
    End Run();

    // Ends Run soon (within a second): the history gets what was read. Safe from any
    // thread and from a signal handler, before or during Run.
    void Stop();

    // True when the history could not be opened, read or written (reported); the
    // watch went on without it.
    bool HistoryFailed() const { return historyFailed_.load(); }

    // Calls read with the tables as they stand, the watch held off meanwhile.
    void ReadTables(const std::function<void(const DataStore&)>& read) const;

  private:
    class Sink;

    WatchSettings settings_;
    Reporter& reporter_;
    Handlers handlers_;
    mutable std::mutex tablesMutex_;
    DataStore store_;
    std::atomic<bool> stop_{false};
    std::atomic<LogFollower*> follower_{nullptr};
    std::atomic<int> stopping_{0}; // Stop calls using follower_ now
    std::atomic<bool> historyFailed_{false};
    bool ran_ = false;
    static_assert(std::atomic<LogFollower*>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
};

} // namespace tovra
