/*
 * Provides the POSIX directory watch and the file helpers around it. WatchDirectory builds an
 * inotify watch when pollSeconds is zero or less, and otherwise, or when inotify cannot be set up
 * for a reason other than the path itself, a polling watch. Both kinds sleep on a self-pipe: Wake
 * sets a flag and writes the pipe, and every wait polls the pipe, beside the inotify descriptor
 * when there is one, so another thread or a signal handler can end a wait at once.
 * InotifyWatch::Wait drains every queued event into one DirectoryChanges, naming each touched file
 * once.
 */
#include "platform/DirectoryWatch.h"

#include "platform/PollingWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// Size is 0 for a negative st_size, and Modified is in nanoseconds, so 2 s and 5 ns give
// 2000000005.
void FillIdentity(const struct stat& info, FileIdentity& identity) {
    identity.Device = static_cast<std::uint64_t>(info.st_dev);
    identity.Inode = static_cast<std::uint64_t>(info.st_ino);
    identity.Size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    identity.Regular = S_ISREG(info.st_mode);
    identity.Modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec);
}

// The self-pipe that ends a wait: written by Wake, polled beside the notifications.
class WakePipe {
  public:
    // On failure both ends stay -1 and Error holds errno; InotifyWatch::Open and WatchDirectory
    // check Error before the pipe is used.
    WakePipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        } else {
            error_ = errno;
        }
    }
    // read_ and write_ are set together, so one check covers both.
    ~WakePipe() {
        if (read_ >= 0) {
            ::close(read_);
            ::close(write_);
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int Error() const { return error_; }
    int ReadEnd() const { return read_; }
    bool Woken() const { return woken_.load(); }
    // Async-signal-safe: an atomic store and a write.
    void Wake() {
        // The flag is set before the byte is written, and it is never cleared, so after one Wake
        // every later wait returns at once; a full nonblocking pipe drops the byte without harm
        // because the flag already says enough.
        woken_.store(true);
        const char byte = 1;
        // errno is saved and restored because a signal handler may run between a failing call and
        // the code that reads its errno.
        const int saved = errno;
        [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
        errno = saved;
    }

  private:
    int read_ = -1;
    int write_ = -1;
    int error_ = 0;
    std::atomic<bool> woken_{false};
    // Makes sure that the store in Wake takes no lock, as code in a signal handler must not.
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// Waits until fd is readable or the wake pipe is written, at most timeoutMs (-1: no
// limit). Returns 1 when fd is readable, 0 at the timeout, -1 when woken.
int WaitFor(WakePipe& wake, int fd, int timeoutMs) {
    for (;;) {
        if (wake.Woken()) {
            return -1;
        }
        // With fd -1 only the wake pipe is polled, which is how the polling watch sleeps; a
        // timeout of -1 waits without limit.
        pollfd fds[2] = {{wake.ReadEnd(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        // EINTR restarts the poll with the full timeout again.
        if (ready < 0 && errno == EINTR) {
            continue; // a signal handler ran; Woken tells whether it asked to stop
        }
        // Woken is read again because a Wake may come after poll returned for fd, and a stop
        // outranks a readable fd.
        if (wake.Woken() || (ready > 0 && fds[0].revents != 0)) {
            return -1;
        }
        return ready > 0 ? 1 : 0;
    }
}

// The polling watch's sleep: on the wake pipe.
class PipeWaker final : public Waker {
  public:
    int Error() const { return wake_.Error(); }
    // fd is -1, so WaitFor gives 0 at the timeout (true) or -1 when woken (false), never 1.
    bool Sleep(int timeoutMs) override { return WaitFor(wake_, -1, timeoutMs) >= 0; }
    void Wake() override { wake_.Wake(); }

  private:
    WakePipe wake_;
};

// IN_ONLYDIR makes the watch fail with ENOTDIR on anything but a directory; the self events let
// Wait report the directory itself going away.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM |
                                         IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR;

class InotifyWatch final : public DirectoryWatch {
  public:
    ~InotifyWatch() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // 0 when the watch is set up, otherwise the error number.
    int Open(const std::string& directory) {
        if (wake_.Error() != 0) {
            return wake_.Error();
        }
        // Nonblocking, so the drain loop in Wait ends with EAGAIN instead of blocking.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            return errno;
        }
        // The watch descriptor is not kept: only one directory is watched, and its events are told
        // apart by name alone.
        if (inotify_add_watch(fd_, directory.c_str(), kWatchedEvents) < 0) {
            return errno;
        }
        return 0;
    }
    bool Wait(DirectoryChanges& changes, int timeoutMs) override {
        // Cleared first, so a woken or timed-out return reports no changes.
        changes = DirectoryChanges{};
        const int ready = WaitFor(wake_, fd_, timeoutMs);
        if (ready < 0) {
            return false;
        }
        if (ready == 0) {
            return true; // the time given passed
        }
        // Everything queued now is taken in one go, so that a burst of writes costs
        // one look at each file it touched.
        alignas(inotify_event) char buffer[64 * 1024];
        // Reads repeat until the nonblocking descriptor has nothing left (EAGAIN); any other error
        // reports the whole directory as changed.
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0 && errno != EAGAIN) {
                    changes.DirectoryChanged = true; // the watch itself failed
                    changes.Everything = true;
                }
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Each record is the fixed header followed by len bytes of padded name; with a
                // 16-byte header and len 16 the next record starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // The kernel's queue overflowed and events were lost, so the names gathered cannot
                // be complete.
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    changes.Everything = true;
                }
                // The directory was deleted, moved or unmounted, or its watch was removed, so no
                // more events will come for it.
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) !=
                    0) {
                    changes.DirectoryChanged = true;
                    changes.Everything = true;
                }
                // Events about the directory itself carry no name; a name from several events is
                // kept once, in the order it was first seen.
                if (event->len > 0) {
                    std::string name(event->name);
                    if (std::find(changes.Names.begin(), changes.Names.end(), name) ==
                        changes.Names.end()) {
                        changes.Names.push_back(std::move(name));
                    }
                }
            }
        }
        return true;
    }
    void Wake() override { wake_.Wake(); }
    bool Notifies() const override { return true; }

  private:
    int fd_ = -1;
    WakePipe wake_;
};

} // namespace

bool IdentifyFile(const std::string& path, FileIdentity& identity, int* error) {
    struct stat info {};
    // stat follows symbolic links, so the identity is that of the file a link leads to.
    if (::stat(path.c_str(), &info) != 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    FillIdentity(info, identity);
    return true;
}

bool IdentifyOpenFile(int fd, FileIdentity& identity, int* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    FillIdentity(info, identity);
    return true;
}

FileHandle OpenForFollowing(const std::string& path, int* error) {
    // O_NONBLOCK keeps open from hanging on a FIFO, which the type check then rejects; O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    int failure = handle.IsValid() ? 0 : errno;
    if (failure == 0) {
        struct stat info {};
        // A directory gives EISDIR and any other file that is not regular EINVAL.
        failure = ::fstat(handle.Get(), &info) != 0 ? errno
                  : S_ISDIR(info.st_mode)           ? EISDIR
                  : !S_ISREG(info.st_mode)          ? EINVAL
                                                    : 0;
    }
    if (failure != 0) {
        // On failure the handle comes back closed, so callers test IsValid.
        handle.Close();
        if (error != nullptr) {
            *error = failure;
        }
    }
    return handle;
}

long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int* error) {
    for (;;) {
        // pread leaves the descriptor's offset alone, so reads at given offsets do not disturb one
        // another; an interrupted read is retried.
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            if (error != nullptr) {
                *error = errno;
            }
            return -1;
        }
    }
}

std::unique_ptr<DirectoryWatch> WatchDirectory(const std::string& directory, double pollSeconds,
                                               std::string* fallbackReason, int* error) {
    // Cleared so that it is empty unless polling has replaced inotify.
    if (fallbackReason != nullptr) {
        fallbackReason->clear();
    }
    // Something that exists but is not a directory gives ENOTDIR; nothing there gives ENOENT.
    if (!IsDirectory(directory)) {
        if (error != nullptr) {
            *error = FileExists(directory) ? ENOTDIR : ENOENT;
        }
        return nullptr;
    }
    if (pollSeconds <= 0) {
        auto watch = std::make_unique<InotifyWatch>();
        const int failure = watch->Open(directory);
        if (failure == 0) {
            return watch;
        }
        // These failures come from the path itself, which a polling watch could not read either,
        // so no fallback is tried.
        if (failure == EACCES || failure == ENOENT || failure == ENOTDIR) {
            if (error != nullptr) {
                *error = failure;
            }
            return nullptr;
        }
        // Out of inotify instances or watches, or a kernel without them: polling
        // still works.
        if (fallbackReason != nullptr) {
            *fallbackReason = "inotify: " + SystemReason(failure);
        }
        // The polling watch then looks at the directory once a second.
        pollSeconds = 1;
    }
    auto waker = std::make_unique<PipeWaker>();
    if (waker->Error() != 0) {
        if (error != nullptr) {
            *error = waker->Error();
        }
        return nullptr;
    }
    // The pipe waker also ends the polling watch's sleeps, so Wake works the same for both kinds.
    return MakePollingWatch(pollSeconds, std::move(waker));
}

} // namespace tovra
