#include "watch/LogFollower.h"

#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"
#include "platform/Program.h"
#include "text/Messages.h"
#include "text/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace tovra {

namespace {

// The bytes of a file's first line kept to tell when it was replaced by another.
constexpr std::size_t kFirstLineKept = 4096;
// What is kept to know a copy of a file: its first bytes, and the hash of the bytes
// before the end of what was read of it; and how many marks of files truncated or let
// go are kept for that.
constexpr std::size_t kHeadKept = 1024;
constexpr std::size_t kTailKept = 4096;
constexpr std::size_t kRetiredMarks = 64;
// The last bytes read of a file, kept as they were read: the mark of what was read is
// taken from them, not from the file, which may have been truncated and written again
// since.
constexpr std::size_t kRecentKept = 2 * kTailKept;

std::uint64_t HashBytes(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a, 64 bits
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Reads [offset, offset + size) whole; false when the file is shorter or cannot be read.
bool ReadWhole(int fd, std::string& into, std::uint64_t offset, std::size_t size) {
    into.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const long long n = ReadAt(fd, into.data() + got, size - got, offset + got, nullptr);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The hash of the kTailKept bytes before end (fewer at the start of a file).
bool TailHash(int fd, std::uint64_t end, std::uint64_t& hash) {
    const std::uint64_t from = end > kTailKept ? end - kTailKept : 0;
    std::string bytes;
    if (!ReadWhole(fd, bytes, from, static_cast<std::size_t>(end - from))) {
        return false;
    }
    hash = HashBytes(bytes);
    return true;
}

} // namespace

// What was read of a file, to know a copy of it (copy-and-truncate rotation into
// another log name): its first bytes and the hash of the bytes before the end of the
// last complete line read.
struct LogFollower::ReadMark {
    std::string head;
    std::uint64_t firstLineHash = 0;
    std::uint64_t done = 0;  // just past the last complete line read
    std::uint64_t lines = 0; // the lines up to there
    std::uint64_t tailHash = 0;
};

struct LogFollower::File {
    std::string name;
    std::string path;
    FileIdentity identity;
    FileHandle handle;            // kept open between looks, or not
    std::uint64_t lastUse = 0;    // for closing the handle used longest ago
    std::uint64_t offset = 0;     // bytes read
    std::uint64_t lineNumber = 0; // lines ended
    std::string firstLine;        // the first bytes of the file up to its first LF
    bool firstLineComplete = false;
    std::uint64_t firstLineHash = 0; // once its first line ended
    std::string partial;             // the line in progress, NUL bytes dropped, within the limit
    std::uint64_t partialOffset = 0;
    bool inLine = false;      // a line has begun and not ended
    bool partialLong = false; // ...and is past the limit
    bool passedOver = false;  // a player list, not a log
    // The hash of the bytes before tailAt, the end of the last complete line when the
    // file was last read, and the lines up to there.
    std::uint64_t tailAt = 0;
    std::uint64_t tailHash = 0;
    std::uint64_t tailLines = 0;
    std::string head;               // the first kHeadKept bytes (fewer while it is shorter)
    std::string recent;             // the last bytes read, up to kRecentKept, ending at offset
    bool copyCheck = false;         // new while following: it may be a copy of a file read
    std::optional<ReadMark> copyOf; // a copy still shorter than what was read of that file
};

LogFollower::LogFollower(std::string directory, Reporter& reporter, Options options)
    : directory_(std::move(directory)), reporter_(reporter), options_(options),
      block_(std::max<std::size_t>(options.BlockSize, 1)) {}

LogFollower::~LogFollower() = default;

bool LogFollower::Notifies() const {
    return watch_ != nullptr && watch_->Notifies();
}

std::size_t LogFollower::WaitingBytes() const {
    std::size_t bytes = 0;
    for (const auto& file : files_) {
        bytes += file->partial.size();
    }
    return bytes;
}

void LogFollower::Stop() {
    stop_.store(true);
    if (DirectoryWatch* watch = watchForStop_.load(); watch != nullptr) {
        watch->Wake();
    }
}

bool LogFollower::Open() {
    int error = 0;
    watch_ = WatchDirectory(directory_, options_.PollSeconds, &fallbackReason_, &error);
    if (watch_ == nullptr || !IdentifyFile(directory_, directoryIdentity_, &error)) {
        watch_.reset();
        reporter_.ShowFileError(std::string(kDirectoryFailure) + directory_, kFileErrorCaption,
                                SystemReason(error));
        return false;
    }
    watchForStop_.store(watch_.get());
    if (Stopping()) {
        watch_->Wake();
    }
    return true;
}

bool LogFollower::ReadExisting(const std::vector<std::string>& paths,
                               std::string_view openFailureText, FollowSink& sink) {
    openFailureText_ = openFailureText;
    // What the directory holds now: the files to read, and those to follow from their
    // ends (the log files past the list's capacity).
    std::vector<DirEntry> entries;
    ListDirectory(directory_, entries);
    std::unordered_set<std::string> toRead(paths.begin(), paths.end());
    for (const DirEntry& entry : entries) {
        const std::string path = directory_ + entry.Name;
        FileIdentity identity;
        if (!HasLogExtension(entry.Name) || toRead.count(path) != 0 ||
            !IdentifyFile(path, identity) || !identity.Regular || byName_.count(entry.Name)) {
            continue;
        }
        File* file = NewFile(entry.Name, identity);
        ReadNew(*file, sink, Hand::Silent);
    }
    for (const std::string& path : paths) {
        if (Stopping()) {
            return false;
        }
        const std::string name = path.substr(std::min(path.size(), directory_.size()));
        FileIdentity identity;
        int error = 0;
        FileHandle handle = OpenForFollowing(path, &error);
        if (!handle.IsValid() || !IdentifyOpenFile(handle.Get(), identity, &error)) {
            reporter_.ShowFileError(std::string(openFailureText) + path, kFileErrorCaption,
                                    SystemReason(error));
            continue;
        }
        if (byName_.count(name) != 0) {
            continue; // listed twice
        }
        File* file = NewFile(name, identity);
        if (held_ < options_.HeldFiles) {
            file->handle = std::move(handle);
            ++held_;
        }
        // A read error is reported; the lines read before it count, as in a parse run.
        ReadNew(*file, sink, Hand::Initial, handle.IsValid() ? handle.Get() : -1);
    }
    return !Stopping();
}

LogFollower::File* LogFollower::NewFile(const std::string& name, const FileIdentity& identity) {
    auto file = std::make_unique<File>();
    file->name = name;
    file->path = directory_ + name;
    file->identity = identity;
    File* raw = file.get();
    files_.push_back(std::move(file));
    byName_[name] = raw;
    return raw;
}

void LogFollower::Rename(File& file, const std::string& name) {
    if (auto it = byName_.find(file.name); it != byName_.end() && it->second == &file) {
        byName_.erase(it);
    }
    file.name = name;
    file.path = directory_ + name;
    byName_[name] = &file;
}

void LogFollower::ReportOnce(const std::string& path, int error) {
    if (std::find(reported_.begin(), reported_.end(), path) != reported_.end()) {
        return;
    }
    reported_.push_back(path);
    reporter_.ShowFileError(openFailureText_ + path, kFileErrorCaption, SystemReason(error));
}

int LogFollower::Acquire(File& file, FileHandle& temporary) {
    file.lastUse = ++useClock_;
    if (file.handle.IsValid()) {
        return file.handle.Get();
    }
    int error = 0;
    FileHandle handle = OpenForFollowing(file.path, &error);
    FileIdentity identity;
    if (!handle.IsValid()) {
        if (!IsFileGoneError(error)) {
            ReportOnce(file.path, error);
        }
        return -1;
    }
    if (!IdentifyOpenFile(handle.Get(), identity) || !identity.SameFile(file.identity)) {
        return -1; // replaced since the look; the next look sees the new one
    }
    // Keep it open when there is room, closing the one used longest ago if needed (a
    // look over all files, only when a file not held changed).
    if (held_ >= options_.HeldFiles) {
        File* oldest = nullptr;
        for (const auto& other : files_) {
            if (other->handle.IsValid() &&
                (oldest == nullptr || other->lastUse < oldest->lastUse)) {
                oldest = other.get();
            }
        }
        if (oldest != nullptr) {
            oldest->handle.Close();
            --held_;
        }
    }
    if (held_ < options_.HeldFiles) {
        file.handle = std::move(handle);
        ++held_;
        return file.handle.Get();
    }
    temporary = std::move(handle);
    return temporary.Get();
}

void LogFollower::Restart(File& file) {
    file.offset = 0;
    file.lineNumber = 0;
    file.firstLine.clear();
    file.firstLineComplete = false;
    file.firstLineHash = 0;
    file.head.clear();
    file.recent.clear();
    file.tailAt = 0;
    file.tailHash = 0;
    file.tailLines = 0;
    file.partial.clear();
    file.partial.shrink_to_fit();
    file.partialOffset = 0;
    file.inLine = false;
    file.partialLong = false;
    file.passedOver = false;
}

bool LogFollower::FirstLineChanged(File& file, int fd) {
    if (file.firstLine.empty()) {
        return false;
    }
    char head[kFirstLineKept];
    std::size_t got = 0;
    while (got < file.firstLine.size()) {
        const long long n = ReadAt(fd, head + got, file.firstLine.size() - got, got, nullptr);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(head, got) != file.firstLine;
}

bool LogFollower::ReadNew(File& file, FollowSink& sink, Hand hand, int openFd) {
    FileHandle temporary;
    const int fd = openFd >= 0 ? openFd : Acquire(file, temporary);
    if (fd < 0) {
        return false;
    }
    FileIdentity now;
    int error = 0;
    if (!IdentifyOpenFile(fd, now, &error)) {
        ReportOnce(file.path, error);
        return false;
    }
    file.identity.Modified = now.Modified;
    if (now.Size < file.offset || FirstLineChanged(file, fd)) {
        Retire(file);
        Restart(file); // truncated in place, or another file under the same handle
    }
    if ((file.copyCheck || file.copyOf) && !GoesOnFromCopy(file, fd, now.Size)) {
        return true; // a copy being written: it waits
    }
    bool ok = true;
    readingFd_ = fd;
    for (;;) {
        const long long got = ReadAt(fd, block_.data(), block_.size(), file.offset, &error);
        if (got < 0) {
            ReportOnce(file.path, error);
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        KeepRead(file, std::string_view(block_.data(), static_cast<std::size_t>(got)));
        HandBytes(file, block_.data(), static_cast<std::size_t>(got), sink, hand);
        if (Stopping()) {
            break;
        }
    }
    readingFd_ = -1;
    if (ok) {
        std::erase(reported_, file.path);
        const std::uint64_t done = file.inLine ? file.partialOffset : file.offset;
        const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(done, kHeadKept));
        if (file.head.size() < head && !ReadWhole(fd, file.head, 0, head)) {
            file.head.clear();
        }
        if (file.firstLineComplete && done != file.tailAt && RecentTailHash(file, done, fd)) {
            file.tailAt = done;
            file.tailLines = file.lineNumber;
        }
    }
    return ok;
}

void LogFollower::KeepRead(File& file, std::string_view bytes) {
    const std::uint64_t at = file.offset;
    if (!file.firstLineComplete && file.firstLine.size() == at) {
        std::string_view piece = bytes.substr(0, kFirstLineKept - file.firstLine.size());
        if (const std::size_t lf = piece.find('\n'); lf != std::string_view::npos) {
            piece = piece.substr(0, lf + 1);
            file.firstLineComplete = true;
        }
        file.firstLine.append(piece);
        file.firstLineComplete = file.firstLineComplete || file.firstLine.size() == kFirstLineKept;
    }
    if (at < kHeadKept && file.head.size() == at) {
        file.head.append(bytes.substr(0, static_cast<std::size_t>(kHeadKept - at)));
    }
    file.recent.append(bytes);
    if (file.recent.size() > kRecentKept) {
        file.recent.erase(0, file.recent.size() - kRecentKept);
    }
}

bool LogFollower::RecentTailHash(File& file, std::uint64_t done, int fd) {
    const std::uint64_t from = done > kTailKept ? done - kTailKept : 0;
    // recent ends at offset; done is at or before it.
    const std::uint64_t recentStart = file.offset - file.recent.size();
    if (recentStart <= from && done <= file.offset) {
        file.tailHash = HashBytes(std::string_view(file.recent)
                                      .substr(static_cast<std::size_t>(from - recentStart),
                                              static_cast<std::size_t>(done - from)));
        return true;
    }
    // A line in progress longer than what is kept: from the file.
    return TailHash(fd, done, file.tailHash);
}

std::optional<LogFollower::ReadMark> LogFollower::MarkOf(const File& file) const {
    if (!file.firstLineComplete || file.tailAt == 0 || file.head.empty() || file.passedOver) {
        return std::nullopt;
    }
    return ReadMark{file.head, file.firstLineHash, file.tailAt, file.tailLines, file.tailHash};
}

void LogFollower::Retire(const File& file) {
    if (std::optional<ReadMark> mark = MarkOf(file)) {
        retired_.push_back(std::move(*mark));
        if (retired_.size() > kRetiredMarks) {
            retired_.erase(retired_.begin());
        }
    }
}

bool LogFollower::GoesOnFromCopy(File& file, int fd, std::uint64_t size) {
    std::string head;
    if (!ReadWhole(fd, head, 0,
                   static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadKept)))) {
        return true; // the read reports it
    }
    // Equal as far as both go.
    const auto sameStart = [&head](const ReadMark& mark) {
        const std::size_t common = std::min(head.size(), mark.head.size());
        return std::string_view(head).substr(0, common) ==
               std::string_view(mark.head).substr(0, common);
    };
    if (file.copyCheck) {
        if (head.find('\n') == std::string::npos && head.size() < kHeadKept) {
            return false; // no complete line yet: nothing to read
        }
        file.copyCheck = false;
        // The file read furthest that starts the same: a copy goes on where it was. A
        // copy shorter than that waits until it is as long.
        const auto consider = [&](const ReadMark& mark) {
            if (sameStart(mark) && (!file.copyOf || mark.done > file.copyOf->done)) {
                file.copyOf = mark;
            }
        };
        for (const auto& other : files_) {
            if (other.get() != &file) {
                if (std::optional<ReadMark> mark = MarkOf(*other)) {
                    consider(*mark);
                }
            }
        }
        for (const ReadMark& mark : retired_) {
            consider(mark);
        }
        if (!file.copyOf) {
            return true;
        }
    } else if (!sameStart(*file.copyOf)) {
        file.copyOf.reset(); // it went another way: another log, read from its start
        return true;
    }
    const ReadMark& mark = *file.copyOf;
    if (size < mark.done) {
        return false;
    }
    std::uint64_t tail = 0;
    if (TailHash(fd, mark.done, tail) && tail == mark.tailHash) {
        const ReadMark from = mark;
        Restart(file);
        file.offset = from.done;
        file.lineNumber = from.lines;
        file.head = from.head;
        file.firstLine = from.head.substr(0, from.head.find('\n') + 1);
        if (file.firstLine.empty()) {
            file.firstLine = from.head; // a first line longer than the bytes kept
        }
        file.firstLineComplete = true;
        file.firstLineHash = from.firstLineHash;
        file.tailAt = from.done;
        file.tailHash = from.tailHash;
        file.tailLines = from.lines;
    }
    file.copyOf.reset(); // otherwise it is another log: read from its start
    return true;
}

void LogFollower::HashFirstLine(File& file) {
    std::uint64_t hash = 0;
    if (readingFd_ >= 0 && LogFirstLineHash(readingFd_, hash)) {
        file.firstLineHash = hash;
    }
}

void LogFollower::HandBytes(File& file, const char* data, std::size_t size, FollowSink& sink,
                            Hand hand) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        if (!file.inLine) {
            file.inLine = true;
            file.partialOffset = file.offset + static_cast<std::uint64_t>(p - data);
        }
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const pieceEnd = lf != nullptr ? lf + 1 : end;
        // A whole line inside the block, without NUL bytes and within the limit, is
        // handed on where it lies.
        if (lf != nullptr && file.partial.empty() && !file.partialLong &&
            static_cast<std::size_t>(pieceEnd - p) <= options_.LineLimit &&
            std::memchr(p, '\0', static_cast<std::size_t>(pieceEnd - p)) == nullptr) {
            EndLine(file, sink, hand, std::string_view(p, static_cast<std::size_t>(pieceEnd - p)),
                    file.offset + static_cast<std::uint64_t>(pieceEnd - data));
            p = pieceEnd;
            continue;
        }
        if (!file.partialLong) {
            if (std::memchr(p, '\0', static_cast<std::size_t>(pieceEnd - p)) == nullptr) {
                file.partial.append(p, pieceEnd);
            } else {
                for (const char* c = p; c < pieceEnd; ++c) {
                    if (*c != '\0') {
                        file.partial.push_back(*c);
                    }
                }
            }
            if (file.partial.size() > options_.LineLimit) {
                // Past the limit: its bytes are not held any more.
                file.partialLong = true;
                file.partial.clear();
                file.partial.shrink_to_fit();
            }
        }
        p = pieceEnd;
        if (lf != nullptr) {
            EndLine(file, sink, hand, file.partial,
                    file.offset + static_cast<std::uint64_t>(pieceEnd - data));
        }
    }
    file.offset += size;
}

void LogFollower::EndLine(File& file, FollowSink& sink, Hand hand, std::string_view text,
                          std::uint64_t lineEnd) {
    ++file.lineNumber;
    if (file.lineNumber == 1) {
        HashFirstLine(file);
    }
    if (file.partialLong) {
        if (hand != Hand::Silent && !file.passedOver) {
            reporter_.ShowMessage(LongLineMessage(file.path, file.lineNumber, options_.LineLimit),
                                  kFileErrorCaption);
        }
    } else {
        if (file.lineNumber == 1 && StripLineEnd(text) == kPlayerListFirstLine) {
            file.passedOver = true; // a player list saved among the logs
        }
        if (hand != Hand::Silent && !file.passedOver) {
            const FollowedLine line{text,
                                    file.path,
                                    file.name,
                                    file.lineNumber,
                                    file.partialOffset,
                                    hand == Hand::Initial,
                                    lineEnd,
                                    file.firstLineHash};
            sink.OnLine(line);
        }
    }
    file.partial.clear();
    if (file.partial.capacity() > options_.BlockSize * 4) {
        file.partial.shrink_to_fit(); // a long line's room is not kept for short ones
    }
    file.inLine = false;
    file.partialLong = false;
}

void LogFollower::LetGo(File& file, FollowSink& sink) {
    if (file.handle.IsValid()) {
        ReadNew(file, sink, Hand::New); // what was written before it went
    }
    Retire(file);
    if (file.handle.IsValid()) {
        --held_;
    }
    if (auto it = byName_.find(file.name); it != byName_.end() && it->second == &file) {
        byName_.erase(it);
    }
    std::erase(reported_, file.path);
    std::erase_if(files_, [&](const std::unique_ptr<File>& f) { return f.get() == &file; });
}

void LogFollower::LookAt(const std::string& name, FollowSink& sink) {
    if (!HasLogExtension(name)) {
        return;
    }
    FileIdentity identity;
    const bool exists = IdentifyFile(directory_ + name, identity) && identity.Regular;
    auto it = byName_.find(name);
    File* named = it != byName_.end() ? it->second : nullptr;
    if (!exists) {
        if (named != nullptr) {
            // Renamed to another log name (the new name may not have been reported yet)
            // goes on where it was; otherwise it is let go.
            if (const std::string moved = FindNewName(*named); !moved.empty()) {
                Rename(*named, moved);
                ReadNew(*named, sink, Hand::New);
            } else {
                LetGo(*named, sink);
            }
        }
        return;
    }
    if (named != nullptr && named->identity.SameFile(identity)) {
        // Neither longer nor written since the last look: nothing to read (a poll of a
        // large directory costs one stat per file).
        if (identity.Size != named->offset || identity.Modified != named->identity.Modified) {
            ReadNew(*named, sink, Hand::New);
        }
        return;
    }
    // Another file under this name: was it followed under another name (a rename)?
    File* moved = nullptr;
    for (const auto& file : files_) {
        if (file.get() != named && file->identity.SameFile(identity)) {
            moved = file.get();
            break;
        }
    }
    if (named != nullptr) {
        LetGo(*named, sink); // the old one renamed away or deleted, and replaced
    }
    if (moved != nullptr) {
        FileIdentity old;
        const bool stillThere = IdentifyFile(moved->path, old) && old.SameFile(identity);
        if (!stillThere) {
            Rename(*moved, name);
        }
        ReadNew(*moved, sink, Hand::New);
        return;
    }
    File* file = NewFile(name, identity);
    file->copyCheck = true;
    ReadNew(*file, sink, Hand::New);
}

std::string LogFollower::FindNewName(const File& file) const {
    std::vector<DirEntry> entries;
    ListDirectory(directory_, entries);
    for (const DirEntry& entry : entries) {
        FileIdentity identity;
        if (HasLogExtension(entry.Name) && byName_.count(entry.Name) == 0 &&
            IdentifyFile(directory_ + entry.Name, identity) && identity.SameFile(file.identity)) {
            return entry.Name;
        }
    }
    return "";
}

bool LogFollower::DirectoryStillThere() const {
    FileIdentity now;
    return IdentifyFile(directory_, now) && now.SameFile(directoryIdentity_);
}

LogFollower::End LogFollower::Follow(FollowSink& sink) {
    DirectoryChanges changes;
    int waitMs = -1;
    while (watch_ != nullptr && !Stopping()) {
        if (!watch_->Wait(changes, waitMs)) {
            return End::Stopped;
        }
        std::vector<std::string> names;
        if (changes.Everything) {
            std::vector<DirEntry> entries;
            if (!DirectoryStillThere() || !ListDirectory(directory_, entries)) {
                changes.DirectoryChanged = true;
            }
            for (const DirEntry& entry : entries) {
                if (HasLogExtension(entry.Name)) {
                    names.push_back(entry.Name);
                }
            }
            std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return LogFileNameLess(a, b);
            });
            for (const auto& file : files_) {
                names.push_back(file->name); // those gone from the listing are let go below
            }
        } else {
            names = std::move(changes.Names);
        }
        if (changes.DirectoryChanged && !DirectoryStillThere()) {
            // Whatever was written before the directory went still counts.
            while (!files_.empty()) {
                LetGo(*files_.front(), sink);
            }
            return End::DirectoryGone;
        }
        // Files that are there first, so that a file renamed within the directory is
        // found under its new name before its old name is let go.
        std::vector<std::string> gone;
        std::unordered_set<std::string> looked;
        for (const std::string& name : names) {
            if (Stopping()) {
                return End::Stopped;
            }
            if (!looked.insert(name).second) {
                continue;
            }
            FileIdentity identity;
            if (IdentifyFile(directory_ + name, identity)) {
                LookAt(name, sink);
            } else {
                gone.push_back(name);
            }
        }
        for (const std::string& name : gone) {
            LookAt(name, sink);
        }
        waitMs = sink.OnLookEnd();
    }
    return End::Stopped;
}

} // namespace tovra
