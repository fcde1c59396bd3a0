#include "platform/FileServices.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

unsigned AttributesOf(int dirFd, const char* name) {
    unsigned attributes = 0;
    struct stat info {};
    if (fstatat(dirFd, name, &info, 0) != 0) {
        // A dangling link or one that loops: offered like a file, so that its open
        // fails later with the command's own message instead of vanishing silently.
        attributes = faArchive;
    } else if (S_ISDIR(info.st_mode)) {
        attributes = faDirectory;
    } else if (S_ISREG(info.st_mode)) {
        attributes = faArchive;
    } else {
        return faOther;
    }
    if (faccessat(dirFd, name, W_OK, AT_EACCESS) != 0) {
        attributes |= faReadOnly;
    }
    if (name[0] == '.') {
        attributes |= faHidden;
    }
    return attributes;
}

// Storage for CurrentTemporaryFile: a fixed buffer so that a signal handler can read
// it without touching the heap.
char g_temporary[4096];

void SetCurrentTemporary(const std::string& path) {
    if (path.size() < sizeof g_temporary) {
        std::memcpy(g_temporary, path.c_str(), path.size() + 1);
    } else {
        g_temporary[0] = '\0';
    }
}

} // namespace

bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries) {
    entries.clear();
    const std::string path = directory.empty() ? std::string(".") : directory;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        entries.push_back(DirEntry{entry->d_name, AttributesOf(dirFd, entry->d_name)});
    }
    closedir(dir);
    return true;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int FileHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileHandle::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileHandle OpenExclusive(const std::string& path, OpenMode mode) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
    const int flags =
        (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    FileHandle handle(::open(path.c_str(), flags));
    if (!handle.IsValid()) {
        return {};
    }
    struct stat info {};
    if (fstat(handle.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Shared: readers do not keep each other out (two runs over one directory would
    // otherwise skip the files the other one is reading); an exclusive lock does.
    if (flock(handle.Get(), LOCK_SH | LOCK_NB) != 0) {
        return {};
    }
    const int current = fcntl(handle.Get(), F_GETFL);
    if (current >= 0) {
        fcntl(handle.Get(), F_SETFL, current & ~O_NONBLOCK);
    }
    return handle;
}

bool SeekToStart(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string DirectoryPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
    Abort();
}

bool OutputFile::Open() {
    if (fd_ >= 0 || target_.empty()) {
        return false;
    }
    std::string pattern = target_ + ".tmp-XXXXXX";
    // A signal handler that removes the temporary file must find its name once the file
    // exists: hold the termination signals back until both are in place.
    sigset_t termination;
    sigset_t previous;
    sigemptyset(&termination);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&termination, signal);
    }
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
        temporary_ = pattern;
        SetCurrentTemporary(temporary_);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        return false;
    }
    // Keep the permissions of the file being replaced; a new file gets the usual
    // ones (0666 less the umask) rather than mkstemp's private 0600.
    mode_t mode;
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    failed_ = ::fchmod(fd_, mode) != 0;
    buffer_.clear();
    buffer_.reserve(1 << 16);
    return true;
}

void OutputFile::Write(std::string_view bytes) {
    if (fd_ < 0 || failed_) {
        return;
    }
    if (buffer_.size() + bytes.size() > (1u << 16)) {
        if (!Flush()) {
            return;
        }
        if (bytes.size() >= (1u << 16)) {
            buffer_.assign(bytes);
            Flush();
            return;
        }
    }
    buffer_.append(bytes);
}

bool OutputFile::Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed_ = true;
            break;
        }
        if (written == 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
    return !failed_;
}

bool OutputFile::Commit() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = Flush() && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        g_temporary[0] = '\0';
        return true;
    }
    Abort();
    return false;
}

void OutputFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        g_temporary[0] = '\0';
    }
}

const char* CurrentTemporaryFile() {
    return g_temporary;
}

} // namespace tovra
