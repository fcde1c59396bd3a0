/*
 * Runs a program beside a test and collects its stdout and stderr on two threads while the test
 * goes on. Each reading thread appends to out_ or err_ under mutex_ and lowers collecting_ when
 * its pipe ends. Out and Err copy under that lock, and the WaitFor methods poll those copies
 * through Until. Wait reaps the child and then waits for the readers. The destructor kills a
 * program not yet reaped and joins both threads.
 */
#include "support/Background.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::testing {

namespace {

// Calls done every 5 ms until it returns true (then true) or the deadline has passed (then false).
// done is asked before the deadline is checked, so a timeoutMs of 0 still asks it once.
bool Until(int timeoutMs, const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

std::vector<std::string> TovraArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOVRA_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

Background::Background(const std::vector<std::string>& argv) {
    int out[2], err[2];
    // O_CLOEXEC makes execv close these ends in the child, so only the program's fds 1 and 2, and
    // what it passes on, keep the write sides open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The test's own dispositions are not the program's.
        signal(SIGINT, SIG_DFL);
        // An ignored signal stays ignored across execv, so without these a test that ignores one
        // would hand that on.
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends were closed just above, so each read ends once the program and anything it
    // started have closed theirs.
    outThread_ = std::thread([this, fd = out[0]] { Collect(fd, out_); });
    errThread_ = std::thread([this, fd = err[0]] { Collect(fd, err_); });
}

Background::~Background() {
    // A program already reaped has exitCode_ or signal_ set and is not killed again.
    if (pid_ > 0 && exitCode_ == -1 && signal_ == 0) {
        ::kill(pid_, SIGKILL);
        Wait(10000);
    }
    if (outThread_.joinable()) {
        outThread_.join();
    }
    if (errThread_.joinable()) {
        errThread_.join();
    }
}

void Background::Collect(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    collecting_.fetch_sub(1);
}

std::string Background::Out() {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string Background::Err() {
    std::lock_guard lock(mutex_);
    return err_;
}

bool Background::WaitForOutLines(std::size_t lines, int timeoutMs) {
    return Until(timeoutMs, [&] {
        const std::string out = Out();
        // Counts LF bytes, so "a\nb" is one line and the unterminated rest is not counted.
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= lines;
    });
}

bool Background::WaitForErr(const std::string& text, int timeoutMs) {
    return Until(timeoutMs, [&] { return Err().find(text) != std::string::npos; });
}

void Background::Signal(int signal) {
    ::kill(pid_, signal);
}

bool Background::Wait(int timeoutMs) {
    if (exitCode_ != -1 || signal_ != 0) {
        return true;
    }
    const bool ended = Until(timeoutMs, [&] {
        int status = 0;
        // WNOHANG gives 0 while the program runs; anything but its pid, an error included, keeps
        // the poll going until timeoutMs.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) {
            return false;
        }
        if (WIFEXITED(status)) {
            exitCode_ = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            signal_ = WTERMSIG(status);
        }
        return true;
    });
    // The program's last lines may still be in the pipes when it is reaped. A program
    // it started may hold them open longer; that is not waited for.
    if (ended) {
        // The outcome is not returned: after 2000 ms Wait reports the end with whatever output was
        // collected by then.
        Until(2000, [&] { return collecting_.load() == 0; });
    }
    return ended;
}

} // namespace tovra::testing
