/*
 * Runs an external program and lets a signal ask it to stop. RunProgram spawns argv through a pipe
 * that becomes the program's standard input, sends its standard output to this process's standard
 * error, and starts it in a process group of its own. It writes the input without blocking and
 * then checks every 20 ms whether the program has ended. Once stop is set, it sends SIGTERM to the
 * group, waits up to graceMs, then sends SIGKILL. StopRequests routes SIGINT and SIGTERM to one
 * callback held in g_onStop and restores the earlier handlers when it is destroyed.
 */
#include "platform/Program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tovra {

namespace {

// A normal exit sets Exited and ExitStatus, and a death by signal sets Signal. Any other status
// leaves end as it was.
void Ended(int status, ProgramEnd& end) {
    if (WIFEXITED(status)) {
        end.Exited = true;
        end.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.Signal = WTERMSIG(status);
    }
}

// Reaps pid when it has ended; true then.
bool Reap(pid_t pid, ProgramEnd& end) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
        Ended(status, end);
        return true;
    }
    // A result of 0 means the program is still running, so this gives false. An interrupted call
    // also gives false, so the next poll retries it. Any other failure counts as ended, with end
    // left unfilled.
    return got < 0 && errno != EINTR; // gone already
}

} // namespace

ProgramEnd RunProgram(const std::vector<std::string>& argv, std::string_view input,
                      const std::atomic<bool>& stop, int graceMs) {
    ProgramEnd end;
    if (argv.empty()) {
        end.StartError = EINVAL;
        return end;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        end.StartError = errno;
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the new descriptor, so only the copy at standard input survives
    // the exec of the pipe2 ends.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The program gets the signal dispositions and mask of a fresh process, whatever
    // the watch set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own, so that what it starts (a script's curl) ends with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // The spawn searches PATH for args[0] and returns an error number instead of setting errno.
    // args points into argv's strings, which outlive the call.
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    if (spawned != 0) {
        ::close(fds[1]);
        end.StartError = spawned;
        return end;
    }

    // The input, without blocking on a program that does not read it.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    bool reaped = false;
    while (written < input.size() && !stop.load()) {
        const ssize_t n = ::write(fds[1], input.data() + written, input.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // Waits at most 50 ms for room in the pipe, so a stop request is still seen promptly.
            pollfd out{fds[1], POLLOUT, 0};
            ::poll(&out, 1, 50);
            continue;
        }
        break; // EPIPE: it does not read its input, which is its own affair
    }
    ::close(fds[1]);

    while (!reaped) {
        reaped = Reap(pid, end);
        if (reaped) {
            break;
        }
        if (stop.load()) {
            end.Abandoned = true;
            ::kill(-pid, SIGTERM);
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
            // With graceMs at 2000, this polls about 200 times, 10 ms apart.
            while (!(reaped = Reap(pid, end)) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!reaped) {
                ::kill(-pid, SIGKILL);
                int status = 0;
                // Blocks until the killed program is reaped and retries only on EINTR.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                Ended(status, end);
                reaped = true;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return end;
}

namespace {
void (*g_onStop)() = nullptr;
void OnStopSignal(int) {
    if (g_onStop != nullptr) {
        g_onStop();
    }
}
} // namespace

struct StopRequests::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction pipe {};
};

// No SA_RESTART flag is set, so a stop signal interrupts blocking calls with EINTR. This is why
// the loops here retry on it.
StopRequests::StopRequests(void (*onStop)()) : saved_(new Saved) {
    g_onStop = onStop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_->interrupt);
    sigaction(SIGTERM, &action, &saved_->terminate);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_->pipe);
}

// Restores the same three signals before clearing the callback, so the handler never sees it unset
// while it is still installed.
StopRequests::~StopRequests() {
    sigaction(SIGINT, &saved_->interrupt, nullptr);
    sigaction(SIGTERM, &saved_->terminate, nullptr);
    sigaction(SIGPIPE, &saved_->pipe, nullptr);
    g_onStop = nullptr;
    delete saved_;
}

bool IsFileGoneError(int error) {
    return error == ENOENT;
}

} // namespace tovra
