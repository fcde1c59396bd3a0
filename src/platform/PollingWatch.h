// The polling directory watch every port shares: it looks at the directory every
// interval and sleeps in between on the port's own means of being woken.
// Only the ports' DirectoryWatch sources include this.
#pragma once

#include "platform/DirectoryWatch.h"

#include <chrono>
#include <memory>

namespace tovra {

// When a polling watch looks at its directory: every interval, from the watch's start,
// however often a shorter wait ends in between.
class PollSchedule {
  public:
    // seconds is clamped to 1 ms .. 1 day.
    explicit PollSchedule(double seconds);

    // How long to wait now, in milliseconds: until the next look, or timeoutMs when
    // that is sooner (-1: no limit).
    int WaitMs(int timeoutMs) const;

    // After a wait: true when the look is due, and the next one is then scheduled.
    bool Due();

  private:
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point next_;
};

// What a polling watch sleeps on: the port's own (a pipe, an event).
class Waker {
  public:
    virtual ~Waker() = default;
    // Sleeps timeoutMs (>= 0) without using the processor; false when woken by Wake.
    virtual bool Sleep(int timeoutMs) = 0;
    // Ends the current or next Sleep at once; safe from another thread and from a
    // signal handler.
    virtual void Wake() = 0;
};

std::unique_ptr<DirectoryWatch> MakePollingWatch(double seconds, std::unique_ptr<Waker> waker);

} // namespace tovra
