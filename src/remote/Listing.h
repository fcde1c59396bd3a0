// The listing of a remote directory, read from what the server sent: FTP's MLSD (facts,
// then the name), or a LIST / SFTP long listing in the Unix "ls -l" form or the DOS/IIS
// form. Lines that make no sense are skipped; nothing in them is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::remote {

struct RemoteEntry {
    std::string Name; // the name's bytes as the server sent them
    std::uint64_t Size = 0;
    std::string Time; // the modification time as the listing gives it ("" when none)
    bool IsFile = false;
};

// The most bytes of a listing the program takes in, and of one of its lines.
inline constexpr std::size_t kMaxListingBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxListingLine = 8192;

std::vector<RemoteEntry> ParseMlsd(std::string_view listing);
std::vector<RemoteEntry> ParseList(std::string_view listing);

// One line of each form; nothing for a line that is no entry.
std::optional<RemoteEntry> ParseMlsdLine(std::string_view line);
std::optional<RemoteEntry> ParseListLine(std::string_view line);

// True when name ends with ".log" in any case.
bool HasLogExtension(std::string_view name);

// Why name cannot be a file of the local directory it is fetched into ("" when it can):
// empty, "." or "..", holding "/", "\\", NUL or a control byte, or starting with a drive
// ("C:").
std::string UnsafeNameReason(std::string_view name);

} // namespace tovra::remote
