// `tovra fetch --from URL --dir DIR`: the logs of a remote directory mirrored into a
// local one (src/remote). It reads its own options, as the watch does.
#pragma once

#include <cstdio>
#include <string_view>

namespace tovra::cli {

extern const char* const kFetchSynopsis;
inline constexpr std::string_view kFetchSummary =
    "mirrors the logs of a server's FTP, FTPS or SFTP directory into DIR";

// Exit status: 0 every log fetched, 1 one failed (or the connection, the login, the
// listing), 2 usage error.
int RunFetchCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

void PrintFetchUsage(std::FILE* to);

} // namespace tovra::cli
