#include "logs/MarkedLineReader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tovra {

MarkedLineReader::MarkedLineReader(int fd, const MarkerSet& markers, std::function<void()> onBlock,
                                   std::size_t blockSize)
    : fd_(fd), markers_(markers), onBlock_(std::move(onBlock)),
      blockSize_(blockSize < 16 ? 16 : blockSize), buffer_(new char[blockSize_]),
      capacity_(blockSize_) {}

bool MarkedLineReader::Fill() {
    if (atEnd_) {
        return false;
    }
    char* base = buffer_.get();
    // Keep the unfinished last line; everything before it has been searched.
    if (begin_ > 0) {
        std::memmove(base, base + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    linesEnd_ = 0;
    if (capacity_ - end_ < blockSize_ / 2) {
        // A line longer than the buffer: grow it (memory stays bounded by the line).
        const std::size_t grown = capacity_ * 2;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), base, end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
        base = buffer_.get();
    }
    for (;;) {
        const ssize_t got = ::read(fd_, base + end_, capacity_ - end_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The end, or a read error: an unfinished last line is never returned.
            atEnd_ = true;
            return false;
        }
        const std::size_t first = end_;
        end_ += static_cast<std::size_t>(got);
        // Drop the NUL bytes of the new bytes. They never separate lines, so the lines
        // of the shortened stream are the lines the line reader returns.
        if (void* nul = std::memchr(base + first, 0, end_ - first)) {
            char* write = static_cast<char*>(nul);
            for (const char* read = write; read < base + end_; ++read) {
                if (*read != '\0') {
                    *write++ = *read;
                }
            }
            end_ = static_cast<std::size_t>(write - base);
        }
        if (onBlock_) {
            onBlock_();
        }
        // Lines end at the last LF; the bytes after it wait for the next block.
        if (end_ > 0) {
            if (const void* lf = ::memrchr(base, '\n', end_)) {
                linesEnd_ = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
            }
        }
        return true;
    }
}

bool MarkedLineReader::Next(std::string_view& line) {
    for (;;) {
        char* const base = buffer_.get();
        if (begin_ < linesEnd_) {
            const char* from = base + begin_;
            const char* to = base + linesEnd_;
            const char* hit = markers_.Find(from, to);
            if (hit != to) {
                const void* before = ::memrchr(from, '\n', static_cast<std::size_t>(hit - from));
                const char* start = before == nullptr ? from : static_cast<const char*>(before) + 1;
                const char* lf = static_cast<const char*>(
                    std::memchr(hit, '\n', static_cast<std::size_t>(to - hit)));
                line = std::string_view(start, static_cast<std::size_t>(lf + 1 - start));
                begin_ = static_cast<std::size_t>(lf + 1 - base);
                return true;
            }
            begin_ = linesEnd_;
        }
        if (!Fill()) {
            line = {};
            return false;
        }
    }
}

} // namespace tovra
