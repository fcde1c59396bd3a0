// A request to stop, made on one thread and honoured by a command on another: the
// window's Cancel sets it, the command looks at it between files, blocks and lines
// and ends within a block's read. A command that waits (between two looks at a
// growing log) waits on the token, so that a stop request ends the wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovra {

class StopToken {
  public:
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // Asks the command to stop; any thread may call it (not a signal handler).
    void RequestStop();
    // Clears the request, before the next command starts.
    void Reset();
    bool StopRequested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Waits until a stop is requested or timeout has passed; true when one is.
    bool WaitFor(std::chrono::milliseconds timeout) const;

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable requested_;
};

// A token no one ever sets: what a command sees when nothing can stop it.
const StopToken& NeverStopped();

} // namespace tovra
