// The watch as a front end drives it: on a thread of its own, alerts and reads through
// the handlers, the tables read while it runs, stopped from another thread, the history
// written while lines come.
#include "watch/WatchSession.h"

#include "history/History.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// Each call opens with O_APPEND and O_CREAT and writes once, so the bytes always land at the end
// and a missing file is created; the ASSERTs return only from this helper, not from the test.
void Append(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Polls until done() (at most 10 s: a generous bound, not a measurement).
template <class Done> bool WaitUntil(Done&& done) {
    // The loop checks done() first, so a condition already true returns at once without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A session running on its own thread, with what its handlers were given.
class Running {
  public:
    // Handlers run on the session's thread while the test reads their results, so alerts_, start_
    // and started_ sit behind mutex_.
    Running(WatchSettings settings, ScriptedHost& host) {
        WatchSession::Handlers handlers;
        handlers.OnAlert = [this](const Alert& alert) {
            std::lock_guard lock(mutex_);
            alerts_.push_back(AlertText(alert));
        };
        handlers.OnStart = [this](const WatchStart& start) {
            std::lock_guard lock(mutex_);
            start_ = start;
            started_ = true;
        };
        // The count goes to an atomic, so PlayersSeen can be read without the mutex.
        handlers.OnLinesRead = [this] {
            // The tables may be read from a handler.
            int players = 0;
            session_->ReadTables([&](const DataStore& store) {
                players = store.Players.ImportedCount() + store.Players.AddedCount();
            });
            players_.store(players);
        };
        // session_ is set before the thread starts, so a handler that uses session_ always finds
        // it set.
        session_ = std::make_unique<WatchSession>(std::move(settings), host, handlers);
        thread_ = std::thread([this] { end_ = session_->Run(); });
    }
    // Stopping here joins the thread even when an ASSERT leaves the test early; destroying a
    // joinable std::thread would call std::terminate.
    ~Running() { Stop(); }
    // The joinable check makes a second call harmless: it returns the end_ that Run gave the first
    // time.
    WatchSession::End Stop() {
        if (thread_.joinable()) {
            session_->Stop();
            thread_.join();
        }
        return end_;
    }
    bool WaitForStart() {
        return WaitUntil([this] {
            std::lock_guard lock(mutex_);
            return started_;
        });
    }
    bool WaitForAlerts(std::size_t count) {
        return WaitUntil([this, count] { return Alerts().size() >= count; });
    }
    std::vector<std::string> Alerts() {
        std::lock_guard lock(mutex_);
        return alerts_;
    }
    WatchStart Start() {
        std::lock_guard lock(mutex_);
        return start_;
    }
    int PlayersSeen() const { return players_.load(); }
    WatchSession& Session() { return *session_; }

  private:
    std::mutex mutex_;
    std::vector<std::string> alerts_;
    WatchStart start_;
    bool started_ = false;
    std::atomic<int> players_{0};
    std::unique_ptr<WatchSession> session_;
    WatchSession::End end_ = WatchSession::End::Stopped;
    std::thread thread_;
};

void WriteServer(const TempDir& dir) {
    testing::WriteFile(dir / "Server-2006-01-14.log",
                       "Log: Log file open, 01/14/06 20:11:02\r\n"
                       "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Aimbot.u\r\n"
                       "Log: Kilo] Client IP 192.168.1.20:7777\r\n");
    testing::WriteFile(dir / "notes.txt", "not a log\n");
}

class SessionTest : public ::testing::TestWithParam<double> {};

TEST_P(SessionTest, AlertsTablesAndTheHistoryWhileItRuns) {
    TempDir dir, data;
    WriteServer(dir);
    const std::string historyPath = data / "history.sqlite3";
    ScriptedHost host;
    WatchSettings settings;
    settings.Directory = dir.Path(); // without its "/"
    settings.HistoryPath = historyPath;
    // 0 follows by inotify, 0.05 polls every 50 ms.
    settings.PollSeconds = GetParam();
    // Longer than the test takes to write its lines: they wait for the time to pass.
    settings.CommitMs = 400;
    Running running(settings, host);
    ASSERT_TRUE(running.WaitForStart());
    EXPECT_EQ(running.Start().LogFiles, 1);
    EXPECT_EQ(running.Start().Notified, GetParam() == 0);

    Append(dir / "Server-2006-01-14.log", "Log: Kilo2] Client IP 192.168.1.20:7777\r\n"
                                          "Log: Other] Client IP 10.0.0.9:7777\r\n");
    ASSERT_TRUE(running.WaitForAlerts(1));
    // Waiting on the handler's count first means the tables already hold both players when they
    // are read directly below.
    ASSERT_TRUE(WaitUntil([&] { return running.PlayersSeen() == 2; }));
    int players = 0;
    running.Session().ReadTables([&](const DataStore& store) {
        players = store.Players.ImportedCount() + store.Players.AddedCount();
    });
    EXPECT_EQ(players, 2);

    // Written to the history once the time passed, with nothing more written to the
    // logs.
    const auto inHistory = [&] {
        std::string error;
        EvidenceIndex index;
        // The history is opened read-only on each try; the check stays false until the file exists
        // and holds Other's sighting.
        auto history = History::Open(historyPath, History::Mode::ReadOnly, &error);
        return history != nullptr && history->Load(index, &error) &&
               index.Sighting("10.0.0.9", "Other").has_value();
    };
    EXPECT_TRUE(WaitUntil(inHistory));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(running.Stop(), WatchSession::End::Stopped);
    // Stop must end Run well within 5 s even with a commit interval still running.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(running.Alerts(),
              (std::vector<std::string>{"2006-01-14 20:11:02  JOIN  Kilo2  192.168.1.20  identity "
                                        "1 by address, flagged: [Cheat Package]Aimbot.u  "
                                        "Server-2006-01-14.log:4\n"}));
    EXPECT_FALSE(running.Session().HistoryFailed());
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(InotifyAndPolling, SessionTest, ::testing::Values(0.0, 0.05),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 0 ? std::string("Inotify")
                                                    : std::string("Polling");
                         });

TEST(Session, StopBeforeRunEndsItAtOnce) {
    TempDir dir;
    WriteServer(dir);
    ScriptedHost host;
    WatchSession session(WatchSettings{.Directory = dir.Path()}, host, {});
    session.Stop();
    EXPECT_EQ(session.Run(), WatchSession::End::Stopped);
}

TEST(Session, WhatKeepsItFromStarting) {
    TempDir dir;
    WriteServer(dir);
    {
        ScriptedHost host;
        WatchSession session(WatchSettings{.Directory = dir / "missing"}, host, {});
        // A missing directory ends Run before following, with one message whose reason is the
        // system's error text.
        EXPECT_EQ(session.Run(), WatchSession::End::NotStarted);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Reason, "No such file or directory");
    }
    {
        ScriptedHost host;
        WatchSession session(
            WatchSettings{.Directory = dir.Path(), .Imports = {dir / "missing.txt"}}, host, {});
        // The directory exists here; only the player list to import is missing, and that ends Run
        // as ImportFailed.
        EXPECT_EQ(session.Run(), WatchSession::End::ImportFailed);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, "Could not read the player list " + (dir / "missing.txt"));
        EXPECT_EQ(host.messages[0].Reason, "No such file or directory");
    }
}

} // namespace
} // namespace tovra
