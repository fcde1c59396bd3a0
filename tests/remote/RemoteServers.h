// Real servers on 127.0.0.1 for the fetch tests: pyftpdlib's FTP and FTPS server
// (ftp_server.py) and OpenSSH's sshd, each on a free port, each ending by itself after a
// time limit and killed by the test that started it.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra::testing {

// A server process: its standard input is a pipe it watches (closed, it ends), its first
// line on standard output may be its port.
class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    // Starts argv with the extra environment variables ("NAME=VALUE"), its standard error
    // to logPath. False when it could not be started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& logPath);
    // The first line it writes (its port), waited for at most timeout; 0 when none came.
    int ReadPort(std::chrono::milliseconds timeout);
    // Ends it at once (SIGKILL), as a server that dies mid-transfer.
    void Kill();
    // Asks it to end and waits a little, then kills it.
    void Stop();
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
};

// A port nobody listens on right now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port, within timeout.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// The FTP server for user with password over root; tls: the certificate and key files.
struct FtpServerOptions {
    std::string Root;
    std::string User = "admin";
    std::string Password = "s3cret pass";
    std::string Cert, Key; // both set: explicit TLS required
    bool NoMlsd = false;
    std::string Hostile; // an extra listed name
    int Rate = 0;        // bytes a second a download is slowed to
};
bool StartFtpServer(ServerProcess& server, const FtpServerOptions& options, int& port,
                    const std::string& logPath);

// Runs argv quietly; true when it exited with 0.
bool RunQuiet(const std::vector<std::string>& argv);

// A CA and a server certificate for 127.0.0.1 signed by it, made with openssl in folder:
// ca.pem, server.pem, server.key. Also another CA (other-ca.pem) that signed nothing here.
bool MakeCertificates(const std::string& folder);

// An sshd of its own on a free port: host key, the user's key (accepted for the user the
// tests run as) and config in folder; home/.ssh holds the user's key for the fetch.
struct SshServer {
    ServerProcess Process;
    int Port = 0;
    std::string HostKeyPublic; // the host key's public line
    std::string HostKeyBlobBase64;
};
bool StartSshServer(SshServer& server, const std::string& folder, const std::string& sshFolder);

// The name of the user the tests run as.
std::string CurrentUserName();

} // namespace tovra::testing
