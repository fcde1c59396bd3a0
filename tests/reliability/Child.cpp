/*
 * Starts the tovra binary of this build in a forked child with standard input from /dev/null,
 * standard output and error sent to two temporary files, extra environment entries and an optional
 * file-size limit. Wait polls Ended every millisecond until the child is reaped, and sends SIGKILL
 * once the time limit has passed. Each poll first samples the peak resident memory from /proc.
 * Reap records the exit code or signal and reads both files into the result. The destructor kills
 * and reaps a child that is still running, then removes the files.
 */
#include "reliability/Child.h"

#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tovra::testing {

namespace {

std::string OutputPath(const char* what) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/tovra-child-" + what + "-XXXXXX";
    // mkstemp creates the file, which makes the path unique; the child later opens it by name with
    // O_TRUNC.
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
        ::close(fd);
    }
    return pattern;
}

} // namespace

Child::Child(const std::vector<std::string>& args, const ChildOptions& options)
    : timeLimit_(options.timeLimitSeconds), outPath_(OutputPath("out")),
      errPath_(OutputPath("err")) {
    std::vector<std::string> argv = {TOVRA_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    // Only the child takes this branch; it changes its own descriptors and limits, then replaces
    // itself.
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& variable : options.environment) {
            ::putenv(const_cast<char*>(variable.c_str()));
        }
        if (options.fileSizeLimit >= 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        // execv does no PATH search, so the binary's path must be complete; exit code 127 marks a
        // failed exec.
        execv(pointers[0], pointers.data());
        _exit(127);
    }
}

Child::~Child() {
    // Wait reaps the killed child and reads its output before the files are unlinked.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
}

void Child::Signal(int signal) const {
    ::kill(pid_, signal);
}

void Child::Sample() {
    // Only once the program runs: before its exec the child is a copy of this test.
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (status == nullptr) {
        return;
    }
    char line[256];
    bool program = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Name:", 5) == 0) {
            // The Name line comes before VmHWM, so the flag decides whether the next VmHWM counts.
            program = std::strstr(line, "tovra") != nullptr;
        } else if (program && std::strncmp(line, "VmHWM:", 6) == 0) {
            result_.peakKiB = std::max(result_.peakKiB, std::atol(line + 6));
        }
    }
    std::fclose(status);
}

void Child::Reap(int status) {
    reaped_ = true;
    // If neither case holds, exitCode stays -1 and signal stays 0.
    if (WIFEXITED(status)) {
        result_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result_.signal = WTERMSIG(status);
    }
    result_.out = ReadFile(outPath_);
    result_.err = ReadFile(errPath_);
}

bool Child::Ended() {
    if (reaped_) {
        return true;
    }
    Sample();
    int status = 0;
    // WNOHANG returns 0 while the child runs, so polling never blocks.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        Reap(status);
        return true;
    }
    return false;
}

ChildResult Child::Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimit_);
    while (!Ended()) {
        // The flag makes SIGKILL go out once; the loop still waits until the child is reaped.
        if (std::chrono::steady_clock::now() > deadline && !result_.timedOut) {
            result_.timedOut = true;
            ::kill(pid_, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result_;
}

ChildResult RunTovraChild(const std::vector<std::string>& args, const ChildOptions& options) {
    Child child(args, options);
    return child.Wait();
}

} // namespace tovra::testing
