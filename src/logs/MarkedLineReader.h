// Reads an open file in large blocks and returns only the lines that may hold one of
// a set of markers. The lines it returns are exactly the lines LineReader returns for
// the same file (LF-ended, NUL bytes dropped, a last line without LF never returned)
// less lines that hold none of the markers (MarkerSet::MayHold); each is returned
// whole, once, in file order. A file without markers costs one search over its bytes.
//
// For a large file a second thread reads and searches the next blocks while the
// caller handles the lines of the current one; the caller sees the same lines in the
// same order either way.
#pragma once

#include "logs/MarkerSet.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovra {

class MarkedLineReader {
  public:
    static constexpr std::size_t kDefaultBlockSize = 1 << 18;
    // Blocks read ahead of the caller by the second thread.
    static constexpr std::size_t kBlocksAhead = 4;

    // markers must outlive the reader. onBlock, when set, is called on the caller's
    // thread once for every block read and at the end (a command's event pump: regular,
    // and off the per-line path). readAhead allows the second thread for files of at
    // least kBlocksAhead blocks.
    MarkedLineReader(int fd, const MarkerSet& markers, std::function<void()> onBlock = {},
                     std::size_t blockSize = kDefaultBlockSize, bool readAhead = true);
    ~MarkedLineReader();
    MarkedLineReader(const MarkedLineReader&) = delete;
    MarkedLineReader& operator=(const MarkedLineReader&) = delete;

    // The next line that may hold a marker, valid until the next call; false at the end
    // of the file (or at a read error, which ends the file).
    bool Next(std::string_view& line);

    // After Next returned false: the error number of the read that ended the file, 0
    // when it ended normally.
    int Error() const { return error_.load(); }

  private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t linesFrom = 0; // offset of the first whole line after the seam
        std::vector<MarkerSet::LineSpan> lines;
        std::string seam; // the line that began in an earlier block, when it is reported
        bool hasSeam = false;
        bool end = false; // no bytes: the file has ended
    };

    // Reads and searches the next block of the file; false (and block.end) at its end.
    bool Produce(Block& block);
    void ProducerThread();
    void ProduceAll();
    // The next block for the caller, or null at the end.
    Block* TakeBlock();
    void ReleaseBlock(Block* block);

    int fd_;
    const MarkerSet& markers_;
    std::function<void()> onBlock_;
    std::size_t blockSize_;

    // Producer state (the second thread's, when it runs).
    std::string carry_; // the unfinished last line of the bytes read so far
    bool atEnd_ = false;
    std::atomic<int> error_{0};

    std::vector<std::unique_ptr<Block>> blocks_;
    Block* current_ = nullptr;
    std::size_t nextLine_ = 0;
    bool seamDone_ = false;
    bool finished_ = false;

    // The hand-over between the threads.
    bool threaded_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block*> ready_; // null: the second thread failed with failure_
    std::exception_ptr failure_;
    std::deque<Block*> free_;
    bool stop_ = false;
};

} // namespace tovra
