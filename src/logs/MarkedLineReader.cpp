#include "logs/MarkedLineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// Moves the bytes of [data, data + size) that are not NUL to its front; returns their
// number.
std::size_t DropNuls(char* data, std::size_t size) {
    void* nul = std::memchr(data, 0, size);
    if (nul == nullptr) {
        return size;
    }
    char* write = static_cast<char*>(nul);
    for (const char* read = write; read < data + size; ++read) {
        if (*read != '\0') {
            *write++ = *read;
        }
    }
    return static_cast<std::size_t>(write - data);
}

void AppendWithoutNuls(std::string& to, const char* data, std::size_t size) {
    if (std::memchr(data, 0, size) == nullptr) {
        to.append(data, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\0') {
            to.push_back(data[i]);
        }
    }
}

} // namespace

MarkedLineReader::MarkedLineReader(int fd, const MarkerSet& markers, std::function<void()> onBlock,
                                   std::size_t blockSize, bool readAhead)
    : fd_(fd), markers_(markers), onBlock_(std::move(onBlock)),
      blockSize_(blockSize < 16 ? 16 : blockSize) {
    struct stat info {};
    const bool known = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    const std::size_t fileSize = known ? static_cast<std::size_t>(info.st_size) : 0;
    const bool large = readAhead && known && fileSize >= kBlocksAhead * blockSize_;
    // A small file gets a block of its own size (a directory of many small logs must
    // not cost a large allocation per file); a file that grows is read in more blocks.
    if (known) {
        blockSize_ = std::min(blockSize_, std::max<std::size_t>(fileSize + 1, 4096));
    }
    const std::size_t count = large ? kBlocksAhead + 1 : 1;
    for (std::size_t i = 0; i < count; ++i) {
        auto block = std::make_unique<Block>();
        block->data.reset(new char[blockSize_]);
        blocks_.push_back(std::move(block));
    }
    if (large) {
        for (const auto& block : blocks_) {
            free_.push_back(block.get());
        }
        try {
            thread_ = std::thread([this] { ProducerThread(); });
            threaded_ = true;
        } catch (const std::system_error&) {
            free_.clear(); // no thread to be had: read on this one
        }
    }
}

MarkedLineReader::~MarkedLineReader() {
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

bool MarkedLineReader::Produce(Block& block) {
    block.size = 0;
    block.linesFrom = 0;
    block.lines.clear();
    block.seam.clear();
    block.hasSeam = false;
    block.end = false;
    if (atEnd_) {
        block.end = true;
        return false;
    }
    char* const data = block.data.get();
    ssize_t got;
    do {
        got = ::read(fd_, data, blockSize_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // The end, or a read error: an unfinished last line is never returned.
        error_ = got < 0 ? errno : 0;
        atEnd_ = true;
        carry_.clear();
        block.end = true;
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    block.size = size;
    // NUL bytes are dropped wherever they stand: they never separate lines, so the lines
    // of the shortened bytes are the lines the line reader returns.
    const void* firstLf = std::memchr(data, '\n', size);
    if (firstLf == nullptr) {
        AppendWithoutNuls(carry_, data, size); // a line longer than a block goes on
        return true;
    }
    // The line that began in earlier blocks ends here: searched on its own, since a
    // marker may straddle the blocks.
    const std::size_t head = static_cast<std::size_t>(static_cast<const char*>(firstLf) - data) + 1;
    AppendWithoutNuls(carry_, data, head);
    if (markers_.MayHold(carry_)) {
        block.seam.swap(carry_);
        block.hasSeam = true;
    }
    carry_.clear();
    const char* lastLf = static_cast<const char*>(::memrchr(data, '\n', size));
    const std::size_t linesEnd = static_cast<std::size_t>(lastLf - data) + 1;
    block.linesFrom = head;
    // The search stops at a NUL byte; most logs have none, and cost no pass for them.
    if (!markers_.FindLines(data + head, data + linesEnd, block.lines)) {
        block.lines.clear();
        const std::size_t kept = DropNuls(data + head, linesEnd - head);
        markers_.FindLines(data + head, data + head + kept, block.lines);
    }
    AppendWithoutNuls(carry_, data + linesEnd, size - linesEnd);
    return true;
}

void MarkedLineReader::ProducerThread() {
    ::pthread_setname_np(::pthread_self(), "tovra-read"); // as profilers show it
    try {
        ProduceAll();
    } catch (...) {
        // Out of memory for a huge line, say: the caller's thread raises it, as it would
        // have without this thread.
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        ready_.push_back(nullptr);
    }
    changed_.notify_all();
}

void MarkedLineReader::ProduceAll() {
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
            if (stop_) {
                return;
            }
            block = free_.front();
            free_.pop_front();
        }
        const bool more = Produce(*block);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(block);
        }
        changed_.notify_all();
        if (!more) {
            return;
        }
    }
}

MarkedLineReader::Block* MarkedLineReader::TakeBlock() {
    if (finished_) {
        return nullptr;
    }
    Block* block = nullptr;
    if (threaded_) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty(); });
        block = ready_.front();
        ready_.pop_front();
        if (block == nullptr) {
            finished_ = true;
            std::rethrow_exception(failure_);
        }
    } else {
        block = blocks_.front().get();
        Produce(*block);
    }
    if (onBlock_) {
        onBlock_();
    }
    if (block->end) {
        finished_ = true;
        ReleaseBlock(block);
        return nullptr;
    }
    return block;
}

void MarkedLineReader::ReleaseBlock(Block* block) {
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(block);
        }
        changed_.notify_all();
    }
}

bool MarkedLineReader::Next(std::string_view& line) {
    for (;;) {
        if (current_ != nullptr) {
            if (!seamDone_) {
                seamDone_ = true;
                if (current_->hasSeam) {
                    line = current_->seam;
                    return true;
                }
            }
            if (nextLine_ < current_->lines.size()) {
                const MarkerSet::LineSpan& span = current_->lines[nextLine_++];
                line = std::string_view(current_->data.get() + current_->linesFrom + span.offset,
                                        span.length);
                return true;
            }
            ReleaseBlock(current_);
            current_ = nullptr;
        }
        current_ = TakeBlock();
        if (current_ == nullptr) {
            line = {};
            return false;
        }
        nextLine_ = 0;
        seamDone_ = false;
    }
}

} // namespace tovra
