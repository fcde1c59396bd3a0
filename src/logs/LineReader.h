// Reads the lines of an open file in large blocks. Returns exactly the lines that
// reading byte by byte would: each ends with LF (a CR before it stays), NUL bytes
// are dropped, a last line without LF is never returned, and a read error ends the
// file.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tovra {

class LineReader {
  public:
    static constexpr std::size_t kDefaultBlockSize = 1 << 18;

    explicit LineReader(int fd, std::size_t blockSize = kDefaultBlockSize);

    // The next line, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line);

    // After Next returned false: the error number of the read that ended the file, 0
    // when it ended normally.
    int Error() const { return error_; }

  private:
    bool Fill();

    int fd_;
    std::size_t blockSize_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;   // first byte of the next line
    std::size_t scanned_ = 0; // bytes from begin_ on known to hold no LF
    std::size_t end_ = 0;     // one past the last byte read
    bool atEnd_ = false;
    int error_ = 0;
};

} // namespace tovra
