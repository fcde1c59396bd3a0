#include "cli/ProcessEnd.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tovra::cli {

namespace {

std::atomic<bool> gProcessEndsAfterRun{false};

} // namespace

void SetProcessEndsAfterRun(bool ends) {
    gProcessEndsAfterRun = ends;
}

bool ProcessEndsAfterRun() {
    return gProcessEndsAfterRun;
}

void KeepUntilProcessEnd(std::shared_ptr<void> object) {
    // Never destroyed: what it holds stays reachable to the end (no leak to report).
    static auto* const kept = new std::vector<std::shared_ptr<void>>();
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(std::move(object));
}

} // namespace tovra::cli
