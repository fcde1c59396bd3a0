/*
 * Starts and stops the local servers the remote tests fetch from: an FTP server script under
 * Python, and OpenSSH's sshd. Each runs under timeout so it ends by itself. ServerProcess runs a
 * child with piped stdin and stdout and with stderr appended to a log. The FTP script reports its
 * port as the first stdout line, which ReadPort reads; sshd is given a port from FreePort and
 * awaited with WaitForPort. Helpers also make certificates and keys and name the current user.
 */
#include "remote/RemoteServers.h"

#include "support/Process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef TOVRA_REMOTE_TESTS_DIR
#error "TOVRA_REMOTE_TESTS_DIR names tests/remote"
#endif

namespace tovra::testing {

namespace {

// Every server of a test ends by itself after this many seconds.
constexpr int kServerLimitSeconds = 180;

} // namespace

// The child reads the in pipe as stdin and writes the out pipe as stdout, while the parent keeps
// the other ends. execv takes argv[0] as a path with no PATH search, and exit code 127 marks a
// failed exec. putenv adds to the inherited environment rather than replacing it.
bool ServerProcess::Start(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment, const std::string& logPath) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, 2);
        }
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        // A process group of its own, so the test's kill reaches all of it.
        setpgid(0, 0);
        for (const std::string& variable : environment) {
            putenv(const_cast<char*>(variable.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    pid_ = child;
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    // Close-on-exec keeps later children from inheriting these ends. A stray copy of the stdin end
    // would hold the pipe open after Stop closes it.
    fcntl(stdinFd_, F_SETFD, FD_CLOEXEC);
    fcntl(stdoutFd_, F_SETFD, FD_CLOEXEC);
    return true;
}

// Reads one byte at a time so nothing past the first line is taken, polling at least 1 ms per try.
// It returns the line's leading number ("2121\n" gives 2121), or 0 if no full line came before the
// timeout or the pipe closed.
int ServerProcess::ReadPort(std::chrono::milliseconds timeout) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && line.find('\n') == std::string::npos) {
        pollfd fd{stdoutFd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) {
            continue;
        }
        char c = 0;
        if (read(stdoutFd_, &c, 1) != 1) {
            break;
        }
        line.push_back(c);
    }
    return line.find('\n') == std::string::npos ? 0 : std::atoi(line.c_str());
}

// setpgid made the child's process group number equal to its pid, so the whole group is killed as
// well as the child. waitpid then reaps the child.
void ServerProcess::Kill() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Closing stdin first lets a child reading it see end of file. SIGTERM is followed by about one
// second of polling, 50 times 20 ms. Kill then does nothing if the child was reaped, and otherwise
// forces it.
void ServerProcess::Stop() {
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
}

// Binding loopback port 0 lets the kernel pick a free port, which getsockname reads back. The
// socket is closed again, and 0 means no port was found.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Opens a new socket for each try, every 50 ms, until a connect succeeds or the time runs out.
bool WaitForPort(int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool StartFtpServer(ServerProcess& server, const FtpServerOptions& options, int& port,
                    const std::string& logPath) {
    // timeout gets 10 seconds more than the script's own --limit, so it acts only if the script
    // does not end itself.
    std::vector<std::string> argv = {
        "/usr/bin/timeout", std::to_string(kServerLimitSeconds + 10),
        "/usr/bin/python3", std::string(TOVRA_REMOTE_TESTS_DIR) + "/ftp_server.py",
        options.Root,       options.User,
        "--limit",          std::to_string(kServerLimitSeconds)};
    if (!options.Cert.empty()) {
        argv.insert(argv.end(), {"--tls", options.Cert, options.Key});
    }
    if (options.NoMlsd) {
        argv.push_back("--no-mlsd");
    }
    if (!options.Hostile.empty()) {
        argv.insert(argv.end(), {"--hostile", options.Hostile});
    }
    if (options.Rate != 0) {
        argv.insert(argv.end(), {"--rate", std::to_string(options.Rate)});
    }
    // The password travels in the environment, not on the command line.
    if (!server.Start(argv, {"FTP_TEST_PASSWORD=" + options.Password}, logPath)) {
        return false;
    }
    // Port 0 means no port line arrived within 20 seconds.
    port = server.ReadPort(std::chrono::seconds(20));
    return port != 0;
}

bool RunQuiet(const std::vector<std::string>& argv) {
    return RunProcess(argv).exitCode == 0;
}

bool MakeCertificates(const std::string& folder) {
    const std::string openssl = "/usr/bin/openssl";
    auto path = [&](const char* name) { return folder + name; };
    WriteFile(path("server.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    return RunQuiet({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=tovra test CA", "-keyout", path("ca.key"), "-out", path("ca.pem")}) &&
           RunQuiet({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=another CA", "-keyout", path("other-ca.key"), "-out",
                     path("other-ca.pem")}) &&
           RunQuiet({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", path("server.key"), "-out",
                     path("server.csr")}) &&
           RunQuiet({openssl, "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"),
                     "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                     path("server.ext"), "-out", path("server.pem")});
}

std::string CurrentUserName() {
    const passwd* account = getpwuid(getuid());
    // Falls back to root when the user id has no account entry.
    return account != nullptr ? account->pw_name : "root";
}

// folder is joined to names directly and must end in a separator; sshFolder gets one added. The
// user's public key becomes the only authorized key.
bool StartSshServer(SshServer& server, const std::string& folder, const std::string& sshFolder) {
    const std::string keygen = "/usr/bin/ssh-keygen";
    mkdir(sshFolder.c_str(), 0700);
    if (!RunQuiet({keygen, "-q", "-t", "ed25519", "-N", "", "-C", "tovra-test-host", "-f",
                   folder + "host_ed25519"}) ||
        !RunQuiet({keygen, "-q", "-t", "ed25519", "-N", "", "-C", "tovra-test-user", "-f",
                   sshFolder + "/id_ed25519"})) {
        return false;
    }
    WriteFile(folder + "authorized_keys", ReadFile(sshFolder + "/id_ed25519.pub"));
    server.HostKeyPublic = ReadFile(folder + "host_ed25519.pub");
    {
        // A public key file holds type, blob and comment separated by spaces; the blob is the text
        // between the first two.
        const std::size_t first = server.HostKeyPublic.find(' ');
        const std::size_t second = server.HostKeyPublic.find(' ', first + 1);
        server.HostKeyBlobBase64 = server.HostKeyPublic.substr(first + 1, second - first - 1);
    }
    server.Port = FreePort();
    // sshd listens only on loopback and allows key login only. StrictModes is off so the
    // permissions of the temporary folders do not block the key files.
    WriteFile(folder + "sshd_config", "Port " + std::to_string(server.Port) +
                                          "\n"
                                          "ListenAddress 127.0.0.1\n"
                                          "HostKey " +
                                          folder + "host_ed25519\n" + "PidFile none\n" +
                                          "AuthorizedKeysFile " + folder +
                                          "authorized_keys\n"
                                          "PermitRootLogin prohibit-password\n"
                                          "StrictModes no\n"
                                          "UsePAM no\n"
                                          "PasswordAuthentication no\n"
                                          "KbdInteractiveAuthentication no\n"
                                          "Subsystem sftp internal-sftp\n");
    if (getuid() == 0) {
        // The privilege separation directory the package's service would make.
        mkdir("/run/sshd", 0755);
    }
    // -D keeps sshd in the foreground, so the started process is the server. -e sends its log to
    // stderr, which Start appends to sshd.log.
    if (!server.Process.Start({"/usr/bin/timeout", std::to_string(kServerLimitSeconds),
                               "/usr/sbin/sshd", "-D", "-e", "-f", folder + "sshd_config"},
                              {}, folder + "sshd.log")) {
        return false;
    }
    // sshd prints no port line, so readiness is judged by a successful connect.
    return WaitForPort(server.Port, std::chrono::seconds(20));
}

} // namespace tovra::testing
