// A program running beside a test (the watch): its output collected as it comes, signals
// sent to it, its end awaited.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::testing {

class Background {
  public:
    // Starts argv with stdout and stderr collected; stdin is /dev/null.
    explicit Background(const std::vector<std::string>& argv);
    // Kills the program when it still runs.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::string Out();
    std::string Err();
    // Waits (at most timeoutMs) until stdout holds at least lines LF-ended lines.
    bool WaitForOutLines(std::size_t lines, int timeoutMs = 10000);
    // Waits until stderr contains text.
    bool WaitForErr(const std::string& text, int timeoutMs = 10000);

    void Signal(int signal);
    // Waits for the end and for what it wrote before it (unless a program it started
    // keeps its output open); false after timeoutMs. exitCode -1 when it did not exit.
    bool Wait(int timeoutMs = 10000);
    int ExitCode() const { return exitCode_; }
    int TermSignal() const { return signal_; }

  private:
    void Collect(int fd, std::string& into);

    int pid_ = -1;
    int exitCode_ = -1;
    int signal_ = 0;
    std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::atomic<int> collecting_{2}; // outputs not yet read to their end
    std::thread outThread_;
    std::thread errThread_;
};

// The `tovra` binary of this build with args.
std::vector<std::string> TovraArgv(const std::vector<std::string>& args);

} // namespace tovra::testing
