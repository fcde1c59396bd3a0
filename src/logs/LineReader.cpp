#include "logs/LineReader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

namespace tovra {

namespace {

// Moves the bytes of [nul, base + end) that are not NUL down over the NUL bytes, the
// first of which is at nul; returns the new end. Runs of NUL bytes are skipped eight at
// a time and the bytes between them moved in one piece.
std::size_t DropNuls(char* base, char* nul, std::size_t end) {
    const char* const stop = base + end;
    char* write = nul;
    const char* read = nul;
    while (read < stop) {
        std::uint64_t word;
        while (stop - read >= 8 && (std::memcpy(&word, read, 8), word == 0)) {
            read += 8;
        }
        while (read < stop && *read == '\0') {
            ++read;
        }
        const void* next = std::memchr(read, 0, static_cast<std::size_t>(stop - read));
        const char* const to = next == nullptr ? stop : static_cast<const char*>(next);
        std::memmove(write, read, static_cast<std::size_t>(to - read));
        write += to - read;
        read = to;
    }
    return static_cast<std::size_t>(write - base);
}

} // namespace

LineReader::LineReader(int fd, std::size_t blockSize)
    : fd_(fd), blockSize_(blockSize < 16 ? 16 : blockSize), buffer_(new char[blockSize_]),
      capacity_(blockSize_) {}

bool LineReader::Fill() {
    if (atEnd_) {
        return false;
    }
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // A line longer than the buffer: grow it (memory stays bounded by the line).
        const std::size_t grown = capacity_ * 2;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error_ = got < 0 ? errno : 0;
            atEnd_ = true;
            return false;
        }
        const std::size_t first = end_;
        end_ += static_cast<std::size_t>(got);
        // Drop the NUL bytes of the new bytes now: they never separate lines, and kept
        // until their line ends, a long run of them (the zero-filled tail a crash leaves
        // in a file) would grow the buffer to its size.
        if (void* nul = std::memchr(buffer_.get() + first, 0, end_ - first)) {
            end_ = DropNuls(buffer_.get(), static_cast<char*>(nul), end_);
        }
        return true;
    }
}

bool LineReader::Next(std::string_view& line) {
    for (;;) {
        char* const base = buffer_.get();
        const void* hit = std::memchr(base + scanned_, '\n', end_ - scanned_);
        if (hit != nullptr) {
            const std::size_t lf = static_cast<const char*>(hit) - base;
            line = std::string_view(base + begin_, lf + 1 - begin_);
            begin_ = lf + 1;
            scanned_ = begin_;
            return true;
        }
        scanned_ = end_;
        if (!Fill()) {
            line = {};
            return false;
        }
    }
}

} // namespace tovra
