// The file services the commands use, on POSIX: directory listing with attribute
// bits, opening an input for reading under a shared lock, and output files that
// replace their target only once they are complete.
#pragma once

#include <cstdint>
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

// The system's text for an error number, for example "Permission denied".
std::string SystemReason(int error);

// An open file descriptor, closed when the handle goes away.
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
// regular file, or another process holds an exclusive lock on it; *error then holds
// the reason as an error number (EISDIR for a directory, EINVAL for another kind of
// file, EWOULDBLOCK for the lock). The handle holds a shared lock until it is closed,
// so that two runs of this program can read the same logs at once while a writer that
// locks its file still keeps them out. Never blocks.
FileHandle OpenForReading(const std::string& path, int* error = nullptr);

// Sets the file position to the start.
bool SeekToStart(int fd);

// True when path names an existing file system object (following links).
bool FileExists(const std::string& path);

// True when path names an existing directory.
bool IsDirectory(const std::string& path);

// The directory part of a path, up to and including its last "/"; empty when it has
// none.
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
    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    std::string buffer_;
};

// The temporary file of the output being written right now, or an empty string; a
// signal handler may unlink it. Async-signal-safe to read.
const char* CurrentTemporaryFile();

} // namespace tovra
