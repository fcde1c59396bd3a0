// Runs an admin's program for every alert (`tovra watch --exec`): one at a time, with
// the alert's JSON on its standard input, on a thread of its own so that a slow program
// never holds up the watch. Alerts wait in a queue of kQueueLimit; past that they are
// dropped and counted. Failures and drops are reported as lines of text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra {

class AlertRunner {
  public:
    static constexpr std::size_t kQueueLimit = 1000;
    using ReportLine = std::function<void(const std::string& line)>;

    // argv: the program and its arguments.
    AlertRunner(std::vector<std::string> argv, ReportLine report);
    ~AlertRunner();
    AlertRunner(const AlertRunner&) = delete;
    AlertRunner& operator=(const AlertRunner&) = delete;

    // Queues the alert's JSON for the program; drops it when the queue is full.
    void Post(std::string json);

    // Ends the runner: a program still running is asked to end, and the alerts that
    // were still waiting are reported as not passed on. Returns within about graceMs.
    void Stop(int graceMs = 300);

    // Waits until every queued alert was passed on; false after timeoutMs. For tests.
    bool WaitIdle(int timeoutMs);

    std::uint64_t Dropped() const { return dropped_.load(); }
    std::uint64_t Runs() const { return runs_.load(); }

  private:
    void Run();
    std::string Program() const;

    std::vector<std::string> argv_;
    ReportLine report_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::uint64_t droppedReported_ = 0;
    std::atomic<std::uint64_t> runs_{0};
    int graceMs_ = 300;
    std::thread thread_;
};

} // namespace tovra
