// Following a directory of growing files: what changed in it (the system's change
// notifications, or polling where there are none), and the file services a follower
// needs (a file's identity and size, an open that takes no lock, reads at an offset).
// On Linux the notifications are inotify's; a port without them polls.
#pragma once

#include "platform/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovra {

// What tells one file from another whatever its name, and how long it is now.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t Modified = 0; // the last write, in nanoseconds since the epoch
    bool Regular = false;

    bool SameFile(const FileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
};

// The identity of the file at path (links followed); false, with the system's error
// number in *error when given, when there is none.
bool IdentifyFile(const std::string& path, FileIdentity& identity, int* error = nullptr);
// The same for an open file.
bool IdentifyOpenFile(int fd, FileIdentity& identity, int* error = nullptr);

// Opens an existing regular file for reading only and without any lock, so that the
// program that writes it, rotates it or locks it is never held up by a follower. Never
// blocks. *error as for OpenForReading.
FileHandle OpenForFollowing(const std::string& path, int* error = nullptr);

// Reads up to size bytes at offset without moving the file position; the number of
// bytes read (0 at the end), or -1 with the error number in *error.
long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int* error);

// What may have changed in a watched directory since the last wait.
struct DirectoryChanges {
    // Every entry must be looked at: the poll interval passed, or the system lost
    // track of single changes (its queue overflowed).
    bool Everything = false;
    // The directory itself was removed or moved away, or can no longer be watched.
    bool DirectoryChanged = false;
    // The names of the entries that changed, each once, in the order first reported.
    std::vector<std::string> Names;
};

class DirectoryWatch {
  public:
    virtual ~DirectoryWatch() = default;

    // Waits without using the processor until something in the directory may have
    // changed, the poll interval passed, or Wake was called; fills changes (emptied
    // first). Returns false when woken by Wake. After timeoutMs (-1: no limit) it
    // returns true with changes empty.
    virtual bool Wait(DirectoryChanges& changes, int timeoutMs) = 0;
    bool Wait(DirectoryChanges& changes) { return Wait(changes, -1); }

    // Makes the current or next Wait return false at once. Safe to call from another
    // thread and from a signal handler.
    virtual void Wake() = 0;

    // True when the system notifies changes; false when the watch polls.
    virtual bool Notifies() const = 0;
};

// Watches directory (its path may end in "/"). pollSeconds > 0 polls at that interval;
// 0 asks for the system's notifications, and where they are not available the watch
// polls every second and *fallbackReason tells why (empty otherwise). Null, with the
// system's error number in *error, when the directory cannot be watched at all.
std::unique_ptr<DirectoryWatch> WatchDirectory(const std::string& directory, double pollSeconds,
                                               std::string* fallbackReason, int* error);

} // namespace tovra
