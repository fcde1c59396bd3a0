/*
 * Runs a program to its end and returns its exit status with all it wrote to stdout and stderr.
 * RunProcess does the work, and the RunTovra functions put the build's tovra binary in front of
 * the arguments. The nobody helpers let a test running as root see what an ordinary user would.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, int asUser, int asGroup) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        // A failed pipe gives the default result: exit code -1, no signal, no output.
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        // Groups first, then group id, then user id: after setuid a process without root can no
        // longer change the other two. Exit code 126 tells this failure apart from a failed
        // execv's 127.
        if (asUser >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(asGroup)) != 0 ||
             setuid(static_cast<uid_t>(asUser)) != 0)) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Both pipes are polled so the program never blocks on a full pipe that nobody is reading.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that a closed pipe is read to its end. A closed entry has fd
            // -1, which poll leaves out.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[65536];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult RunTovra(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOVRA_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

int NobodyUid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? static_cast<int>(entry->pw_uid) : 65534;
}

int NobodyGid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? static_cast<int>(entry->pw_gid) : 65534;
}

bool CanRunAsNobody() {
    return geteuid() == 0;
}

ProcessResult RunTovraAsNobody(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOVRA_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, NobodyUid(), NobodyGid());
}

} // namespace tovra::testing
