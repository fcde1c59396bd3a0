// "View > Watch Log Directory": the window's watch of its log directory (WatchSession)
// on a thread of its own. It reads the logs as "Parse Log Files" does (the imported
// player lists stay) with the history, then follows the directory as the server writes
// it: every new line goes through the parse run's classifier, so the tables grow, its
// evidence goes to the history, and each alert of a flagged player connecting or of a
// new finding comes to the window's thread.
//
// While it runs the session holds the tables, starting from a copy of the window's;
// the window reads them only through ReadStore, and gets them back when the watch ends.
// The identities for the results window are built on a helper thread under the
// session's lock, at most once per refresh interval and only after new lines were
// read, so the window's thread never waits for a build.
#pragma once

#include "app/AlertList.h"
#include "evidence/Evidence.h"
#include "identities/Identities.h"
#include "store/DataStore.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tovra {
class WatchSession;
}

namespace tovra::app {

class QtHost;

class WindowWatch : public QObject {
    Q_OBJECT

  public:
    // How often the results window's tables may be refreshed while the tables grow.
    static constexpr int kRefreshMilliseconds = 400;
    // How often the history's evidence may be read again for the results window.
    static constexpr int kEvidenceMilliseconds = 5000;

    struct Options {
        double PollSeconds = 0; // 0: the system's notifications
    };

    // host shows the watch's messages and counts on the window's thread.
    WindowWatch(DataStore& store, QtHost& host, QObject* parent = nullptr);
    ~WindowWatch() override;
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Starts watching directory (ending in "/"). Nothing when it runs already.
    void Start(const std::string& directory, Options options);
    void Start(const std::string& directory) { Start(directory, Options{}); }
    // Stops the watch and waits for its thread; afterwards the tables are the window's
    // alone again. Alerts and counts it reported before still arrive.
    void Stop();
    bool Running() const { return running_; }
    // The directory being watched.
    const std::string& Directory() const { return directory_; }

    // Calls read with the tables while the watch cannot change them.
    void ReadStore(const std::function<void(const DataStore&)>& read);

  signals:
    // The logs as they were are read; the watch now follows the directory. reason says
    // why it polls where notifications were asked for (empty otherwise).
    void Following(int logFiles, bool polling, const QString& reason);
    void AlertRaised(const tovra::app::WindowAlert& alert);
    // The identities of the tables as they grew; with the evidence of the history read
    // again (at most every kEvidenceMilliseconds; null when not read this time) and
    // why it could not be read (empty when it could).
    void TablesChanged(std::shared_ptr<const tovra::Identities> identities,
                       std::shared_ptr<const tovra::EvidenceIndex> evidence,
                       const QString& evidenceError);
    // The watch ended by itself: the directory is gone (directoryGone) or could not be
    // watched (its message was shown). Its thread has ended.
    void Ended(bool directoryGone);

  private:
    class Reporter;

    void Run(std::uint64_t run);
    // On the window's thread: builds the identities when the tables changed.
    void RefreshTick();
    // On the window's thread: what the watch's thread hands over, unless it belongs to a
    // watch that was stopped since.
    void Post(std::uint64_t run, std::function<void()> call);
    // Shows the watch's message boxes one at a time, in the order they were reported.
    void ShowInTurn(std::function<void()> box);

    DataStore& store_;
    QtHost& host_;
    std::unique_ptr<Reporter> reporter_;
    std::string directory_;

    std::unique_ptr<WatchSession> session_;
    std::atomic<bool> changed_{false};
    bool running_ = false;
    std::uint64_t run_ = 0;
    std::thread thread_;

    std::deque<std::function<void()>> boxes_;
    bool showingBox_ = false;

    QTimer refreshTimer_;
    std::thread builder_;
    bool building_ = false;
    // What the evidence is read from: the history and the last parse run's.
    std::string historyPath_;
    std::shared_ptr<const RunEvidence> lastRun_;
    // When the watch was last seen to have read lines, the identities were last built
    // and the evidence last read (on the window's thread).
    std::chrono::steady_clock::time_point linesSeen_;
    std::chrono::steady_clock::time_point built_;
    std::chrono::steady_clock::time_point evidenceRead_;
};

} // namespace tovra::app
