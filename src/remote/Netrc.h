// The user's netrc file (~/.netrc, _netrc on Windows): "machine HOST login USER password
// PASSWORD" entries and one "default" entry, tokens separated by any white space over any
// lines, read tolerantly: "account" and "port" are skipped with their value, a "macdef"
// with its lines up to the next empty line, anything else unknown on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::remote {

struct NetrcEntry {
    std::string Machine; // empty for "default"
    std::string Login;
    std::string Password;
    bool HasPassword = false;
};

std::vector<NetrcEntry> ParseNetrc(std::string_view bytes);

// The entry for host (compared without regard to ASCII case) and, when user is not
// empty, for that login (an entry without a login fits any user); else the default
// entry on the same terms. Nothing when none fits.
std::optional<NetrcEntry> FindNetrcEntry(const std::vector<NetrcEntry>& entries,
                                         std::string_view host, std::string_view user);

} // namespace tovra::remote
