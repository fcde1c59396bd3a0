// Running another program for the watch's alerts: without a shell, with the given bytes
// on its standard input.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct ProgramEnd {
    int StartError = 0; // the program could not be started: the system's error number
    bool Exited = false;
    int ExitStatus = 0;
    int Signal = 0;         // the signal that ended it
    bool Abandoned = false; // ended early because stop was set
};

// Runs argv[0] (looked up in PATH when it holds no "/") with argv, input on its
// standard input (closed after it) and its standard output sent to this program's
// standard error, in a process group of its own, and waits for it to end. When stop is
// set meanwhile the group is asked to end (SIGTERM), and killed when the program has not
// ended within graceMs.
ProgramEnd RunProgram(const std::vector<std::string>& argv, std::string_view input,
                      const std::atomic<bool>& stop, int graceMs = 300);

// While alive, a request to stop the program (SIGINT or SIGTERM; Ctrl+C or Ctrl+Break
// on Windows) calls onStop, which may only do what a signal handler may, instead of
// ending the program; a closed pipe (SIGPIPE) ends nothing. What was set before comes
// back at the end. One at a time.
class StopRequests {
  public:
    explicit StopRequests(void (*onStop)());
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

  private:
    struct Saved;
    Saved* saved_;
};

// True when error (of OpenForFollowing) means that the file is not there any more.
bool IsFileGoneError(int error);

} // namespace tovra
