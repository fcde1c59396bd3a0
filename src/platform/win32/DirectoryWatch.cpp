// Following a directory on Windows: by polling (the watch's notifications are Linux's
// inotify); files are known by their volume and file index.
#include "platform/DirectoryWatch.h"

#include "platform/PollingWatch.h"
#include "platform/win32/Win32.h"

#include <windows.h>

#include <algorithm>
#include <fcntl.h>
#include <io.h>

namespace tovra {

namespace {

// Fills identity from a single GetFileInformationByHandle call and leaves it untouched on failure,
// reporting GetLastError instead. Inode and Size each join two 32-bit halves as high << 32 | low;
// for example, a file index with high 1 and low 5 gives 4294967301. Modified is the raw FILETIME
// tick count, read as signed.
bool Identify(HANDLE handle, FileIdentity& identity, int* error) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        if (error != nullptr) {
            *error = static_cast<int>(GetLastError());
        }
        return false;
    }
    identity.Device = info.dwVolumeSerialNumber;
    identity.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.Modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    // Both tests must pass: a directory fails the first, and a console or pipe handle fails the
    // second.
    identity.Regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       GetFileType(handle) == FILE_TYPE_DISK;
    return true;
}

// The polling watch's sleep: on an event.
class EventWaker final : public Waker {
  public:
    // The event is manual-reset and starts unsignalled. Once Wake sets it, it stays set, so every
    // later Sleep returns at once, because nothing here resets it.
    EventWaker() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventWaker() override {
        if (event_ != nullptr) {
            CloseHandle(event_);
        }
    }
    EventWaker(const EventWaker&) = delete;
    EventWaker& operator=(const EventWaker&) = delete;
    bool Valid() const { return event_ != nullptr; }
    // Returns true when the timeout ran out and false when woken. A timeoutMs of -1 casts to
    // INFINITE.
    bool Sleep(int timeoutMs) override {
        return WaitForSingleObject(event_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0;
    }
    // Called from the console's control thread too: SetEvent is safe there.
    void Wake() override { SetEvent(event_); }

  private:
    HANDLE event_;
};

} // namespace

// Access 0 with backup semantics lets a directory, or a file whose contents cannot be read, still
// be opened for its metadata. Full sharing keeps writers and renamers unblocked. The handle is
// closed whatever Identify returns.
bool IdentifyFile(const std::string& path, FileIdentity& identity, int* error) {
    HANDLE handle =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = static_cast<int>(GetLastError());
        }
        return false;
    }
    const bool ok = Identify(handle, identity, error);
    CloseHandle(handle);
    return ok;
}

bool IdentifyOpenFile(int fd, FileIdentity& identity, int* error) {
    // Works on the C runtime descriptor's underlying HANDLE; the descriptor keeps owning it, so
    // nothing is closed here.
    return Identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity, error);
}

FileHandle OpenForFollowing(const std::string& path, int* error) {
    const auto fail = [error](int number) {
        if (error != nullptr) {
            *error = number;
        }
        return FileHandle();
    };
    // Shared for reading, writing and deleting: the server writes on, and a rotation
    // may rename or delete the file while it is followed.
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail(static_cast<int>(GetLastError()));
    }
    // AdoptDiskHandle closes the handle itself when it refuses it (not a disk file, or no
    // descriptor left), so nothing leaks on that path.
    return AdoptDiskHandle(handle, error);
}

long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
    // ReadFromFileAt reads through a second opening, so fd's own position does not move.
    return ReadFromFileAt(fd, buffer, size, offset, error);
}

std::unique_ptr<DirectoryWatch> WatchDirectory(const std::string& directory, double pollSeconds,
                                               std::string* fallbackReason, int* error) {
    if (fallbackReason != nullptr) {
        fallbackReason->clear();
    }
    if (!IsDirectory(directory)) {
        if (error != nullptr) {
            *error = FileExists(directory) ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND;
        }
        return nullptr;
    }
    // Zero or less asks for notifications. Here that becomes one-second polling, and the reason is
    // set; it was cleared above, so an empty reason means no fallback happened.
    if (pollSeconds <= 0) {
        if (fallbackReason != nullptr) {
            *fallbackReason = "this build polls on Windows";
        }
        pollSeconds = 1;
    }
    auto waker = std::make_unique<EventWaker>();
    // Creating the event can fail; the system error is returned before any watch is built.
    if (!waker->Valid()) {
        if (error != nullptr) {
            *error = static_cast<int>(GetLastError());
        }
        return nullptr;
    }
    return MakePollingWatch(pollSeconds, std::move(waker));
}

} // namespace tovra
