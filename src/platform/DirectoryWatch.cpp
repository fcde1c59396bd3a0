/*
 * Polls a directory on a fixed schedule. PollSchedule keeps the time of the next look, and
 * PollingWatch sleeps on its Waker until then, reporting Everything once the look is due; Wake
 * cuts the sleep short.
 */
#include "platform/DirectoryWatch.h"

#include "platform/PollingWatch.h"

#include <algorithm>
#include <cmath>

namespace tovra {

// The interval is rounded up to whole milliseconds and kept between 1 ms and one day: 2.5 s gives
// 2500 ms, and 0.0004 s gives 1 ms.
PollSchedule::PollSchedule(double seconds)
    : interval_(std::chrono::milliseconds(
          static_cast<long long>(std::clamp(std::ceil(seconds * 1000.0), 1.0, 86400000.0)))),
      next_(std::chrono::steady_clock::now() + interval_) {}

int PollSchedule::WaitMs(int timeoutMs) const {
    const auto left = next_ - std::chrono::steady_clock::now();
    // Rounded up, so that a wait never ends just before the look is due.
    long long ms =
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
    if (timeoutMs >= 0) {
        ms = std::min<long long>(ms, timeoutMs);
    }
    return static_cast<int>(ms);
}

bool PollSchedule::Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) {
        return false;
    }
    // A look that came late does not make the next ones come in a burst.
    next_ += interval_;
    // With a 1000 ms interval due at 1000 and checked at 3500, next_ becomes 2000, which is still
    // past, so it becomes 4500.
    if (next_ <= now) {
        next_ = now + interval_;
    }
    return true;
}

namespace {

class PollingWatch final : public DirectoryWatch {
  public:
    PollingWatch(double seconds, std::unique_ptr<Waker> waker)
        : schedule_(seconds), waker_(std::move(waker)) {}
    bool Wait(DirectoryChanges& changes, int timeoutMs) override {
        changes = DirectoryChanges{};
        // A Sleep that returns false means Wake was called; a sleep that ends before the look is
        // due leaves Due false and changes empty.
        if (!waker_->Sleep(schedule_.WaitMs(timeoutMs))) {
            return false;
        }
        changes.Everything = schedule_.Due();
        return true;
    }
    void Wake() override { waker_->Wake(); }
    bool Notifies() const override { return false; }

  private:
    PollSchedule schedule_;
    std::unique_ptr<Waker> waker_;
};

} // namespace

std::unique_ptr<DirectoryWatch> MakePollingWatch(double seconds, std::unique_ptr<Waker> waker) {
    return std::make_unique<PollingWatch>(seconds, std::move(waker));
}

} // namespace tovra
