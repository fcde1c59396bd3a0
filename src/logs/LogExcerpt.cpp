/*
 * Reads a few lines around a known byte offset of a log without scanning the whole file. BlockAt
 * keeps one aligned block of kBlockSize (65536) bytes in block_ and reloads it only when a
 * position falls outside it. ReadLine walks forward through blocks to the next LF, and
 * StartOfLineBefore walks backward to the previous LF. Open must come first: it resets the cache
 * and error_, sets file_ and size_, and fills target_. Before and After then grow outward from
 * lines already held, each clearing error_ and returning it in its result.
 */
#include "logs/LogExcerpt.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tovra {

std::string_view LogExcerpt::BlockAt(std::uint64_t at) {
    // Rounds down to the block boundary: at = 70000 gives start = 65536.
    const std::uint64_t start = at - at % kBlockSize;
    if (start != blockStart_) {
        block_.resize(kBlockSize);
        // Marked unknown while reading, so a read that fails part way leaves no half-filled block
        // that looks loaded.
        blockStart_ = ExcerptLine::kUnknown;
        std::size_t got = 0;
        // A read may return fewer bytes than asked, so it repeats; 0 means the file ended and the
        // block stays short.
        while (got < kBlockSize) {
            int error = 0;
            const long long n = ReadFromFileAt(file_.Get(), block_.data() + got, kBlockSize - got,
                                               start + got, &error);
            if (n < 0) {
                error_ = error;
                return {};
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        blockStart_ = start;
        blockSize_ = got;
    }
    // For a 70000-byte file, the block at 65536 holds 4464 bytes, so at = 70000 gives 4464 >= 4464
    // and an empty view.
    if (at - blockStart_ >= blockSize_) {
        return {};
    }
    // The whole block, not from at: callers subtract blockStart_ themselves.
    return {block_.data(), blockSize_};
}

bool LogExcerpt::ReadLine(std::uint64_t offset, ExcerptLine& line) {
    line = ExcerptLine{};
    line.Offset = offset;
    // One byte over the limit is held, so that a CR just past it is still seen as the
    // line's end rather than as text that was cut.
    const std::size_t held = limits_.ShownBytes + 1;
    bool dropped = false;
    bool endsWithLf = false;
    std::uint64_t pos = offset;
    for (;;) {
        const std::string_view block = BlockAt(pos);
        if (block.empty()) {
            if (error_ != 0) {
                return false;
            }
            line.End = pos; // the file ends without LF
            break;
        }
        // BlockAt may have loaded another block, so the slice is taken from blockStart_ each time
        // round.
        const std::string_view data = block.substr(static_cast<std::size_t>(pos - blockStart_));
        const std::size_t lf = data.find('\n');
        const std::string_view text = data.substr(0, lf);
        for (const char c : text) {
            // NUL bytes are skipped before the limit check, so they never use up held bytes.
            if (c == '\0') {
                continue;
            }
            if (line.Text.size() < held) {
                line.Text.push_back(c);
            } else {
                dropped = true;
                // Leaves only the copy loop: the outer loop still looks for the LF, so End stays
                // exact.
                break;
            }
        }
        if (lf != std::string_view::npos) {
            line.End = pos + lf + 1;
            endsWithLf = true;
            break;
        }
        pos += data.size();
        // Past ScanBytes (16 MiB by default) without an LF, End becomes kUnknown and the line is
        // cut.
        if (pos - offset > limits_.ScanBytes) {
            line.End = ExcerptLine::kUnknown;
            dropped = true;
            break;
        }
    }
    // With ShownBytes 4096, a line of 4096 bytes plus CR LF holds 4097 bytes ending in CR; popping
    // the CR leaves 4096 and the line is not cut.
    if (endsWithLf && !dropped && !line.Text.empty() && line.Text.back() == '\r') {
        line.Text.pop_back();
    }
    // A text of 4097 bytes without a trailing CR is cut back to 4096.
    if (dropped || line.Text.size() > limits_.ShownBytes) {
        line.Text.resize(std::min(line.Text.size(), limits_.ShownBytes));
        line.Cut = true;
    }
    return true;
}

std::uint64_t LogExcerpt::StartOfLineBefore(std::uint64_t end) {
    // The line begins just past the last LF before end.
    std::uint64_t pos = end;
    while (pos > 0) {
        if (end - pos > limits_.ScanBytes) {
            return ExcerptLine::kUnknown;
        }
        // Loads the block holding the byte just before pos; only its bytes below pos are searched.
        const std::string_view block = BlockAt(pos - 1);
        if (block.empty()) {
            return ExcerptLine::kUnknown;
        }
        const std::string_view data = block.substr(0, static_cast<std::size_t>(pos - blockStart_));
        const std::size_t lf = data.rfind('\n');
        if (lf != std::string_view::npos) {
            return blockStart_ + lf + 1;
        }
        // No LF in this block: the search goes on in the block before it. Reaching 0 means the
        // line starts the file.
        pos = blockStart_;
    }
    return 0;
}

LogExcerpt::Status LogExcerpt::Open(const std::string& path, std::uint64_t offset,
                                    std::uint64_t number) {
    error_ = 0;
    // The cache is dropped because a new file may sit at the same positions.
    blockStart_ = ExcerptLine::kUnknown;
    target_ = ExcerptLine{};
    file_ = OpenForReading(path, &error_);
    if (!file_.IsValid()) {
        return Status::CannotOpen;
    }
    const long long size = RegularFileSize(file_.Get());
    if (size < 0) {
        error_ = EIO;
        return Status::ReadFailed;
    }
    size_ = static_cast<std::uint64_t>(size);
    if (offset >= size_) {
        return Status::Shorter;
    }
    Status status = Status::Ok;
    std::uint64_t start = offset;
    if (offset > 0) {
        const std::string_view block = BlockAt(offset - 1);
        if (block.empty()) {
            return error_ != 0 ? Status::ReadFailed : Status::Shorter;
        }
        // A line begins at offset only if the byte before it is LF; otherwise the file changed and
        // the enclosing line is shown.
        if (block[static_cast<std::size_t>(offset - 1 - blockStart_)] != '\n') {
            status = Status::Moved;
            start = StartOfLineBefore(offset);
            if (start == ExcerptLine::kUnknown) {
                if (error_ != 0) {
                    return Status::ReadFailed;
                }
                start = offset; // the line began too long before: show it from here
            }
        }
    }
    if (!ReadLine(start, target_)) {
        return Status::ReadFailed;
    }
    // The caller's number is kept only when the line still starts at offset.
    target_.Number = status == Status::Ok ? number : 0;
    return status;
}

ExcerptLines LogExcerpt::Before(const ExcerptLine& first, int count) {
    ExcerptLines result;
    error_ = 0;
    std::uint64_t pos = first.Offset;
    std::uint64_t number = first.Number;
    while (static_cast<int>(result.Lines.size()) < count) {
        if (pos == 0) {
            result.Ends = true;
            break;
        }
        // pos - 1 is the LF that ends the previous line, so the search starts just below it.
        const std::uint64_t start = StartOfLineBefore(pos - 1);
        ExcerptLine line;
        if (start == ExcerptLine::kUnknown || !ReadLine(start, line)) {
            result.Ends = true;
            break;
        }
        // Numbers count down and stay at 0 once unknown; a first line numbered 1 gives 0 before
        // it.
        number = number > 1 ? number - 1 : 0;
        line.Number = number;
        result.Lines.push_back(std::move(line));
        pos = start;
    }
    result.Error = error_;
    // Lines were gathered backwards and are reversed into file order.
    std::reverse(result.Lines.begin(), result.Lines.end());
    return result;
}

ExcerptLines LogExcerpt::After(const ExcerptLine& last, int count) {
    ExcerptLines result;
    error_ = 0;
    std::uint64_t pos = last.End;
    std::uint64_t number = last.Number;
    while (static_cast<int>(result.Lines.size()) < count) {
        ExcerptLine line;
        // A kUnknown End (line too long) or an empty read at the file's end stops the walk.
        if (pos == ExcerptLine::kUnknown || !ReadLine(pos, line) || line.End == line.Offset) {
            result.Ends = true;
            break;
        }
        number = number > 0 ? number + 1 : 0;
        line.Number = number;
        pos = line.End;
        result.Lines.push_back(std::move(line));
    }
    result.Error = error_;
    return result;
}

} // namespace tovra
