// The file services the commands use: directory listing with attribute bits, opening
// an input for reading without keeping its writer out, reading it, and output files that
// replace their target only once they are complete; and what the programs need from the
// process around them (their arguments, the terminal, termination).
//
// One interface, two implementations chosen at build time: posix/ (open, flock, opendir,
// rename) and win32/ (CreateFileW, FindFirstFileW, MoveFileExW). Paths and texts are
// UTF-8 on both; the Windows one converts to UTF-16 at the system's edge.
//
// An "error number" is the system's own: errno on POSIX, GetLastError() on Windows.
// SystemReason turns it into the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// Attribute bits of a directory entry. Entries that are neither regular files nor
// directories (sockets, pipes, devices) carry faOther, a bit outside faAnyFile.
constexpr unsigned faReadOnly = 0x01;
constexpr unsigned faHidden = 0x02;
constexpr unsigned faSysFile = 0x04;
constexpr unsigned faVolumeID = 0x08;
constexpr unsigned faDirectory = 0x10;
constexpr unsigned faArchive = 0x20;
constexpr unsigned faAnyFile = 0x3F;
constexpr unsigned faOther = 0x100;

struct DirEntry {
    std::string Name;
    unsigned Attributes = 0;
};

// Lists the entries of directory (a path that may end with "/"), "." and ".."
// included when the system returns them, in the system's order. Returns false when
// the directory cannot be read, with the system's error number in *error when given.
bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries,
                   int* error = nullptr);

// True when an error of ListDirectory means that the directory is not there (or is not
// a directory) rather than that it cannot be read.
bool IsMissingDirectoryError(int error);

// The system's text for an error number, for example "Permission denied" (on Windows
// the system's message, in English where the system has it, without its final period).
std::string SystemReason(int error);

// An open file descriptor (on Windows the C runtime's, over the system's HANDLE), closed
// when the handle goes away.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { Close(); }

    bool IsValid() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    int Release();
    void Close();

  private:
    int fd_ = -1;
};

// Opens an existing regular file for reading only; nothing is ever written to an
// input. The open fails when the file does not exist, cannot be read, is not a
// regular file, or another process keeps readers out; *error then holds the reason.
// On POSIX the handle holds a shared lock until it is closed, so that two runs of this
// program can read the same logs at once while a writer that locks its file
// exclusively still keeps them out (EISDIR for a directory, EINVAL for another kind of
// file, EWOULDBLOCK for the lock). On Windows the file is opened with read and write
// sharing, so that a log the server still writes is read, while a file another process
// opened without sharing is refused (ERROR_SHARING_VIOLATION). Never blocks.
FileHandle OpenForReading(const std::string& path, int* error = nullptr);

// 0 when path is a regular file this user may open for reading, otherwise the error
// number that says why not. Takes no lock.
int ReadableError(const std::string& path);

// Sets the file position to the start; false with the error number in *error.
bool SeekToStart(int fd, int* error = nullptr);

// Reads up to size bytes at the file position and moves it on: the number read, 0 at
// the end of the file, -1 on failure with the error number in *error. Interrupted
// reads are retried.
long long ReadFromFile(int fd, void* data, std::size_t size, int* error = nullptr);

// Reads up to size bytes at offset without moving the file position (safe beside
// ReadFromFile on another thread). Returns as ReadFromFile does.
long long ReadFromFileAt(int fd, void* data, std::size_t size, std::uint64_t offset,
                         int* error = nullptr);

// The size of a regular file, or -1 when fd is not one or its size is unknown.
long long RegularFileSize(int fd);

// The file position, or -1 when it is unknown.
long long FilePosition(int fd);

// A read-only view of a range of a regular file, shared with the system's file cache:
// the bytes are scanned where they lie, without a copy. Unmapped when it goes away.
class MappedRange {
  public:
    MappedRange() = default;
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;
    MappedRange(MappedRange&& other) noexcept;
    MappedRange& operator=(MappedRange&& other) noexcept;
    ~MappedRange() { Reset(); }

    bool IsValid() const { return data_ != nullptr; }
    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    void Reset();

  private:
    friend MappedRange MapForReading(int fd, std::uint64_t offset, std::size_t size);
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* base_ = nullptr; // the mapping itself, from a page boundary
    std::size_t baseSize_ = 0;
};

// Maps [offset, offset + size) of the regular file fd for reading, to be read in file
// order; an invalid range when the system refuses (or, as on Windows, the program
// reads such files instead). The file may shrink while it is mapped: a byte no longer
// in the file may only be touched inside RunMappedScan.
MappedRange MapForReading(int fd, std::uint64_t offset, std::size_t size);

// Offers the memory [data, data + size) (from an allocation of the program's, aligned to
// kLargePage) to the system to be held in large pages, where it does so on request
// (Linux's transparent huge pages): a table read at random then needs far fewer address
// translations, and its first touch far fewer page faults. Elsewhere it does nothing.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;
void AdviseLargePages(void* data, std::size_t size);

// Has the system back the memory [data, data + size) (an allocation of the program's)
// with pages before it is first written, where it does so on request (Linux since 5.14):
// a second thread can take the page faults of a table the caller's thread is about to
// fill. The memory's content does not change, so the caller may write it meanwhile.
// Only whole pages inside the range are touched. Elsewhere it does nothing.
void PrefaultForWriting(void* data, std::size_t size);

// Gives the memory the program freed back to the system where the allocator keeps it
// (glibc keeps freed blocks for reuse, each thread's in an arena of its own): between
// the steps of a run that holds much at once, so that the next step's peak (or another
// thread's) is not added to what the last one left behind. Elsewhere it does nothing.
void ReturnFreedMemory();

// Gives the whole pages within [data, data + size) back to the system without freeing
// them: memory the program still holds but will not read again before it frees it (a
// page touched again reads as zeros). Elsewhere it does nothing.
void DiscardPages(void* data, std::size_t size);

// Has every thread take its memory from one pool (glibc: one arena), to be called before
// the program starts its threads. What a thread that ended left in an arena of its own
// stays there (ReturnFreedMemory gives back only part of it) and counts in the program's
// size while the next steps take fresh memory beside it; in one pool they reuse it. For
// a run whose threads allocate little while they overlap. Elsewhere it does nothing.
void UseOneMemoryPool();

// Runs scan(context) on the calling thread, guarded: when it touches a byte of a mapping
// that the file no longer holds (truncated under it) or that cannot be read, scan is cut
// short at that touch and false returned; the caller reads those bytes again through
// ReadFromFileAt, which tells what the file holds now. Whatever scan does at a touch of
// a mapping must be safe to abandon there: no lock held, no object with a destructor
// alive in scan, no allocation or container change under way while it copies from the
// mapping.
bool RunMappedScan(void (*scan)(void*), void* context);

// True when path names an existing file system object (following links).
bool FileExists(const std::string& path);

// True when path names an existing directory.
bool IsDirectory(const std::string& path);

// Creates the folders of path's directory part that are missing (readable by the user
// alone where the system has such rights); false with the error number when one could
// not be made.
bool MakeParentFolders(const std::string& path, int* error = nullptr);

// The folder where the user's own program data lives ($XDG_DATA_HOME, else
// ~/.local/share; %LOCALAPPDATA% on Windows), without a final separator; empty when
// the environment names none.
std::string UserDataFolder();

// The error number of the system's last failed call on this thread.
int LastErrorNumber();

// Why this user may not make a new file in path's folder (the error number), or 0 when
// it may or the system does not say in advance.
int NewFileError(const std::string& path);

// True for a character that separates the parts of a path: "/", and on Windows also
// "\\".
bool IsPathSeparator(char c);

// Six characters for the name of a file of this program's own, from the system's
// random source (with the time and the process as a fallback).
std::string RandomSuffix();

// A name for a file of this program's own beside path: path, ".", tag, "-" and six
// random characters. No file is made.
std::string NameBeside(const std::string& path, std::string_view tag);

// Gives the complete file at from the name to, only when no file has that name yet: its
// bytes reach the disk before the name does, so that after a crash the name holds
// nothing or all of it. False (from left as it was) when a file has the name already or
// the system cannot do it, with the system's error number in *error when given.
bool PlaceNewFile(const std::string& from, const std::string& to, int* error = nullptr);

// Asks the system to begin writing the changed bytes of the file at path to the disk,
// without waiting for them: a flush of it later (PlaceNewFile) then finds less to wait
// for. Nothing where the system has no such request, or the file cannot be opened.
void StartWritingOut(const std::string& path);

// Removes a file; false when it cannot.
bool RemoveFile(const std::string& path);

// The directory part of a path, up to and including its last separator ("/", and on
// Windows also "\\"); empty when it has none.
std::string DirectoryPart(std::string_view path);

// An output file that is written to a temporary file beside its target and renamed
// over the target by Commit, so that the target is either the old file untouched or
// the complete new one. Writes are buffered and every write, the flush and the close
// are checked.
class OutputFile {
  public:
    explicit OutputFile(std::string target);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file (with the permissions of the file it replaces, or those
    // the umask leaves for a new one); false when it cannot be created.
    bool Open();
    // Before Open: the file gets the permissions, owner and group of path instead (the
    // owner and group when the system allows it), for a copy of a file that may hold a
    // password.
    void KeepOwnerAndPermissionsOf(std::string path) { modelPath_ = std::move(path); }
    void Write(std::string_view bytes);
    // Flushes, closes and renames; false (and the temporary file removed) on any
    // failure since Open.
    bool Commit();
    // Removes the temporary file; the target is left as it was.
    void Abort();

    const std::string& Target() const { return target_; }
    // The error number of the first operation that failed, 0 when none did.
    int Error() const { return error_; }

  private:
    bool Flush();
    void Fail(int error);

    std::string target_;
    std::string modelPath_;
    std::string temporary_;
    // The open temporary file: a file descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t file_ = -1;
    bool failed_ = false;
    int error_ = 0;
    std::string buffer_;
    // Bytes written to the file, and how many of them the system was asked to start
    // writing to the disk (so that the flush that ends the file has less to wait for).
    std::uint64_t written_ = 0;
    std::uint64_t startedOut_ = 0;
};

// The temporary file of the output being written right now, or an empty string.
// Async-signal-safe to read.
const char* CurrentTemporaryFile();

// A write that reaches the process's file-size limit fails (and the output is abandoned
// cleanly) instead of ending the process. Nothing to do where there is no such limit.
void FailWritesPastFileSizeLimit();

// What a command-line program sets up first: an interruption (a terminating signal on
// POSIX, Ctrl+C or the console closing on Windows) removes the temporary file being
// written before the process ends, a file-size limit fails the write instead of killing
// the process, and on Windows the standard streams pass bytes through unchanged (no
// CR added before LF) and the console shows UTF-8.
void PrepareCommandLineProcess();

// The program's arguments in UTF-8, the program's name first: argv as given on POSIX,
// the process's UTF-16 command line converted on Windows (argv holds only what the
// ANSI code page can say).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// True when stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Names the calling thread as profilers and debuggers show it, where the system can.
void NameCurrentThread(const char* name);

} // namespace tovra
