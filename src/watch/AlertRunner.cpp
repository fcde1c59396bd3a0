/*
 * Runs the program once per posted alert on a worker thread that the constructor starts. Post
 * appends under the mutex and wakes Run, which takes one alert at a time and runs the program
 * while busy_ is set, reporting any failure. Stop sets stopping_ and the atomic stop_ handed to
 * the running program, empties the queue and joins the thread. The destructor calls Stop, so the
 * thread never outlives the object.
 */
#include "watch/AlertRunner.h"

#include "platform/FileServices.h"
#include "platform/Program.h"

#include <chrono>

namespace tovra {

AlertRunner::AlertRunner(std::vector<std::string> argv, ReportLine report)
    : argv_(std::move(argv)), report_(std::move(report)), thread_([this] { Run(); }) {}

AlertRunner::~AlertRunner() {
    Stop();
}

std::string AlertRunner::Program() const {
    return argv_.empty() ? std::string() : argv_[0];
}

void AlertRunner::Post(std::string json) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    // A full queue drops the alert instead of blocking the caller; Run or Stop reports the count
    // later.
    if (queue_.size() >= kQueueLimit) {
        ++dropped_;
        return;
    }
    queue_.push_back(std::move(json));
    changed_.notify_all();
}

bool AlertRunner::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Idle needs both an empty queue and busy_ false, because an alert taken off the queue is
    // still being passed on while its program runs.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return queue_.empty() && !busy_; });
}

void AlertRunner::Stop(int graceMs) {
    std::size_t waiting = 0;
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit Stop, returns here, so the
        // reports below are made once.
        if (stopping_) {
            return;
        }
        stopping_ = true;
        graceMs_ = graceMs;
        waiting = queue_.size();
        // Waiting alerts are discarded, not run; only their number is reported.
        queue_.clear();
        stop_.store(true);
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only drops counted after Run's last report are reported here; Run has ended, so it no longer
    // writes droppedReported_.
    const std::uint64_t dropped = dropped_.load() - droppedReported_;
    if (dropped > 0) {
        report_("--exec: " + std::to_string(dropped) + " alerts were dropped: " +
                std::to_string(kQueueLimit) + " were already waiting for " + Program());
    }
    if (waiting > 0) {
        report_("--exec: " + std::to_string(waiting) + " alerts were not passed to " + Program() +
                ": the watch ended");
    }
}

void AlertRunner::Run() {
    for (;;) {
        std::string json;
        {
            std::unique_lock lock(mutex_);
            // Waiters are woken before waiting, so WaitIdle sees the runner idle once the last
            // program has ended.
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            json = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        const ProgramEnd end = RunProgram(argv_, json, stop_, graceMs_);
        ++runs_;
        if (end.StartError != 0) {
            report_("--exec: " + Program() + " could not be run (" + SystemReason(end.StartError) +
                    ")");
        } else if (end.Abandoned) {
            report_("--exec: " + Program() + " was still running when the watch ended");
        } else if (end.Signal != 0) {
            report_("--exec: " + Program() + " was ended by signal " + std::to_string(end.Signal));
        } else if (end.Exited && end.ExitStatus != 0) {
            report_("--exec: " + Program() + " ended with exit status " +
                    std::to_string(end.ExitStatus));
        }
        // Drops since the last report, said once the program has caught up a little.
        const std::uint64_t dropped = dropped_.load();
        if (dropped > droppedReported_) {
            report_("--exec: " + std::to_string(dropped - droppedReported_) +
                    " alerts were dropped: " + std::to_string(kQueueLimit) +
                    " were already waiting for " + Program());
            droppedReported_ = dropped;
        }
    }
}

} // namespace tovra
