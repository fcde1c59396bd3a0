// The incremental mirror of a remote directory's logs into a local one: every ".log" (any
// case) of the remote directory, read again only where it changed. A file whose size and
// time are those of the last fetch and whose local copy has that size is left alone; one
// that grew is continued from the local copy's size once the remote file is seen to begin
// as the local one does (its first line, at most 4 KiB); any other change (rotated,
// replaced, shorter) is read whole into a temporary file beside the target and renamed
// over it once complete. A continuation is appended, so a local file is always a prefix
// of what the server had, also when a transfer is cut. A file gone from the server stays.
#pragma once

#include "platform/Host.h"
#include "remote/Listing.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::remote {

// The remote directory as the mirror reads it; CurlSource is the real one.
class RemoteSource {
  public:
    virtual ~RemoteSource() = default;
    // Its entries; false with the reason (the server's or the system's) when it could not
    // be listed.
    virtual bool List(std::vector<RemoteEntry>& entries, std::string& reason) = 0;
    // The bytes of file name from offset on (at most limit of them when limit is not 0),
    // handed to sink piece by piece as they come; sink returns false to end the transfer.
    // False with the reason when the transfer failed or was ended before the file's end
    // (or limit) was reached.
    using Sink = std::function<bool(std::string_view)>;
    virtual bool Read(const std::string& name, std::uint64_t offset, std::uint64_t limit,
                      const Sink& sink, std::string& reason) = 0;
    // After a failed Read: true when the server cannot be reached any more (refused,
    // gone, the login no longer let in), so that the other files are not tried one by one.
    virtual bool Unreachable() const { return false; }
};

// The name of the file in the local directory that keeps what the last fetch saw.
inline constexpr std::string_view kFetchStateName = ".tovra-fetch";

// The most bytes of the first line compared before a file is continued.
inline constexpr std::size_t kFirstLineCheck = 4096;

struct MirrorSummary {
    int New = 0;       // not in the local directory before
    int Grown = 0;     // continued from the local copy's end
    int Replaced = 0;  // read whole again: rotated, replaced or shorter
    int Unchanged = 0; // nothing read
    int Failed = 0;    // named with their reason through the reporter
    std::uint64_t BytesRead = 0;
    bool Stopped = false;    // the reporter's stop request ended it
    bool ListFailed = false; // the directory itself could not be listed (or made)
    int RefusedNames = 0;    // names that would leave the directory (counted in Failed)
    int NotTried = 0;        // left as they were once the server could not be reached
                             // (counted in Failed)
};

// Mirrors the logs of source into directory (made when missing). source names the
// remote directory (its shown address): the state of another source's fetch into the
// same directory is not taken for this one. Each failure is reported as a file error
// "Could not fetch NAME" (caption "Fetch") with its reason; progress goes to the
// reporter's Files progress (one step per log file) and ShowBytesRead.
MirrorSummary MirrorDirectory(RemoteSource& source, std::string_view sourceName,
                              const std::string& directory, Reporter& reporter);

// "N new, N grown, N replaced, N unchanged, N failed; N bytes read".
std::string SummaryLine(const MirrorSummary& summary);

} // namespace tovra::remote
