#include "logs/LineReader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace tovra {

namespace {
constexpr std::size_t kNone = std::string_view::npos;
}

LineReader::LineReader(int fd, std::size_t blockSize)
    : fd_(fd), blockSize_(blockSize < 16 ? 16 : blockSize), buffer_(new char[blockSize_]),
      capacity_(blockSize_), nul_(kNone) {}

void LineReader::FindNul(std::size_t from) {
    if (from >= end_) {
        nul_ = kNone;
        return;
    }
    const void* hit = std::memchr(buffer_.get() + from, 0, end_ - from);
    nul_ = hit == nullptr ? kNone : static_cast<const char*>(hit) - buffer_.get();
}

bool LineReader::Fill() {
    if (atEnd_) {
        return false;
    }
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        if (nul_ != kNone) {
            nul_ -= begin_;
        }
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
            atEnd_ = true;
            return false;
        }
        const std::size_t first = end_;
        end_ += static_cast<std::size_t>(got);
        if (nul_ == kNone) {
            FindNul(first);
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
            std::size_t length = lf + 1 - begin_;
            if (nul_ != kNone && nul_ <= lf) {
                // Drop the NUL bytes of this line in place.
                char* write = base + nul_;
                for (const char* read = base + nul_; read <= base + lf; ++read) {
                    if (*read != '\0') {
                        *write++ = *read;
                    }
                }
                length = static_cast<std::size_t>(write - (base + begin_));
                FindNul(lf + 1);
            }
            line = std::string_view(base + begin_, length);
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
