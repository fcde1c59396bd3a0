// Reads the lines of an open file in large blocks: exactly the lines that reading
// byte by byte would give. Each ends with LF (a CR before it stays), NUL bytes are
// dropped wherever they stand, a last line without LF is never returned, and a read
// error ends the file.
//
// A line is held only up to a limit (kDefaultLineLimit, far above any real log line);
// a longer one is never returned, and its bytes past the limit are not held. Such a
// line is reported through onLongLine when it may matter: when it holds one of the
// markers, or always when the reader has no markers.
//
// With markers and markedOnly, only the lines that may hold one of them are returned
// (MarkerSet::MayHold), each whole, once and in file order; a file without markers
// costs one search over its bytes. For a large file a second thread can then read and
// search the next blocks while the caller handles the lines of the current one; the
// caller sees the same lines, reports and block calls in the same order either way.
//
// With markedOnly, a regular file of a megabyte or more is mapped window by window
// instead of read: the search runs over the file's own pages and only the lines it
// reports (and the pieces of lines at the block seams) are copied out, so the handler
// never touches the mapping. A file truncated under the reader cannot end the process:
// the scan of a block that touches a page the file no longer holds is abandoned, and
// that block and the rest are read with read calls, which see the file as it is now:
// its end, as reading would have met it, or the read error. Where mapping is refused,
// the file is read from the start.
#pragma once

#include "platform/FileServices.h"

#include "logs/LineNote.h"
#include "logs/MarkerSet.h"
#include "platform/StopToken.h"
#include "text/TimeStamp.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

class LineReader {
  public:
    static constexpr std::size_t kDefaultBlockSize = 1 << 18;
    // The longest line returned, in bytes with its line end and without NUL bytes.
    static constexpr std::size_t kDefaultLineLimit = std::size_t{16} << 20;
    // Blocks read ahead of the caller by the second thread.
    static constexpr std::size_t kBlocksAhead = 4;
    // The blocks the two threads share (kBlocksAhead ahead of the caller, and the one in
    // its hands), and how many the caller hands back before the second thread, once it
    // waits for one, is woken: it then reads that many in one go, and each wake-up
    // costs the caller a system call.
    static constexpr std::size_t kSharedBlocks = 8;
    static constexpr std::size_t kRefillBlocks = 4;
    // The blocks they share when the file is mapped: only the marked lines are copied
    // into a block then (a tenth of its bytes or so), so many blocks cost little memory,
    // and they let the second thread run far ahead while the caller is slow for a while
    // (as in the first log of a run, where most addresses are new to the tables).
    static constexpr std::size_t kSharedMappedBlocks = 64;
    // Past the first kSharedBlocks, blocks are handed over only while what they hold
    // (their lines' bytes and lists, Block::weight) stays below this many full blocks:
    // lines dense with markers fill each block, and then the many blocks must not cost
    // their full size each.
    static constexpr std::size_t kWeightBlocks = 16;
    // The other way round: the caller, once it waits for a block, is woken when this
    // many are ready (or the file has ended), not at the first: a wake-up costs both
    // threads a trip through the scheduler, and while the caller waits it is the faster
    // of the two, so it soon catches up.
    static constexpr std::size_t kWakeBlocks = 2;

    struct Options {
        // The markers the caller looks for (they must outlive the reader); null when
        // every line matters.
        const MarkerSet* markers = nullptr;
        // Return only the lines that may hold one of markers.
        bool markedOnly = false;
        // Called on the caller's thread once for every block read and at the end:
        // regular, and off the per-line path.
        std::function<void()> onBlock;
        // Looked at before every block is taken: once a stop is requested the reader
        // ends as at the end of the file (the caller tells the two apart by the token).
        const StopToken* stop = nullptr;
        // Called on the caller's thread, in file order, for a line over lineLimit that
        // may matter; lineNumber counts from 1 (0 when the file cannot tell it).
        std::function<void(std::uint64_t lineNumber)> onLongLine;
        // A block is never larger than the line limit.
        std::size_t blockSize = kDefaultBlockSize;
        std::size_t lineLimit = kDefaultLineLimit;
        // Allows the second thread, for files of at least kBlocksAhead blocks read with
        // markedOnly.
        bool readAhead = false;
        // Keep each returned line's number (LineNumber); costs a count of the line ends
        // of every block. The offsets (LineOffset) are always known.
        bool countLines = false;
        // Allows mapping the file (markedOnly, regular files of at least kMinimumMapped
        // bytes or as SetFileMapping says).
        bool mapFile = true;
        // With markedOnly: give each line returned its time (LineTag): that of the last
        // line at or before it that sets one (LineTimeStamp), 0 when none does. Only the
        // lines the time is taken from are read as time stamps: from each returned
        // line, the lines before it are searched back to the nearest one that sets a
        // time, never past the line returned before it.
        bool stampTimes = false;
        // With markedOnly: called on the second thread for every line handed over, in
        // file order, to take the line apart there (Note, PeekAhead), for the
        // blocks it reads while it is ahead of the caller (kNoteAhead blocks or more
        // wait for the caller): then its time is to spare, while the caller's is not.
        // The lines of the other blocks have no note: the caller, which then waits for
        // the second thread, takes them apart itself. It must read nothing but the line
        // and what stays the same while the reader lives.
        std::function<void(std::string_view line, LineNote& note)> note;
        // Note every line, on whichever thread reads (for tests).
        bool noteEvery = false;
    };
    // Blocks waiting for the caller from which on the second thread notes the lines.
    // With many blocks in flight, one block waiting says little: the second thread takes
    // the notes on only when it is well ahead, and otherwise leaves its time to the
    // search, which then sets the pace.
    static constexpr std::size_t kNoteAhead = 4;

    // Files smaller than this are read: their mapping costs more than the copy.
    static constexpr std::uint64_t kMinimumMapped = std::uint64_t{1} << 20;
    // The part of the file mapped at a time.
    static constexpr std::size_t kMapWindow = std::size_t{4} << 20;

    // Turns mapping off (or on again, for files of at least minimum bytes) for every
    // reader of the process made after it; the environment variable
    // TOVRA_FILE_READ=read starts a program with it off.
    static void SetFileMapping(bool on, std::uint64_t minimum = kMinimumMapped);
    static bool FileMapping();

    // Every line, on the caller's thread.
    explicit LineReader(int fd, std::size_t blockSize = kDefaultBlockSize);
    LineReader(int fd, Options options);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, valid until the next call; false at the end of the file (or at a
    // read error, which ends the file).
    bool Next(std::string_view& line);

    // After Next returned false: the error number of the read that ended the file, 0
    // when it ended normally.
    int Error() const { return error_.load(); }

    // Of the line Next returned last: its number counted from 1 from the reader's start
    // position (0 unless countLines), and the offset of its first byte from there. NUL
    // bytes the reader dropped count as the file holds them.
    std::uint64_t LineNumber() const { return lineNumber_; }
    std::uint64_t LineOffset() const { return lineOffset_; }
    // The time of the line Next returned last (LocalTime::Key(); 0 for none, and
    // without stampTimes).
    std::int64_t LineTag() const { return lineTag_; }
    // What Options::note made of the line Next returned last; null when it has none.
    const LineNote* Note() const { return note_; }
    // After Next returned false: the offset just past the last line end read.
    std::uint64_t EndOfLines() const { return carryOffset_; }

    // With markedOnly: the line that Next will return distance calls from now (1: the
    // next one), when the block in hand holds it or, past its end, the next block if the
    // second thread has it ready (the caller then holds that block too, and never waits
    // for it here); valid as long as the line of Next. note gets what Options::note made
    // of it (null without it).
    bool PeekAhead(std::size_t distance, std::string_view& line, const LineNote** note = nullptr) {
        if (current_ == nullptr || distance == 0) {
            return false;
        }
        const std::size_t at = nextLine_ + distance - 1;
        if (at >= current_->lines.size()) {
            return PeekNextBlock(at - current_->lines.size(), line, note);
        }
        const MarkerSet::LineSpan& span = current_->lines[at];
        line =
            std::string_view(current_->data.get() + current_->linesFrom + span.offset, span.length);
        if (note != nullptr) {
            *note = current_->noted ? &current_->notes[at] : nullptr;
        }
        return true;
    }

  private:
    // What a block holds for the caller: first what ends the line that began in an
    // earlier block (the seam), then its own whole lines.
    enum class Seam { None, Line, LongLine };
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t linesFrom = 0; // offset of the first whole line after the seam
        // The lines that may hold a marker, from linesFrom on (markedOnly)...
        std::vector<MarkerSet::LineSpan> lines;
        // ...or the end of the block's whole lines, all of which are returned.
        std::size_t linesTo = 0;
        Seam seam = Seam::None;
        std::string seamLine;         // the line that began in an earlier block
        std::uint64_t seamOffset = 0; // where the line that ends here began in the file
        bool end = false;             // no bytes: the file has ended
        std::uint64_t fileOffset = 0; // of data[0]
        // Where dropped NUL bytes moved the bytes from linesFrom on: pieces of (position
        // in data, position in the file); empty when none were dropped.
        std::vector<std::pair<std::size_t, std::uint64_t>> moved;
        // With countLines: the number of the seam line, of the first line after it,
        // and of each of lines.
        std::uint64_t seamNumber = 0;
        std::uint64_t firstNumber = 0;
        std::vector<std::uint64_t> numbers;
        // Of a block cut from a mapping: the file offset of each of lines, which were
        // copied one after the other from linesFrom on.
        std::vector<std::uint64_t> offsets;
        // With stampTimes: the time of the seam line and of each of lines.
        std::int64_t seamTag = 0;
        std::vector<std::int64_t> tags;
        // When noted: the note of the seam line and of each of lines.
        bool noted = false;
        LineNote seamNote;
        std::vector<LineNote> notes;
        // The memory the block holds for its lines (set as it is made).
        std::size_t weight = 0;
    };
    // What a line handed over holds beside its bytes: its place, number, offset, time
    // and note.
    static constexpr std::size_t kLineWeight =
        sizeof(MarkerSet::LineSpan) + 3 * sizeof(std::uint64_t) + sizeof(LineNote);
    // The file offset of data[at] of block.
    static std::uint64_t FileOffset(const Block& block, std::size_t at);
    // Blocks of the default size, kept between readers for the next one (up to
    // kSharedMappedBlocks of them, each with room for the lines of a usual block): a run
    // reads log after log, and memory given back to the system after one would be
    // touched anew, page by page, by the reading thread of the next.
    static std::unique_ptr<Block> TakeBlockFromPool(std::size_t blockSize);
    static void ReturnBlockToPool(std::unique_ptr<Block> block, std::size_t blockSize);
    static std::vector<std::unique_ptr<Block>>& BlockPool();

    // Reads and splits the next block of the file; false (and block.end) at its end.
    bool Produce(Block& block);
    // Splits the size bytes just read into data (block.data) as the next block.
    bool Split(Block& block, char* data, std::size_t size);
    // Cuts the next block from the mapping; false when the file is to be read from here
    // on (mapping refused, or the file shrank under it).
    bool ProduceMapped(Block& block);
    // Lets go of the window scanned last: unmapped at once, or handed to the caller.
    void RetireWindow();
    long long ReadMore(char* data, std::size_t size, int* error);
    // Adds bytes of the line in progress: held up to the limit, searched past it.
    void Carry(char* data, std::size_t size);
    // Bytes of a line past the limit kept to find a marker across two of its pieces.
    std::size_t TailKept() const;
    // Ends the line in progress; what the block shows for it.
    void EndCarry(Block& block);
    // PeekAhead past the block in hand: the line at of the lines the next block hands
    // over (its seam line first), taking that block from the ready ones if need be.
    bool PeekNextBlock(std::size_t at, std::string_view& line, const LineNote** note);
    // Runs note over the seam line and the lines of a block just made.
    void NoteLines(Block& block);
    void ProducerThread();
    void ProduceAll();
    // The next block for the caller, or null at the end.
    Block* TakeBlock();
    // Whether the second thread may make a block, with freeBlocks free (under mutex_).
    bool MayProduce(std::size_t freeBlocks) const;
    // The blocks made and not yet taken in hand by the caller's Next (under mutex_): those
    // ready and the one PeekAhead holds.
    std::size_t BlocksWaiting() const {
        return ready_.size() + (nextHeld_.load(std::memory_order_relaxed) ? 1 : 0);
    }
    void ReleaseBlock(Block* block);
    std::uint64_t LineNumberAt(std::uint64_t offset);

    int fd_;
    Options options_;

    // Producer state (the second thread's, when it runs).
    std::uint64_t readSoFar_ = 0;   // bytes read from the file, NUL bytes included
    std::string carry_;             // the line in progress, while it is within the limit
    bool carryLong_ = false;        // the line in progress is past the limit
    bool carryMarked_ = false;      // ...and holds a marker (or there are no markers)
    std::uint64_t carryOffset_ = 0; // where the line in progress began
    std::uint64_t carryNumber_ = 1; // its number (countLines)
    std::int64_t time_ = 0;         // of the lines before it (stampTimes)
    LineTimeReader times_;          // reads the stamps of the lines (stampTimes)
    bool atEnd_ = false;
    bool noteBlock_ = false; // Options::note runs over the block being made
    // The mapping: on while the bytes up to mapEnd_ (the size at the start, from the
    // reader's start position) are mapped window by window. Reads after a mapping are
    // made at an offset (the file position stays where it was).
    bool mapping_ = false;
    bool positional_ = false;
    std::uint64_t mapEnd_ = 0;
    MappedRange window_;
    std::uint64_t windowFrom_ = 0;
    // On the second thread: a window it is done with goes to the caller's thread to be
    // unmapped (retired_) while the second thread is behind the caller.
    bool retireWindows_ = false;

    std::vector<std::unique_ptr<Block>> blocks_;
    Block* current_ = nullptr;
    // The block after current_, taken early for PeekAhead; the next TakeBlock returns it.
    Block* next_ = nullptr;
    std::size_t nextLine_ = 0;
    bool seamDone_ = false;
    bool finished_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t lineOffset_ = 0;
    std::int64_t lineTag_ = 0;
    const LineNote* note_ = nullptr;
    std::uint64_t nextNumber_ = 0; // of the next line cut from linesFrom (every line)

    // Counting lines for a report, from the reader's start position.
    long long startPosition_ = -1;
    std::uint64_t countedTo_ = 0;
    std::uint64_t linesCounted_ = 0;

    // The hand-over between the threads.
    bool threaded_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable readyChanged_; // the caller waits on it for ready_
    std::condition_variable freeChanged_;  // the second thread waits on it for free_
    std::deque<Block*> ready_;             // null: the second thread failed with failure_
    std::exception_ptr failure_;
    std::deque<Block*> free_;
    std::vector<MappedRange> retired_; // windows to unmap on the caller's thread
    bool callerWaits_ = false;         // the caller waits for kWakeBlocks to be ready
    bool producerWaits_ = false;       // the second thread waits for kRefillBlocks free ones
    // The blocks handed to the caller and not yet handed back, and their weight.
    std::size_t blocksOut_ = 0;
    std::size_t weightOut_ = 0;
    bool stop_ = false;
    // next_ is held: to the second thread, one more block ready for the caller.
    std::atomic<bool> nextHeld_{false};
    std::atomic<int> error_{0}; // the read error that ended the file
};

} // namespace tovra
