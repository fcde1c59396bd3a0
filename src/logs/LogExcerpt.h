// A few lines of a log around one known line, for showing the evidence of a finding:
// the file is opened for reading only, the reader seeks to the line's byte offset and
// reads only the blocks around it, so a line near the end of a 1 GiB log shows at once.
// Lines end with LF (a CR before it is dropped), NUL bytes are dropped as the parse run
// drops them, and a line is held only up to a limit for showing; the rest of a longer
// line is skipped, up to a scan limit past which its end is not looked for.
#pragma once

#include "platform/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tovra {

struct ExcerptLine {
    static constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t Offset = 0; // where the line begins in the file
    // Where the next line begins (past the LF; the file's end for a last line without
    // LF); kUnknown when the line is longer than the scan limit.
    std::uint64_t End = kUnknown;
    std::uint64_t Number = 0; // 1-based; 0 when not known
    std::string Text;         // Windows-1252 bytes, without line end and NUL bytes
    bool Cut = false;         // the line is longer than Text
};

// What a read towards the start or the end of the file gave.
struct ExcerptLines {
    std::vector<ExcerptLine> Lines; // in file order
    // Nothing more lies that way: the start or end of the file, a line too long to
    // find its start or end, or a read error (Error).
    bool Ends = false;
    int Error = 0;
};

class LogExcerpt {
  public:
    enum class Status {
        Ok,
        // The file cannot be opened (Error() holds the reason).
        CannotOpen,
        // The file ends at or before the offset: it was shortened or replaced.
        Shorter,
        // No line begins at the offset any more: the file changed. The line that holds
        // the offset is shown instead, without line numbers.
        Moved,
        // Reading the line failed (Error() holds the reason).
        ReadFailed,
    };

    struct Limits {
        std::size_t ShownBytes = 4096;                     // the longest text of a line held
        std::uint64_t ScanBytes = std::uint64_t{16} << 20; // how far a line end is sought
    };

    LogExcerpt() = default;
    explicit LogExcerpt(Limits limits) : limits_(limits) {}

    // Opens path and reads the line that begins at offset, numbered number (1-based;
    // 0 when not known). The line is Target() unless the status is CannotOpen,
    // Shorter or ReadFailed.
    Status Open(const std::string& path, std::uint64_t offset, std::uint64_t number);

    const ExcerptLine& Target() const { return target_; }
    // The file's size when it was opened.
    std::uint64_t Size() const { return size_; }
    // The system's error number of a failed open or read.
    int Error() const { return error_; }

    // Up to count lines just before first (the earliest line held), in file order.
    ExcerptLines Before(const ExcerptLine& first, int count);
    // Up to count lines just after last (the latest line held).
    ExcerptLines After(const ExcerptLine& last, int count);

  private:
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;

    // The bytes of the aligned block that holds position at, loaded if needed, with
    // blockStart_ set; empty at or past the file's end or on a read error (error_ set).
    std::string_view BlockAt(std::uint64_t at);
    // Reads the line that begins at offset; false on a read error.
    bool ReadLine(std::uint64_t offset, ExcerptLine& line);
    // Where the line that ends just before position end begins; kUnknown when it
    // begins more than the scan limit before end, or on a read error.
    std::uint64_t StartOfLineBefore(std::uint64_t end);

    Limits limits_;
    FileHandle file_;
    std::uint64_t size_ = 0;
    int error_ = 0;
    ExcerptLine target_;

    std::vector<char> block_;
    std::uint64_t blockStart_ = ExcerptLine::kUnknown;
    std::size_t blockSize_ = 0;
};

} // namespace tovra
