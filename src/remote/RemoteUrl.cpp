/*
 * Parses an ftp, ftps or sftp directory address into a RemoteUrl, refusing it with a message for
 * the user when any part is malformed. It also renders a parsed address for curl and for display.
 * The parser keeps the path percent-encoded and decodes it only to check it, so CurlUrl appends
 * the path as it stands and adds the file name encoded by PercentEncode.
 */
#include "remote/RemoteUrl.h"

#include <charconv>

namespace tovra::remote {

namespace {

// The value of one hex digit in either case, or -1 for any other byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of percent-encoded text; nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // A "%" needs two more bytes: "a%2Fb" gives "a/b", while "a%2" at the end or "%zz" make
        // the whole text malformed.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Any byte can come out, NUL and "/" included; the callers check the result.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

int RemoteUrl::EffectivePort() const {
    if (Port != 0) {
        return Port;
    }
    // Without a port given, SFTP uses 22 and FTP and FTPS both use 21.
    return Protocol == Scheme::Sftp ? 22 : 21;
}

std::string_view RemoteUrl::SchemeName() const {
    switch (Protocol) {
    case Scheme::Ftp:
        return "ftp";
    case Scheme::Ftps:
        return "ftps";
    case Scheme::Sftp:
        return "sftp";
    }
    // Reached only for a value outside the enum's three.
    return "ftp";
}

namespace {

// The host as an address names it: an IPv6 address in brackets. Built by append, as GCC 12
// sees a false overlap in "[" + string.
void AppendHost(std::string& to, const std::string& host) {
    // Only the bracketed form can leave a ':' in the host, since the unbracketed form splits the
    // port off at the first colon.
    if (host.find(':') == std::string::npos) {
        to += host;
        return;
    }
    to += '[';
    to += host;
    to += ']';
}

} // namespace

std::string RemoteUrl::CurlUrl(std::string_view fileName) const {
    std::string url = Protocol == Scheme::Sftp ? "sftp://" : "ftp://";
    AppendHost(url, Host);
    url += ':';
    url += std::to_string(EffectivePort());
    url += Path;
    url += PercentEncode(fileName);
    return url;
}

std::string RemoteUrl::Shown() const {
    std::string shown(SchemeName());
    shown += "://";
    AppendHost(shown, Host);
    // The shown form has a port only when one was given.
    if (Port != 0) {
        shown += ':';
        shown += std::to_string(Port);
    }
    shown += Path;
    return shown;
}

std::string PercentEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Keeps only ASCII letters, digits and "-._~" and escapes every other byte in upper-case
        // hex: "a b.log" gives "a%20b.log", byte 0xE9 gives "%E9".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return encoded;
}

UrlResult ParseRemoteUrl(std::string_view text) {
    auto refuse = [](std::string reason) { return UrlResult{std::nullopt, std::move(reason)}; };
    // A raw space or control byte anywhere refuses the address, so such bytes must be given as
    // %-escapes.
    for (const char c : text) {
        if (IsControl(static_cast<unsigned char>(c)) || c == ' ') {
            return refuse("the address holds a space or a control character");
        }
    }
    RemoteUrl url;
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return refuse("the address must start with ftp://, ftps:// or sftp://");
    }
    std::string scheme(text.substr(0, schemeEnd));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (scheme == "ftp") {
        url.Protocol = Scheme::Ftp;
    } else if (scheme == "ftps") {
        url.Protocol = Scheme::Ftps;
    } else if (scheme == "sftp") {
        url.Protocol = Scheme::Sftp;
    } else {
        return refuse("unknown protocol \"" + scheme + "\": use ftp://, ftps:// or sftp://");
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    // The first "/" after "://" starts the path, so an "@" or ":" after it never counts as user or
    // port.
    const std::size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) {
        return refuse("the address names no directory: end it with the directory's path "
                      "and \"/\"");
    }
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view path = rest.substr(pathStart);
    if (path.find_first_of("?#") != std::string_view::npos) {
        return refuse("the address holds a query or a fragment (\"?\", \"#\")");
    }
    // The last "@" splits the user from the host, so "a@b@host" gives the user "a@b".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (userInfo.find(':') != std::string_view::npos) {
            return refuse("the address holds a password: it would show in the process list "
                          "and the shell's history. Put it in ~/.netrc (machine HOST login "
                          "USER password PASSWORD) or in the environment variable "
                          "TOVRA_PASSWORD, or type it when asked");
        }
        const std::optional<std::string> user = PercentDecode(userInfo);
        if (!user || user->empty()) {
            return refuse("the user name in the address is empty or malformed");
        }
        for (const char c : *user) {
            if (IsControl(static_cast<unsigned char>(c))) {
                return refuse("the user name in the address holds a control character");
            }
        }
        url.User = *user;
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return refuse("the address's host has \"[\" without \"]\"");
        }
        // Bracketed: "[::1]:2121" gives the host "::1" and the port 2121.
        url.Host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return refuse("unexpected characters after the host's \"]\"");
            }
            portText = after.substr(1);
            if (portText.empty()) {
                return refuse("the port after \":\" is missing");
            }
        }
    } else {
        // Unbracketed, the first ":" starts the port; an IPv6 address without brackets leaves
        // colons in the port text and is refused there.
        const std::size_t colon = authority.find(':');
        url.Host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) {
                return refuse("the port after \":\" is missing");
            }
        }
    }
    if (url.Host.empty()) {
        return refuse("the address names no host");
    }
    for (const char c : url.Host) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so a host written in UTF-8 is kept as it stands.
        const bool fine = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == ':' ||
                          c == '_' || byte >= 0x80;
        if (!fine) {
            return refuse("the host name \"" + url.Host + "\" holds characters no host has");
        }
    }
    if (!portText.empty()) {
        int port = 0;
        // The whole text must parse as a number from 1 to 65535: "21x", "0" and "70000" are
        // refused, while "021" gives 21.
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return refuse("the port \"" + std::string(portText) +
                          "\" is not a number from 1 to "
                          "65535");
        }
        url.Port = port;
    }
    if (path.back() != '/') {
        return refuse("the address must name a directory: end it with \"/\"");
    }
    // Decoding here only checks the escapes and looks for control bytes such as %00; url.Path
    // keeps the encoded text.
    const std::optional<std::string> decoded = PercentDecode(path);
    if (!decoded) {
        return refuse("the address's path holds a malformed %-escape");
    }
    for (const char c : *decoded) {
        if (c == '\0' || IsControl(static_cast<unsigned char>(c))) {
            return refuse("the address's path holds a control character");
        }
    }
    url.Path = std::string(path);
    return UrlResult{std::move(url), {}};
}

} // namespace tovra::remote
