// Runs the `tovra` binary of this build as a child process the way faults need it:
// under a file-size limit, with a time limit after which it is killed (so a blocked
// run fails its test instead of hanging the suite), started without waiting so that a
// test can signal it, and with its peak memory.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra::testing {

struct ChildOptions {
    long long fileSizeLimit = -1; // bytes; RLIMIT_FSIZE with SIGXFSZ ignored; -1: none
    int timeLimitSeconds = 60;
    std::vector<std::string> environment; // NAME=VALUE, added to the child's
};

struct ChildResult {
    int exitCode = -1; // -1 when it did not exit normally
    int signal = 0;    // the signal that ended it
    bool timedOut = false;
    // The program's peak resident memory (VmHWM), sampled from /proc every millisecond
    // while it runs; a peak in its last millisecond may be missed.
    long peakKiB = 0;
    std::string out;
    std::string err;
};

class Child {
  public:
    // Starts tovra with args; its standard output and error go to files.
    Child(const std::vector<std::string>& args, const ChildOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // True once the child has ended (it is then reaped; Wait returns at once).
    bool Ended();
    ChildResult Wait();

  private:
    pid_t pid_ = -1;
    int timeLimit_;
    std::string outPath_;
    std::string errPath_;
    bool reaped_ = false;
    ChildResult result_;

    void Reap(int status);
    void Sample();
};

// Starts tovra and waits for it.
ChildResult RunTovraChild(const std::vector<std::string>& args, const ChildOptions& options = {});

} // namespace tovra::testing
