// The address of a remote log directory: ftp://[USER@]HOST[:PORT]/PATH/, ftps://... (the
// same server with explicit TLS, AUTH TLS on the control connection) or
// sftp://[USER@]HOST[:PORT]/PATH/. A password is never part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::remote {

enum class Scheme { Ftp, Ftps, Sftp };

struct RemoteUrl {
    Scheme Protocol = Scheme::Ftp;
    std::string User; // as written, percent-decoded; empty when none was given
    std::string Host; // a name, an IPv4 address or an IPv6 address without its brackets
    int Port = 0;     // 0: the protocol's own (21, 22)
    std::string Path; // percent-encoded as written, from the first "/", ending with "/"

    // The protocol's port when none was given.
    int EffectivePort() const;
    // "ftp", "ftps" or "sftp".
    std::string_view SchemeName() const;
    // The address of the directory or of a file in it as libcurl takes it: always
    // "ftp://" for FTPS (TLS is asked for on the plain port), no user, the file's name
    // percent-encoded byte by byte.
    std::string CurlUrl(std::string_view fileName = {}) const;
    // The address as the program shows it, without the user.
    std::string Shown() const;
};

// Parses and checks text; the reason it is refused otherwise (a password in it, an
// unknown scheme, no host, a bad port, a path that names no directory).
struct UrlResult {
    std::optional<RemoteUrl> Url;
    std::string Error;
};
UrlResult ParseRemoteUrl(std::string_view text);

// bytes with every byte but the unreserved ones (letters, digits, "-._~") as %XX.
std::string PercentEncode(std::string_view bytes);

} // namespace tovra::remote
