#include "watch/WatchSession.h"

#include "identities/IdentityEvidence.h"
#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "playerlist/PlayerListImport.h"
#include "text/Messages.h"
#include "text/Text.h"
#include "watch/AlertWatch.h"
#include "watch/LogFollower.h"
#include "watch/WatchHistory.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tovra {

// The lines of the follower: handled with the tables locked, their alerts passed on
// after; the history written at least every CommitMs while lines come.
class WatchSession::Sink final : public FollowSink {
  public:
    Sink(WatchSession& session, WatchHistory& history)
        : session_(session), history_(history),
          watch_(session.store_, session.reporter_, session.settings_.MaxNameSpread,
                 [this](const Alert& alert) { raised_.push_back(alert); }) {
        watch_.KeepEvidenceIn(history.IsOpen() ? &history : nullptr);
        lastCommit_ = std::chrono::steady_clock::now();
    }

    AlertWatch& Watch() { return watch_; }

    void OnLine(const FollowedLine& line) override {
        {
            std::lock_guard lock(session_.tablesMutex_);
            watch_.OnLine(line);
        }
        read_ = true;
        if (!raised_.empty()) {
            std::vector<Alert> alerts = std::exchange(raised_, {});
            if (session_.handlers_.OnAlert) {
                for (const Alert& alert : alerts) {
                    session_.handlers_.OnAlert(alert);
                }
            }
        }
    }

    int OnLookEnd() override {
        if (read_) {
            read_ = false;
            if (session_.handlers_.OnLinesRead) {
                session_.handlers_.OnLinesRead();
            }
        }
        if (!history_.Pending()) {
            return -1;
        }
        using namespace std::chrono;
        const auto due = lastCommit_ + milliseconds(session_.settings_.CommitMs);
        const auto now = steady_clock::now();
        if (now < due) {
            return static_cast<int>(ceil<milliseconds>(due - now).count());
        }
        Commit();
        // A write that failed is tried again a little later.
        return history_.Pending() ? session_.settings_.CommitMs : -1;
    }

    void Commit() {
        {
            std::lock_guard lock(session_.tablesMutex_);
            history_.Commit();
        }
        session_.historyFailed_.store(history_.Failed());
        lastCommit_ = std::chrono::steady_clock::now();
    }

  private:
    WatchSession& session_;
    WatchHistory& history_;
    AlertWatch watch_;
    std::vector<Alert> raised_;
    bool read_ = false;
    std::chrono::steady_clock::time_point lastCommit_;
};

WatchSession::WatchSession(WatchSettings settings, Reporter& reporter, Handlers handlers,
                           DataStore start)
    : settings_(std::move(settings)), reporter_(reporter), handlers_(std::move(handlers)),
      store_(std::move(start)) {
    store_.Evidence = nullptr;
    store_.HistoryPath = settings_.HistoryPath;
    if (settings_.CommitMs < 1) {
        settings_.CommitMs = 1;
    }
}

WatchSession::~WatchSession() = default;

void WatchSession::Stop() {
    stop_.store(true);
    // Counted while the follower is used, so that Run does not let it go meanwhile.
    stopping_.fetch_add(1);
    if (LogFollower* follower = follower_.load(); follower != nullptr) {
        follower->Stop();
    }
    stopping_.fetch_sub(1);
}

void WatchSession::ReadTables(const std::function<void(const DataStore&)>& read) const {
    std::lock_guard lock(tablesMutex_);
    read(store_);
}

WatchSession::End WatchSession::Run() {
    if (ran_) {
        return End::NotStarted;
    }
    ran_ = true;
    std::string directory = settings_.Directory;
    if (directory.empty() || !IsPathSeparator(directory.back())) {
        directory += '/';
    }
    for (const std::string& file : settings_.Imports) {
        // Asked for by name: one that is not there is a failure, not an empty list.
        int error = 0;
        if (!OpenForReading(file, &error).IsValid()) {
            reporter_.ShowFileError("Could not read the player list " + file, kFileErrorCaption,
                                    SystemReason(error));
            return End::ImportFailed;
        }
        std::lock_guard lock(tablesMutex_);
        const int imported = ImportPlayerList(store_, reporter_, file);
        ShowImportedCounts(store_, reporter_);
        if (imported < 0) {
            return End::ImportFailed;
        }
    }

    LogFollower::Options followOptions;
    followOptions.PollSeconds = settings_.PollSeconds;
    LogFollower follower(directory, reporter_, followOptions);
    follower_.store(&follower);
    // The follower goes only once no Stop uses it any more: a Stop that found it may
    // still be waking it on another thread while Run ends.
    struct Unregister {
        std::atomic<LogFollower*>& follower;
        std::atomic<int>& stopping;
        ~Unregister() {
            follower.store(nullptr);
            while (stopping.load() != 0) {
                std::this_thread::yield();
            }
        }
    } unregister{follower_, stopping_};
    if (stop_.load()) {
        follower.Stop();
    }

    WatchHistory history(store_, reporter_, settings_.HistoryPath);
    Sink sink(*this, history);
    const auto noteHistory = [&] { historyFailed_.store(history.Failed()); };
    noteHistory();

    // The watch starts before the logs are listed and read, so that nothing written
    // meanwhile is missed, and nothing read now is read again.
    if (!follower.Open()) {
        return End::NotStarted;
    }
    int listed = 0;
    {
        std::lock_guard lock(tablesMutex_);
        listed = StartRunOverImportedData(store_, reporter_, directory);
    }
    if (listed < 0) {
        return End::NotStarted;
    }
    const std::vector<std::string> logs = store_.LogFiles;
    const bool started = follower.ReadExisting(logs, kCouldNotOpenZakmLog, sink);
    {
        std::lock_guard lock(tablesMutex_);
        sink.Watch().ReportDropped();
    }
    sink.Commit();
    if (started && history.IsOpen()) {
        // Everything the history knows joins the identities, as in `who`.
        EvidenceIndex known;
        if (history.Load(known)) {
            std::lock_guard lock(tablesMutex_);
            AddEvidenceToTables(store_, known);
            sink.Watch().TablesChanged();
        }
    }
    noteHistory();

    LogFollower::End end = LogFollower::End::Stopped;
    if (started) {
        if (handlers_.OnStart) {
            handlers_.OnStart(WatchStart{static_cast<int>(logs.size()), follower.Notifies(),
                                         follower.FallbackReason()});
        }
        end = follower.Follow(sink);
    }
    {
        std::lock_guard lock(tablesMutex_);
        sink.Watch().ReportDropped();
    }
    sink.Commit();
    noteHistory();
    return end == LogFollower::End::DirectoryGone ? End::DirectoryGone : End::Stopped;
}

} // namespace tovra
