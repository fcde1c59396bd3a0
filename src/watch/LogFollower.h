// Follows the .log files of a directory as the server writes them: every line of every
// file exactly once, whatever happens to the files in between.
//
// A file is known by its identity (device and inode), not by its name, so a log
// renamed to another .log name goes on where it was. A new file is read from its start;
// a file that grew is read from where it was, complete lines only (a last line without
// its end waits for the rest, held up to the line limit); a file replaced under its
// name, whose first line changed, or that became shorter than what was read of it
// (truncated in place) is read from its start again. A file renamed away or deleted is
// let go, after what was written to it before is read through the handle kept open.
// A new file that is a copy of one read before (copy-and-truncate rotation into another
// log name: the same first line, the same bytes up to where that one was read) goes on
// from there, so that no line is counted twice.
#pragma once

#include "logs/LineReader.h"
#include "platform/DirectoryWatch.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovra {

// One complete line of a followed file.
struct FollowedLine {
    std::string_view Text; // with its line end; NUL bytes dropped
    std::string_view Path; // the directory and the file's name as it is now
    std::string_view Name; // the file's name
    std::uint64_t Number;  // counted from 1
    std::uint64_t Offset;  // of the line's first byte in the file
    bool Initial;          // read by ReadExisting: it was there before the following began
    std::uint64_t End = 0; // just past the line's end in the file
    // What knows the file by its first line (RunEvidence::HashFirstLine of its bytes).
    std::uint64_t FirstLineHash = 0;
};

class FollowSink {
  public:
    virtual ~FollowSink() = default;
    virtual void OnLine(const FollowedLine& line) = 0;
    // After the lines of one look at the directory, and when the time it asked for
    // passed without one. Returns how many milliseconds may pass before it is called
    // again although nothing was written; -1 for no limit.
    virtual int OnLookEnd() { return -1; }
};

class LogFollower {
  public:
    struct Options {
        double PollSeconds = 0; // 0: the system's notifications, polling where there are none
        std::size_t LineLimit = LineReader::kDefaultLineLimit;
        std::size_t BlockSize = LineReader::kDefaultBlockSize;
        // Files kept open between looks (the most recently grown ones), so that what is
        // written just before a rename or a delete is not lost.
        std::size_t HeldFiles = 256;
    };

    // directory ends in "/".
    LogFollower(std::string directory, Reporter& reporter, Options options);
    LogFollower(std::string directory, Reporter& reporter)
        : LogFollower(std::move(directory), reporter, Options{}) {}
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Starts watching the directory. False, with a message, when it cannot be watched
    // at all.
    bool Open();

    // Reads the files of paths (full paths of log files of the directory, in the order
    // to read them) as they are now, from their starts, into sink as Initial lines: a
    // file that cannot be opened or read is reported with openFailureText and skipped,
    // a player list is passed over. The directory's other log files are followed from
    // their current ends. Between Open and Follow. False when Stop came first.
    bool ReadExisting(const std::vector<std::string>& paths, std::string_view openFailureText,
                      FollowSink& sink);

    enum class End { Stopped, DirectoryGone };
    // Follows the directory until Stop is called or the directory goes away; uses no
    // processor time while nothing is written.
    End Follow(FollowSink& sink);

    // Ends Start or Follow soon (within one block of reading). Safe from another
    // thread and from a signal handler, before or during Start and Follow.
    void Stop();

    // True when the system notifies changes; false when the follower polls.
    bool Notifies() const;
    // Why the follower polls although notifications were asked for; empty otherwise.
    const std::string& FallbackReason() const { return fallbackReason_; }

    // What the follower holds: files followed, and bytes of lines waiting for their end.
    std::size_t FileCount() const { return files_.size(); }
    std::size_t WaitingBytes() const;

  private:
    struct File;
    struct ReadMark;

    File* NewFile(const std::string& name, const FileIdentity& identity);
    // Looks at name as the directory holds it now; adopts, reads or lets go.
    void LookAt(const std::string& name, FollowSink& sink);
    // Reads what was written to the file since the last look.
    // How read lines are handed on: as new, as Initial, or not at all (counted only).
    enum class Hand { New, Initial, Silent };
    // Reads what was written to the file since the last look; false when it cannot be
    // opened or read (reported once).
    // openFd: the file's handle when the caller has it open already.
    bool ReadNew(File& file, FollowSink& sink, Hand hand, int openFd = -1);
    void Restart(File& file);
    void LetGo(File& file, FollowSink& sink);
    void Rename(File& file, const std::string& name);
    // The log name the file now has in the directory, when it was renamed to one.
    std::string FindNewName(const File& file) const;
    int Acquire(File& file, FileHandle& temporary);
    void HandBytes(File& file, const char* data, std::size_t size, FollowSink& sink, Hand hand);
    // text: the line, in the block read or in the file's line in progress; lineEnd: the
    // offset just past it.
    void EndLine(File& file, FollowSink& sink, Hand hand, std::string_view text,
                 std::uint64_t lineEnd);
    std::optional<ReadMark> MarkOf(const File& file) const;
    // Keeps the first line and what the mark of a file is made of from bytes read at its
    // offset, before their lines are handed on (and the file may change again).
    void KeepRead(File& file, std::string_view bytes);
    // The hash of the bytes before done into file.tailHash, from those kept when they
    // are, else from fd; false when they cannot be read.
    bool RecentTailHash(File& file, std::uint64_t done, int fd);
    // Keeps the mark of a file truncated or let go, for a copy of it that may come.
    void Retire(const File& file);
    // For a file new while following: when it is a copy of a file read before (its
    // first line and the bytes before where that one was read to are the same), it goes
    // on from there. False while it must wait: its first line is not complete, or it is
    // still shorter than what was read of the file it copies.
    bool GoesOnFromCopy(File& file, int fd, std::uint64_t size);
    void HashFirstLine(File& file);
    bool FirstLineChanged(File& file, int fd);
    void ReportOnce(const std::string& path, int error);
    bool DirectoryStillThere() const;
    bool Stopping() const { return stop_.load(); }

    std::string directory_;
    Reporter& reporter_;
    Options options_;
    std::unique_ptr<DirectoryWatch> watch_;
    std::string fallbackReason_;
    std::atomic<bool> stop_{false};
    std::atomic<DirectoryWatch*> watchForStop_{nullptr};
    FileIdentity directoryIdentity_;

    std::vector<std::unique_ptr<File>> files_;
    std::unordered_map<std::string, File*> byName_;
    std::vector<char> block_;
    std::uint64_t useClock_ = 0;
    std::size_t held_ = 0; // files with a handle kept open
    std::string openFailureText_ = "Could not open a ZAKM log file. FileName: ";
    int readingFd_ = -1;                // the handle ReadNew reads, for the hash of a first line
    std::vector<std::string> reported_; // paths whose failure was reported, until they read
    std::vector<ReadMark> retired_;     // of files truncated or let go, the latest last
};

} // namespace tovra
