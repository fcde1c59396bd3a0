// When a polling directory watch looks at its directory: every interval, from the
// watch's start, however often a shorter wait ends in between. Shared by every port.
#pragma once

#include <chrono>

namespace tovra {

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

} // namespace tovra
