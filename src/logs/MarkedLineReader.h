// Reads an open file in large blocks and returns only the lines that may hold one of
// a set of markers. The lines it returns are exactly the lines LineReader returns for
// the same file (LF-ended, NUL bytes dropped, a last line without LF never returned)
// less lines that hold none of the markers; a line is returned whole, once, in file
// order. Lines between hits are never cut out, so a file without markers costs one
// search over its bytes.
#pragma once

#include "logs/MarkerSet.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace tovra {

class MarkedLineReader {
  public:
    static constexpr std::size_t kDefaultBlockSize = 1 << 18;

    // markers must outlive the reader. onBlock, when set, is called after every block
    // read (a command's event pump: regular, and off the per-line path).
    MarkedLineReader(int fd, const MarkerSet& markers, std::function<void()> onBlock = {},
                     std::size_t blockSize = kDefaultBlockSize);

    // The next line that may hold a marker, valid until the next call; false at the end
    // of the file (or at a read error, which ends the file).
    bool Next(std::string_view& line);

  private:
    bool Fill();

    int fd_;
    const MarkerSet& markers_;
    std::function<void()> onBlock_;
    std::size_t blockSize_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;    // first byte not yet searched, at the start of a line
    std::size_t linesEnd_ = 0; // one past the last LF read
    std::size_t end_ = 0;      // one past the last byte read
    bool atEnd_ = false;
};

} // namespace tovra
