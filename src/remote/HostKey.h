// The SSH server's host key as ssh shows and records it: its fingerprint
// ("SHA256:" and the base64 of the key's SHA-256, without padding) and its line in
// known_hosts ("[HOST]:PORT TYPE BASE64" off port 22).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::remote {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes);

// Standard base64; padded with "=" when pad is set.
std::string Base64(std::string_view bytes, bool pad = true);

// "SHA256:..." of the key's bytes (the blob the server sent).
std::string HostKeyFingerprint(std::string_view keyBlob);

// The key type named at the start of the blob ("ssh-ed25519"); empty when the blob
// does not start with one.
std::string HostKeyType(std::string_view keyBlob);

// The host as known_hosts names it: HOST on port 22, "[HOST]:PORT" on another.
std::string KnownHostsName(std::string_view host, int port);

// True when a line of the known_hosts text names the host (on port 22 by its name, on
// another as "[HOST]:PORT") in its plain, comma-separated hosts field, with any key,
// also a revoked or certificate-authority line: such a host is not new, whatever key a
// library that skips the line it cannot read would report. Hashed names are not looked
// at.
bool KnownHostsNamesHost(std::string_view knownHosts, std::string_view host, int port);

// The line for known_hosts, with its end.
std::string KnownHostsLine(std::string_view host, int port, std::string_view keyBlob);

} // namespace tovra::remote
