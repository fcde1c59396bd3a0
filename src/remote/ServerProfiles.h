// The servers an admin fetches from, one file for the window and the command line:
// $XDG_CONFIG_HOME/tovra/servers.ini (%APPDATA%\tovra\servers.ini on Windows), a section
// per server:
//
//   [main]
//   logs = sftp://admin@example.org/ut/Logs/
//   dir = /home/admin/ut-logs/main
//   webadmin = http://example.org:8080/ServerAdmin/
//
// Read strictly: an unknown key, a key outside a section, a section or key given twice
// or a line that is none of these is an error naming its line. A password has no place
// in it (nor in the logs address).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::remote {

struct ServerProfile {
    std::string Name;
    std::string Logs;
    std::string Dir;
    std::string WebAdmin;
};

struct ProfilesResult {
    std::vector<ServerProfile> Profiles;
    std::string Error; // "line N: ..." when the file was refused
};

ProfilesResult ParseServerProfiles(std::string_view bytes);

// The profiles file of the user ("" when no folder for it is known).
std::string ServerProfilesPath();

// The profile name in the file at path; the error (no such file, a refused file, no such
// server) otherwise.
struct ProfileLookup {
    std::optional<ServerProfile> Profile;
    std::string Error;
};
ProfileLookup FindServerProfile(const std::string& path, std::string_view name);

} // namespace tovra::remote
