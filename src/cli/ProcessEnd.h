// What a command built, once it is no longer needed at the end of a run of the program:
// freed, or left to the system when the process ends right after the run. Freeing full
// tables one record at a time costs tens of milliseconds after the output is written;
// the system takes the whole process's memory back at once.
#pragma once

#include <memory>

namespace tovra::cli {

// Set by a program that ends as soon as its command returns. Off by default, for
// callers that run many commands in one process (the tests).
void SetProcessEndsAfterRun(bool ends);
bool ProcessEndsAfterRun();

// Keeps object reachable, and never frees it, until the process ends.
void KeepUntilProcessEnd(std::shared_ptr<void> object);

// Frees object now, or hands it to the process's end when that comes right after the
// run.
template <class T> void Dispose(std::unique_ptr<T> object) {
    if (object != nullptr && ProcessEndsAfterRun()) {
        KeepUntilProcessEnd(std::shared_ptr<void>(object.release(), [](void*) {}));
    }
}

// Disposes of its object when it goes out of scope (Dispose).
template <class T> class DisposeAtScopeEnd {
  public:
    explicit DisposeAtScopeEnd(std::unique_ptr<T>& object) : object_(object) {}
    DisposeAtScopeEnd(const DisposeAtScopeEnd&) = delete;
    DisposeAtScopeEnd& operator=(const DisposeAtScopeEnd&) = delete;
    ~DisposeAtScopeEnd() { Dispose(std::move(object_)); }

  private:
    std::unique_ptr<T>& object_;
};

} // namespace tovra::cli
