#include "logs/LineReader.h"

#include "platform/FileServices.h"
#include "text/TimeStamp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tovra {

namespace {

// The one NUL rule: NUL bytes never separate lines and are dropped wherever they stand.
// Moves the bytes of [data, data + size) that are not NUL to its front and returns their
// number. Runs of NUL bytes (the zero-filled stretch a crash leaves) are skipped eight
// at a time and the bytes between them moved in one piece.
// With moved, also notes each piece that moved: (its new position, its old position
// plus base).
std::size_t DropNuls(char* data, std::size_t size,
                     std::vector<std::pair<std::size_t, std::uint64_t>>* moved = nullptr,
                     std::uint64_t base = 0) {
    void* first = std::memchr(data, 0, size);
    if (first == nullptr) {
        return size;
    }
    if (moved != nullptr) {
        moved->emplace_back(0, base);
    }
    const char* const stop = data + size;
    char* write = static_cast<char*>(first);
    const char* read = write;
    while (read < stop) {
        std::uint64_t word;
        while (stop - read >= 8 && (std::memcpy(&word, read, 8), word == 0)) {
            read += 8;
        }
        while (read < stop && *read == '\0') {
            ++read;
        }
        if (read == stop) {
            break;
        }
        const void* next = std::memchr(read, 0, static_cast<std::size_t>(stop - read));
        const char* const to = next == nullptr ? stop : static_cast<const char*>(next);
        if (moved != nullptr && to > read) {
            moved->emplace_back(static_cast<std::size_t>(write - data),
                                base + static_cast<std::uint64_t>(read - data));
        }
        std::memmove(write, read, static_cast<std::size_t>(to - read));
        write += to - read;
        read = to;
    }
    return static_cast<std::size_t>(write - data);
}

// Appends to text, whose capacity never goes above limit (text.size() + size <= limit).
// Past 1 MiB the text is given the whole limit at once: the allocator maps that much
// without touching it, so memory grows with the bytes written, and no doubling leaves a
// trail of freed smaller buffers behind.
void AppendWithin(std::string& text, const char* data, std::size_t size, std::size_t limit) {
    constexpr std::size_t kDoublingEnds = std::size_t{1} << 20;
    const std::size_t needed = text.size() + size;
    if (needed > text.capacity()) {
        const std::size_t doubled = std::max(needed, 2 * text.capacity());
        std::string grown;
        grown.reserve(std::min(limit, doubled <= kDoublingEnds ? doubled : limit));
        grown.append(text);
        text.swap(grown);
    }
    text.append(data, size);
}

constexpr std::size_t kMinimumBlock = 16;

static_assert(LineReader::kRefillBlocks >= 1 &&
              LineReader::kRefillBlocks <= LineReader::kSharedBlocks);
// A caller that waits holds no block: all of them can be made ready for it.
static_assert(LineReader::kWakeBlocks >= 1 && LineReader::kWakeBlocks <= LineReader::kSharedBlocks);

bool MappingFromEnvironment() {
    const char* value = std::getenv("TOVRA_FILE_READ");
    return value == nullptr || std::strcmp(value, "read") != 0;
}

std::atomic<bool> g_fileMapping{MappingFromEnvironment()};
std::atomic<std::uint64_t> g_mapMinimum{LineReader::kMinimumMapped};

// Whether a line that begins with c may set a time.
bool MayBeginTime(char c) {
    return c == kTimeFirstBytes[0] || c == kTimeFirstBytes[1];
}

// The time set by the last line of [from, to) that sets one, searched back; 0 when none
// does. The range holds whole lines (each ends with LF). Only the lines that begin as a
// stamp line does are read (PreviousTimeLine).
std::int64_t LastTimeIn(const char* from, const char* to, LineTimeReader& times) {
    if (to <= from) {
        return 0;
    }
    // The LF bytes before a line's start lie in [from, before): the byte at to - 1 ends
    // the range's last line and starts none.
    const char* before = to - 1;
    while (const char* const start = PreviousTimeLine(from, before, to)) {
        if (const std::int64_t time = times.Key(start, to)) {
            return time;
        }
        before = start - 1;
    }
    return MayBeginTime(*from) ? times.Key(from, to) : 0;
}

// Gives each line a search reports its time, as the search reports it: that of the
// last line at or before it that sets one, searched back to the line reported before
// it, over bytes the search has just read. Each byte is searched back at most once.
class LineTimes final : public MarkerSet::LineWatcher {
  public:
    // The lines before begin have time, which becomes that of the lines up to the
    // search's end; their times go to tags.
    LineTimes(const char* begin, std::vector<std::int64_t>& tags, std::int64_t& time,
              LineTimeReader& times)
        : known_(begin), tags_(tags), time_(time), times_(times) {
        tags_.clear();
    }

    void OnLine(const char* start, const char* end) override {
        if (start > known_) {
            if (const std::int64_t found = LastTimeIn(known_, start, times_)) {
                time_ = found;
            }
        }
        if (MayBeginTime(*start)) {
            if (const std::int64_t own = times_.Key(start, end)) {
                time_ = own;
            }
        }
        tags_.push_back(time_);
        known_ = end;
    }

    // After the search: the lines after the last one reported, up to end.
    void Finish(const char* end) {
        if (end > known_) {
            if (const std::int64_t found = LastTimeIn(known_, end, times_)) {
                time_ = found;
            }
        }
    }

  private:
    const char* known_; // the time of the lines before this is time_
    std::vector<std::int64_t>& tags_;
    std::int64_t& time_;
    LineTimeReader& times_;
};

// MarkerSet::FindLines over [from, to) into lines; with before (the line numbers), the
// LF bytes before each line into it and those of the whole range into lineEnds; with
// tags, each line's time into them (time being that of the lines before from, and
// becoming that of the lines up to to). False when the search met a NUL byte.
bool FindLinesOf(const MarkerSet& markers, const char* from, const char* to,
                 std::vector<MarkerSet::LineSpan>& lines, std::vector<std::uint64_t>* before,
                 std::uint64_t& lineEnds, std::vector<std::int64_t>* tags, std::int64_t& time,
                 LineTimeReader& times) {
    std::optional<LineTimes> stamper;
    if (tags != nullptr) {
        stamper.emplace(from, *tags, time, times);
    }
    MarkerSet::LineWatcher* const watcher = stamper ? &*stamper : nullptr;
    const bool found = before != nullptr
                           ? markers.FindLines(from, to, lines, *before, lineEnds, watcher)
                           : markers.FindLines(from, to, lines, watcher);
    if (found && stamper) {
        stamper->Finish(to);
    }
    return found;
}

// The scan of one block of a mapping, run guarded (RunMappedScan): everything that
// touches the mapping happens here, and writes only to memory the block already holds
// or to vectors between two touches.
struct MappedScan {
    // In:
    const char* bytes = nullptr; // the block in the mapping
    std::size_t size = 0;
    const MarkerSet* markers = nullptr;
    bool countLines = false;
    char* out = nullptr; // block.data, at least size bytes
    std::vector<MarkerSet::LineSpan>* lines = nullptr;
    std::vector<std::uint64_t>* before = nullptr; // LF bytes before each line (countLines)
    std::vector<std::int64_t>* tags = nullptr;    // the lines' times (when not null)
    LineTimeReader* times = nullptr;              // reads them (with tags)
    // Out:
    // The time of the lines to linesEnd, and in tags, as far as the lines from head on
    // tell: 0 where none of them sets one yet.
    std::int64_t time = 0;
    bool whole = false;         // out holds the whole block: it has no LF, or a NUL byte
    std::size_t head = 0;       // the bytes up to the first LF, copied to out first
    std::size_t linesEnd = 0;   // just past the last LF
    std::size_t tailAt = 0;     // where in out the bytes after linesEnd were copied
    std::uint64_t lineEnds = 0; // LF bytes of [head, linesEnd)

    static void Run(void* self) { static_cast<MappedScan*>(self)->Scan(); }

    void Scan() {
        const void* firstLf = std::memchr(bytes, '\n', size);
        if (firstLf == nullptr) {
            std::memcpy(out, bytes, size);
            whole = true;
            return;
        }
        head = static_cast<std::size_t>(static_cast<const char*>(firstLf) - bytes) + 1;
        linesEnd = static_cast<std::size_t>(FindLastByte(bytes, size, '\n') - bytes) + 1;
        const char* const from = bytes + head;
        std::uint64_t count = 0;
        if (!FindLinesOf(*markers, from, bytes + linesEnd, *lines, countLines ? before : nullptr,
                         count, tags, time, *times)) {
            std::memcpy(out, bytes, size); // the NUL bytes are dropped from the copy
            whole = true;
            return;
        }
        std::memcpy(out, bytes, head);
        std::size_t write = head;
        for (const MarkerSet::LineSpan& span : *lines) {
            std::memcpy(out + write, from + span.offset, span.length);
            write += span.length;
        }
        lineEnds = count;
        tailAt = write;
        std::memcpy(out + write, bytes + linesEnd, size - linesEnd);
    }
};

} // namespace

void LineReader::SetFileMapping(bool on, std::uint64_t minimum) {
    g_fileMapping = on;
    g_mapMinimum = minimum;
}

bool LineReader::FileMapping() {
    return g_fileMapping;
}

LineReader::LineReader(int fd, std::size_t blockSize)
    : LineReader(fd, [blockSize] {
          Options options;
          options.blockSize = blockSize;
          return options;
      }()) {}

LineReader::LineReader(int fd, Options options) : fd_(fd), options_(std::move(options)) {
    if (options_.markers == nullptr) {
        options_.markedOnly = false;
    }
    options_.stampTimes = options_.stampTimes && options_.markedOnly;
    options_.lineLimit = std::max(options_.lineLimit, kMinimumBlock);
    // A line within one block is never over the limit.
    std::size_t blockSize = std::clamp(options_.blockSize, kMinimumBlock, options_.lineLimit);
    const long long size = RegularFileSize(fd_);
    const bool known = size >= 0;
    const std::size_t fileSize = known ? static_cast<std::size_t>(size) : 0;
    const bool large =
        options_.readAhead && options_.markedOnly && known && fileSize >= kBlocksAhead * blockSize;
    // A small file gets a block of its own size (a directory of many small logs must
    // not cost a large allocation per file); a file that grows is read in more blocks.
    if (known) {
        blockSize = std::min(blockSize, std::max<std::size_t>(fileSize + 1, 4096));
    }
    options_.blockSize = blockSize;
    startPosition_ = FilePosition(fd_);
    if (options_.markedOnly && options_.mapFile && g_fileMapping && known && startPosition_ >= 0 &&
        static_cast<std::uint64_t>(size) >=
            static_cast<std::uint64_t>(startPosition_) + std::max<std::uint64_t>(g_mapMinimum, 1)) {
        mapping_ = true;
        positional_ = true;
        mapEnd_ = static_cast<std::uint64_t>(size - startPosition_);
    }
    const std::size_t count = large ? (mapping_ ? kSharedMappedBlocks : kSharedBlocks) : 1;
    for (std::size_t i = 0; i < count; ++i) {
        blocks_.push_back(TakeBlockFromPool(blockSize));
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

LineReader::~LineReader() {
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        freeChanged_.notify_one();
        thread_.join();
    }
    for (std::unique_ptr<Block>& block : blocks_) {
        ReturnBlockToPool(std::move(block), options_.blockSize);
    }
}

namespace {

// The pool of blocks (LineReader::TakeBlockFromPool), shared by the readers of every
// thread.
std::mutex& PoolMutex() {
    static std::mutex mutex;
    return mutex;
}

// A pooled block keeps its lists only while they are of a usual block's size.
constexpr std::size_t kPooledLines = 1024;

} // namespace

std::vector<std::unique_ptr<LineReader::Block>>& LineReader::BlockPool() {
    // Never destroyed: a reader may end while the process exits.
    static auto* pool = new std::vector<std::unique_ptr<Block>>();
    return *pool;
}

std::unique_ptr<LineReader::Block> LineReader::TakeBlockFromPool(std::size_t blockSize) {
    static_assert(kSharedMappedBlocks >= kSharedBlocks);
    if (blockSize == kDefaultBlockSize) {
        std::lock_guard<std::mutex> lock(PoolMutex());
        if (!BlockPool().empty()) {
            std::unique_ptr<Block> block = std::move(BlockPool().back());
            BlockPool().pop_back();
            return block;
        }
    }
    auto block = std::make_unique<Block>();
    block->data.reset(new char[blockSize]);
    return block;
}

void LineReader::ReturnBlockToPool(std::unique_ptr<Block> block, std::size_t blockSize) {
    if (block == nullptr || blockSize != kDefaultBlockSize) {
        return;
    }
    if (block->lines.capacity() > kPooledLines) {
        decltype(block->lines)().swap(block->lines);
        decltype(block->numbers)().swap(block->numbers);
        decltype(block->offsets)().swap(block->offsets);
        decltype(block->tags)().swap(block->tags);
        decltype(block->notes)().swap(block->notes);
    }
    decltype(block->moved)().swap(block->moved);
    std::string().swap(block->seamLine);
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (BlockPool().size() < kSharedMappedBlocks) {
        BlockPool().push_back(std::move(block));
    }
}

std::size_t LineReader::TailKept() const {
    const MarkerSet* markers = options_.markers;
    return markers == nullptr || markers->LongestText() == 0 ? 0 : markers->LongestText() - 1;
}

void LineReader::Carry(char* data, std::size_t size) {
    size = DropNuls(data, size);
    if (size == 0) {
        return;
    }
    const MarkerSet* markers = options_.markers;
    if (!carryLong_) {
        if (carry_.size() + size <= options_.lineLimit) {
            AppendWithin(carry_, data, size, options_.lineLimit);
            return;
        }
        // Past the limit: from here on only whether it holds a marker counts, and a
        // marker that straddles the pieces lies within the kept tail.
        carryLong_ = true;
        carryMarked_ = markers == nullptr || markers->MayHold(carry_);
        std::string(carry_, carry_.size() - std::min(carry_.size(), TailKept())).swap(carry_);
    }
    if (carryMarked_) {
        return;
    }
    const std::size_t keep = TailKept();
    std::string seam = carry_;
    seam.append(data, std::min(size, keep));
    carryMarked_ = markers->MayHold(seam) || markers->MayHold(std::string_view(data, size));
    if (size >= keep) {
        carry_.assign(data + size - keep, keep);
    } else {
        carry_.append(data, size);
        carry_.erase(0, carry_.size() - std::min(carry_.size(), keep));
    }
}

void LineReader::EndCarry(Block& block) {
    if (options_.stampTimes && !carryLong_ && MayCarryTime(carry_)) {
        if (const auto stamp = LineTimeStamp(carry_)) {
            time_ = stamp->Key();
        }
    }
    block.seamTag = time_;
    if (carryLong_) {
        if (carryMarked_) {
            block.seam = Seam::LongLine;
            block.seamOffset = carryOffset_;
        }
        std::string().swap(carry_);
    } else if (!options_.markedOnly || options_.markers->MayHold(carry_)) {
        block.seam = Seam::Line;
        block.seamLine.swap(carry_);
    }
    carry_.clear();
    carryLong_ = false;
    carryMarked_ = false;
}

bool LineReader::Produce(Block& block) {
    block.linesFrom = 0;
    block.linesTo = 0;
    block.lines.clear();
    block.seam = Seam::None;
    block.seamLine.clear();
    block.end = false;
    block.moved.clear();
    block.numbers.clear();
    block.offsets.clear();
    block.tags.clear();
    block.seamTag = 0;
    block.notes.clear();
    block.noted = false;
    block.weight = 0;
    if (atEnd_) {
        block.end = true;
        return false;
    }
    if (mapping_ && readSoFar_ < mapEnd_ && ProduceMapped(block)) {
        return true;
    }
    char* const data = block.data.get();
    int readError = 0;
    const long long got = ReadMore(data, options_.blockSize, &readError);
    if (got <= 0) {
        // The end, or a read error: an unfinished last line is never returned. The
        // error is published before the end block is handed over.
        error_.store(got < 0 ? readError : 0);
        atEnd_ = true;
        std::string().swap(carry_);
        carryLong_ = false;
        carryMarked_ = false;
        block.end = true;
        return false;
    }
    return Split(block, data, static_cast<std::size_t>(got));
}

long long LineReader::ReadMore(char* data, std::size_t size, int* error) {
    if (positional_) {
        return ReadFromFileAt(fd_, data, size,
                              static_cast<std::uint64_t>(startPosition_) + readSoFar_, error);
    }
    return ReadFromFile(fd_, data, size, error);
}

bool LineReader::ProduceMapped(Block& block) {
    const std::uint64_t at = readSoFar_;
    if (!window_.IsValid() || at >= windowFrom_ + window_.Size()) {
        RetireWindow();
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMapWindow, mapEnd_ - at));
        window_ = MapForReading(fd_, static_cast<std::uint64_t>(startPosition_) + at, want);
        if (!window_.IsValid()) {
            mapping_ = false;
            return false;
        }
        windowFrom_ = at;
    }
    const std::size_t from = static_cast<std::size_t>(at - windowFrom_);
    MappedScan scan;
    scan.bytes = window_.Data() + from;
    scan.size = std::min(options_.blockSize, window_.Size() - from);
    scan.markers = options_.markers;
    scan.countLines = options_.countLines;
    scan.out = block.data.get();
    scan.lines = &block.lines;
    scan.before = &block.numbers;
    scan.tags = options_.stampTimes ? &block.tags : nullptr;
    scan.times = &times_;
    if (!RunMappedScan(&MappedScan::Run, &scan)) {
        // The file no longer holds these bytes (or they cannot be read): reading
        // tells what it holds now.
        block.lines.clear();
        block.numbers.clear();
        block.tags.clear();
        // The stamp it kept may be the one the scan was reading when it was abandoned.
        times_ = LineTimeReader();
        window_.Reset();
        mapping_ = false;
        return false;
    }
    if (scan.whole) {
        block.lines.clear();
        block.numbers.clear();
        block.tags.clear();
        return Split(block, block.data.get(), scan.size);
    }
    // The lines the search reported, copied one after the other behind the head.
    char* const data = block.data.get();
    const std::uint64_t blockOffset = readSoFar_;
    readSoFar_ += scan.size;
    block.fileOffset = blockOffset;
    Carry(data, scan.head);
    EndCarry(block);
    if (options_.stampTimes) {
        // The lines before the first one that sets a time have the time of the lines
        // before the block.
        for (std::int64_t& tag : block.tags) {
            if (tag == 0) {
                tag = time_;
            }
        }
        time_ = scan.time != 0 ? scan.time : time_;
    }
    block.seamOffset = carryOffset_;
    block.linesFrom = scan.head;
    block.offsets.reserve(block.lines.size());
    std::size_t write = 0;
    for (MarkerSet::LineSpan& span : block.lines) {
        block.offsets.push_back(blockOffset + scan.head + span.offset);
        span.offset = write;
        write += span.length;
    }
    block.weight = scan.head + write;
    if (options_.countLines) {
        block.seamNumber = carryNumber_;
        block.firstNumber = carryNumber_ + 1;
        for (std::uint64_t& number : block.numbers) {
            number += carryNumber_ + 1;
        }
        carryNumber_ += 1 + scan.lineEnds;
    }
    carryOffset_ = blockOffset + scan.linesEnd;
    Carry(data + scan.tailAt, scan.size - scan.linesEnd);
    NoteLines(block);
    return true;
}

void LineReader::RetireWindow() {
    if (!window_.IsValid()) {
        return;
    }
    if (!retireWindows_) {
        window_.Reset();
        return;
    }
    {
        // Behind the caller (it waits, or soon will), this thread hands the unmapping
        // over; ahead of it, it unmaps the window itself, as it notes the lines then.
        // No block points into the window: its lines were copied out.
        std::lock_guard<std::mutex> lock(mutex_);
        if (BlocksWaiting() < kNoteAhead) {
            retired_.push_back(std::move(window_));
            return;
        }
    }
    window_.Reset();
}

bool LineReader::Split(Block& block, char* data, std::size_t size) {
    const std::uint64_t blockOffset = readSoFar_;
    readSoFar_ += size;
    block.fileOffset = blockOffset;
    block.weight = size;
    const void* firstLf = std::memchr(data, '\n', size);
    if (firstLf == nullptr) {
        Carry(data, size); // a line longer than a block goes on
        return true;
    }
    // The line that began in earlier blocks ends here: searched on its own, since a
    // marker may straddle the blocks.
    const std::size_t head = static_cast<std::size_t>(static_cast<const char*>(firstLf) - data) + 1;
    const std::size_t linesEnd =
        static_cast<std::size_t>(FindLastByte(data, size, '\n') - data) + 1;
    Carry(data, head);
    EndCarry(block);
    block.seamOffset = carryOffset_;
    block.linesFrom = head;
    char* const lines = data + head;
    const std::size_t length = linesEnd - head;
    // The pieces moved are noted only when the offsets can matter: with the counts.
    auto* const moved = options_.countLines ? &block.moved : nullptr;
    std::size_t kept = length;
    // With the counts the search also counts the lines; without markers they are counted
    // below.
    std::uint64_t lineEnds = 0;
    // With the times, the search finds them as it reports each line.
    const std::int64_t timeBefore = time_;
    const auto find = [&](std::size_t size) {
        return FindLinesOf(*options_.markers, lines, lines + size, block.lines,
                           options_.countLines ? &block.numbers : nullptr, lineEnds,
                           options_.stampTimes ? &block.tags : nullptr, time_, times_);
    };
    if (options_.markedOnly) {
        // The search stops at a NUL byte; most logs have none, and cost no pass for them.
        if (!find(length)) {
            block.lines.clear();
            block.numbers.clear();
            block.tags.clear();
            time_ = timeBefore;
            kept = DropNuls(lines, length, moved, blockOffset + head);
            find(kept);
        }
    } else {
        // Every line: Next cuts them off one by one.
        kept = DropNuls(lines, length, moved, blockOffset + head);
        block.linesTo = head + kept;
    }
    if (!block.moved.empty()) {
        for (auto& piece : block.moved) {
            piece.first += head;
        }
    }
    if (options_.countLines) {
        // Every line of the block ends with LF: counting them numbers the lines.
        block.seamNumber = carryNumber_;
        const std::uint64_t first = carryNumber_ + 1;
        block.firstNumber = first;
        if (!options_.markedOnly) {
            lineEnds = static_cast<std::uint64_t>(CountByte(lines, kept, '\n'));
        }
        for (std::uint64_t& number : block.numbers) {
            number += first;
        }
        carryNumber_ = first + lineEnds;
    }
    carryOffset_ = blockOffset + linesEnd;
    Carry(data + linesEnd, size - linesEnd);
    if (options_.markedOnly) {
        NoteLines(block);
    }
    return true;
}

void LineReader::NoteLines(Block& block) {
    if (!options_.note || !(noteBlock_ || options_.noteEvery)) {
        return;
    }
    block.noted = true;
    if (block.seam == Seam::Line) {
        block.seamNote = LineNote{};
        options_.note(block.seamLine, block.seamNote);
    }
    const char* const base = block.data.get() + block.linesFrom;
    block.notes.resize(block.lines.size());
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const MarkerSet::LineSpan span = block.lines[i];
        block.notes[i] = LineNote{};
        options_.note(std::string_view(base + span.offset, span.length), block.notes[i]);
    }
}

void LineReader::ProducerThread() {
    NameCurrentThread("tovra-read");
    retireWindows_ = true;
    try {
        ProduceAll();
    } catch (...) {
        // Out of memory, say: the caller's thread raises it, as it would have without
        // this thread.
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        ready_.push_back(nullptr);
    }
    readyChanged_.notify_one();
}

void LineReader::ProduceAll() {
    for (;;) {
        Block* block = nullptr;
        {
            // Out of free blocks, the thread sleeps until the caller has handed back
            // kRefillBlocks of them, not just one: a wake-up per refill instead of one
            // per block. The caller never waits for it then: it still has the blocks
            // read before.
            std::unique_lock<std::mutex> lock(mutex_);
            if (!MayProduce(1)) {
                producerWaits_ = true;
                freeChanged_.wait(lock, [this] { return stop_ || MayProduce(kRefillBlocks); });
                producerWaits_ = false;
            }
            if (stop_) {
                return;
            }
            // The block handed back last: the blocks in use stay as few as the pace of
            // the two threads needs, and the others are never touched.
            block = free_.back();
            free_.pop_back();
            noteBlock_ = BlocksWaiting() >= kNoteAhead;
        }
        const bool more = Produce(*block);
        // What the block holds for its lines: the bytes copied or read into it and the
        // lists kept per line.
        block->weight += block->lines.size() * kLineWeight + block->seamLine.size();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(block);
            ++blocksOut_;
            weightOut_ += block->weight;
            // About to wait itself (no free block, or the weight handed over is at its
            // bound): then the caller must run.
            wake = callerWaits_ && (ready_.size() >= kWakeBlocks || !more || !MayProduce(1));
        }
        if (wake) {
            readyChanged_.notify_one();
        }
        if (!more) {
            return;
        }
    }
}

bool LineReader::MayProduce(std::size_t freeBlocks) const {
    return free_.size() >= freeBlocks &&
           (blocksOut_ < kSharedBlocks || weightOut_ < kWeightBlocks * options_.blockSize);
}

LineReader::Block* LineReader::TakeBlock() {
    if (finished_) {
        return nullptr;
    }
    if (options_.stop != nullptr && options_.stop->StopRequested()) {
        finished_ = true;
        return nullptr;
    }
    Block* block = nullptr;
    if (next_ != nullptr) {
        block = next_;
        next_ = nullptr;
        nextHeld_.store(false, std::memory_order_relaxed);
    } else if (threaded_) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ready_.empty()) {
            callerWaits_ = true;
            readyChanged_.wait(lock, [this] { return !ready_.empty(); });
            callerWaits_ = false;
        }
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
    if (options_.onBlock) {
        options_.onBlock();
    }
    if (block->end) {
        finished_ = true;
        ReleaseBlock(block);
        return nullptr;
    }
    return block;
}

bool LineReader::PeekNextBlock(std::size_t at, std::string_view& line, const LineNote** note) {
    if (!options_.markedOnly) {
        return false;
    }
    if (next_ == nullptr) {
        // Only a block ready now, and one that holds lines: the end, a failure and a
        // stop are met in turn by TakeBlock.
        if (!threaded_ || finished_ ||
            (options_.stop != nullptr && options_.stop->StopRequested())) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready_.empty() || ready_.front() == nullptr || ready_.front()->end) {
            return false;
        }
        next_ = ready_.front();
        ready_.pop_front();
        nextHeld_.store(true, std::memory_order_relaxed);
    }
    const Block& block = *next_;
    if (block.seam == Seam::Line) {
        if (at == 0) {
            line = block.seamLine;
            if (note != nullptr) {
                *note = block.noted ? &block.seamNote : nullptr;
            }
            return true;
        }
        --at;
    }
    if (at >= block.lines.size()) {
        return false;
    }
    const MarkerSet::LineSpan& span = block.lines[at];
    line = std::string_view(block.data.get() + block.linesFrom + span.offset, span.length);
    if (note != nullptr) {
        *note = block.noted ? &block.notes[at] : nullptr;
    }
    return true;
}

void LineReader::ReleaseBlock(Block* block) {
    // A long line handed over goes back to the allocator, not to the pool of blocks.
    if (block->seamLine.capacity() > options_.blockSize) {
        std::string().swap(block->seamLine);
    }
    if (threaded_) {
        bool wake = false;
        std::vector<MappedRange> retired;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(block);
            --blocksOut_;
            weightOut_ -= block->weight;
            // Woken once, when it may go on with a refill's worth.
            wake = producerWaits_ && MayProduce(kRefillBlocks);
            if (wake) {
                producerWaits_ = false;
            }
            retired.swap(retired_);
        }
        if (wake) {
            freeChanged_.notify_one();
        }
        // retired goes out of scope here: the windows are unmapped outside the lock.
    }
}

std::uint64_t LineReader::FileOffset(const Block& block, std::size_t at) {
    if (block.moved.empty() || at < block.moved.front().first) {
        return block.fileOffset + at;
    }
    auto piece =
        std::upper_bound(block.moved.begin(), block.moved.end(), at,
                         [](std::size_t position, const auto& p) { return position < p.first; });
    --piece;
    return piece->second + (at - piece->first);
}

std::uint64_t LineReader::LineNumberAt(std::uint64_t offset) {
    if (startPosition_ < 0) {
        return 0;
    }
    if (offset < countedTo_) {
        countedTo_ = 0;
        linesCounted_ = 0;
    }
    char buffer[1 << 16];
    while (countedTo_ < offset) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, offset - countedTo_));
        const long long got = ReadFromFileAt(
            fd_, buffer, want, static_cast<std::uint64_t>(startPosition_) + countedTo_);
        if (got <= 0) {
            return 0;
        }
        linesCounted_ +=
            static_cast<std::uint64_t>(CountByte(buffer, static_cast<std::size_t>(got), '\n'));
        countedTo_ += static_cast<std::uint64_t>(got);
    }
    return linesCounted_ + 1;
}

bool LineReader::Next(std::string_view& line) {
    for (;;) {
        if (current_ != nullptr) {
            if (!seamDone_) {
                seamDone_ = true;
                if (current_->seam == Seam::Line) {
                    line = current_->seamLine;
                    lineNumber_ = current_->seamNumber;
                    lineOffset_ = current_->seamOffset;
                    lineTag_ = current_->seamTag;
                    note_ = current_->noted ? &current_->seamNote : nullptr;
                    return true;
                }
                if (current_->seam == Seam::LongLine && options_.onLongLine) {
                    options_.onLongLine(LineNumberAt(current_->seamOffset));
                }
            }
            if (nextLine_ < current_->lines.size()) {
                const MarkerSet::LineSpan& span = current_->lines[nextLine_];
                line = std::string_view(current_->data.get() + current_->linesFrom + span.offset,
                                        span.length);
                if (options_.countLines) {
                    lineNumber_ = current_->numbers[nextLine_];
                }
                if (!current_->tags.empty()) {
                    lineTag_ = current_->tags[nextLine_];
                }
                note_ = current_->noted ? &current_->notes[nextLine_] : nullptr;
                lineOffset_ = current_->offsets.empty()
                                  ? FileOffset(*current_, current_->linesFrom + span.offset)
                                  : current_->offsets[nextLine_];
                ++nextLine_;
                return true;
            }
            if (current_->linesFrom < current_->linesTo) {
                const char* const from = current_->data.get() + current_->linesFrom;
                const auto* lf = static_cast<const char*>(
                    std::memchr(from, '\n', current_->linesTo - current_->linesFrom));
                line = std::string_view(from, static_cast<std::size_t>(lf - from) + 1);
                lineOffset_ = FileOffset(*current_, current_->linesFrom);
                if (options_.countLines) {
                    lineNumber_ = nextNumber_++;
                }
                current_->linesFrom += line.size();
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
        nextNumber_ = current_->firstNumber;
    }
}

} // namespace tovra
