// The remote directory over libcurl: FTP, FTP with explicit TLS and SFTP (libssh2), one
// connection kept for all the requests of a fetch. The host key of an SFTP server is
// checked against known_hosts; the certificate of an FTPS server against the system's
// CA store or the given CA file. No request waits forever: the connection has a time
// limit, and a transfer that moves less than a byte a second for lowSpeedSeconds ends.
#pragma once

#include "platform/StopToken.h"
#include "remote/Mirror.h"
#include "remote/RemoteUrl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::remote {

struct ConnectOptions {
    RemoteUrl Url;
    std::string User;                    // empty: anonymous FTP
    std::optional<std::string> Password; // never shown, never logged
    std::string CaFile;                  // FTPS: trust this CA file instead of the system's
    std::string KnownHosts;              // SFTP: the known_hosts file
    bool AcceptNewHost = false;          // SFTP: an unknown host's key is added to it
    std::vector<std::string> KeyFiles;   // SFTP: private keys to offer, in order
    long ConnectSeconds = 30;
    long LowSpeedSeconds = 60;
    // SFTP: asked for a password once, when no key was let in and none was given.
    std::function<std::optional<std::string>()> AskPassword;
};

// Why the last request failed, in the terms the program acts on.
enum class Failure {
    None,
    Other,
    LoginDenied,
    UnknownHost,
    ChangedHost,
    Stopped,
    Unreachable // the connection could not be made (again)
};

class CurlSource : public RemoteSource {
  public:
    CurlSource(ConnectOptions options, const StopToken& stop);
    ~CurlSource() override;
    CurlSource(const CurlSource&) = delete;
    CurlSource& operator=(const CurlSource&) = delete;

    bool List(std::vector<RemoteEntry>& entries, std::string& reason) override;
    bool Read(const std::string& name, std::uint64_t offset, std::uint64_t limit, const Sink& sink,
              std::string& reason) override;

    bool Unreachable() const override {
        return failure_ == Failure::Unreachable || failure_ == Failure::LoginDenied;
    }
    Failure LastFailure() const { return failure_; }
    // Another password for the requests from now on (after LoginDenied).
    void SetPassword(std::string password);

    // What libcurl's callbacks see of a request (CurlSource.cpp).
    struct State;

  private:
    bool Perform(std::string& reason);
    bool ListWith(bool mlsd, std::vector<RemoteEntry>& entries, std::string& reason);

    ConnectOptions options_;
    const StopToken& stop_;
    std::unique_ptr<State> state_;
    Failure failure_ = Failure::None;
    std::size_t keyIndex_ = 0;
};

} // namespace tovra::remote
