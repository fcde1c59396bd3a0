/*
 * Sets, clears and waits on a stop flag, storing it under the mutex so that a waiter cannot miss a
 * request between its check and its sleep.
 */
#include "platform/StopToken.h"

namespace tovra {

void StopToken::RequestStop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    // Notified after the lock is released, so woken waiters find the mutex free.
    requested_.notify_all();
}

void StopToken::Reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(false, std::memory_order_relaxed);
}

bool StopToken::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return requested_.wait_for(lock, timeout, [this] { return StopRequested(); });
}

const StopToken& NeverStopped() {
    static const StopToken never;
    return never;
}

} // namespace tovra
