#include "platform/FileServices.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__) // known once a system header is in
#include <malloc.h>
#endif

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

// What g_temporary names for the signal handler, which may run on any thread: nothing,
// a file being made right now (whether it exists is known once the open returns), or
// this process's own file. The name is written only while the state is kNoTemporary.
enum TemporaryState : int { kNoTemporary, kMakingTemporary, kOwnTemporary };
std::atomic<int> g_temporaryState{kNoTemporary};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

bool SetCurrentTemporary(const std::string& path) {
    if (path.size() < sizeof g_temporary) {
        std::memcpy(g_temporary, path.c_str(), path.size() + 1);
        return true;
    }
    g_temporary[0] = '\0';
    return false;
}

void ClearCurrentTemporary() {
    g_temporaryState.store(kNoTemporary, std::memory_order_release);
    g_temporary[0] = '\0';
}

// The output's temporary file, a file descriptor here.
int Fd(std::intptr_t file) {
    return static_cast<int>(file);
}

} // namespace

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 20);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            byte ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix += kChars[byte % (sizeof kChars - 1)];
    }
    return suffix;
}

bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries, int* error) {
    entries.clear();
    const std::string path = directory.empty() ? std::string(".") : directory;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    const int dirFd = dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        entries.push_back(DirEntry{entry->d_name, AttributesOf(dirFd, entry->d_name)});
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0) {
        // A listing cut short is no listing: the files after the fault would be missed.
        entries.clear();
        if (error != nullptr) {
            *error = readError;
        }
        return false;
    }
    return true;
}

std::string SystemReason(int error) {
    char buffer[256];
    // The GNU strerror_r, which may return a static text instead of filling buffer.
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

bool IsMissingDirectoryError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

void FileHandle::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileHandle OpenForReading(const std::string& path, int* error) {
    const auto fail = [error](int number) {
        if (error != nullptr) {
            *error = number;
        }
        return FileHandle();
    };
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!handle.IsValid()) {
        return fail(errno);
    }
    struct stat info {};
    if (fstat(handle.Get(), &info) != 0) {
        return fail(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // Shared: readers do not keep each other out (two runs over one directory would
    // otherwise skip the files the other one is reading); an exclusive lock does.
    if (flock(handle.Get(), LOCK_SH | LOCK_NB) != 0) {
        return fail(errno);
    }
    const int current = fcntl(handle.Get(), F_GETFL);
    if (current >= 0) {
        fcntl(handle.Get(), F_SETFL, current & ~O_NONBLOCK);
    }
    return handle;
}

int ReadableError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    const int error = fstat(fd, &info) != 0    ? errno
                      : S_ISDIR(info.st_mode)  ? EISDIR
                      : !S_ISREG(info.st_mode) ? EINVAL
                                               : 0;
    ::close(fd);
    return error;
}

bool SeekToStart(int fd, int* error) {
    if (::lseek(fd, 0, SEEK_SET) == 0) {
        return true;
    }
    if (error != nullptr) {
        *error = errno;
    }
    return false;
}

long long ReadFromFile(int fd, void* data, std::size_t size, int* error) {
    ssize_t got;
    do {
        got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && error != nullptr) {
        *error = errno;
    }
    return got;
}

long long ReadFromFileAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error) {
    ssize_t got;
    do {
        got = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0 && error != nullptr) {
        *error = errno;
    }
    return got;
}

long long RegularFileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size)
                                                            : -1;
}

long long FilePosition(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

void MappedRange::Reset() {
    if (base_ != nullptr) {
        ::munmap(base_, baseSize_);
    }
    data_ = nullptr;
    size_ = 0;
    base_ = nullptr;
    baseSize_ = 0;
}

void AdviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    // Advice only: memory the system keeps in small pages works the same.
    ::madvise(data, size, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

// madvise(advice) over the pages [data, data + size) covers whole: the bytes beside the
// range may be another's.
void AdviseWholePages(void* data, std::size_t size, int advice) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || size == 0) {
        return;
    }
    const auto bytes = static_cast<std::uintptr_t>(page);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + bytes - 1) / bytes * bytes;
    const std::uintptr_t to = (begin + size) / bytes * bytes;
    if (from < to) {
        ::madvise(reinterpret_cast<void*>(from), to - from, advice);
    }
}

} // namespace

void PrefaultForWriting(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    // Advice only: an older system refuses it, and the first writes fault instead.
    AdviseWholePages(data, size, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void DiscardPages(void* data, std::size_t size) {
    AdviseWholePages(data, size, MADV_DONTNEED);
}

void UseOneMemoryPool() {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

MappedRange MapForReading(int fd, std::uint64_t offset, std::size_t size) {
    MappedRange range;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (size == 0 || page <= 0) {
        return range;
    }
    const std::uint64_t from = offset - offset % static_cast<std::uint64_t>(page);
    const std::size_t lead = static_cast<std::size_t>(offset - from);
    // The pages are filled in by the call itself rather than one fault at a time.
    void* base = ::mmap(nullptr, size + lead, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                        static_cast<off_t>(from));
    if (base == MAP_FAILED) {
        return range;
    }
    ::madvise(base, size + lead, MADV_SEQUENTIAL);
    range.base_ = base;
    range.baseSize_ = size + lead;
    range.data_ = static_cast<const char*>(base) + lead;
    range.size_ = size;
    return range;
}

namespace {

// The guarded scan of this thread, if one runs.
thread_local sigjmp_buf* t_scanGuard = nullptr;
struct sigaction g_previousBus {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    sigjmp_buf* const guard = t_scanGuard;
    // A fault of the system's (not a signal sent by a process) inside a guarded scan.
    if (guard != nullptr && info != nullptr && info->si_code > 0) {
        t_scanGuard = nullptr;
        ::siglongjmp(*guard, 1);
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(signal, info, context);
        return;
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) == 0 && g_previousBus.sa_handler != SIG_DFL &&
        g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
        return;
    }
    // Not ours: the fault ends the process as it would have without this handler.
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void InstallBusHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previousBus) == 0;
    }();
    (void)installed;
}

} // namespace

bool RunMappedScan(void (*scan)(void*), void* context) {
    InstallBusHandler();
    sigjmp_buf guard;
    // The signal mask is not saved (a system call per scan): the jump back from the
    // handler leaves SIGBUS blocked, as the handler ran with it, and it is unblocked
    // here. It was not blocked before, or the fault would have ended the process.
    if (sigsetjmp(guard, 0) != 0) {
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    t_scanGuard = &guard;
    scan(context);
    t_scanGuard = nullptr;
    return true;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeParentFolders(const std::string& path, int* error) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error != nullptr) {
                *error = errno;
            }
            return false;
        }
    }
    return true;
}

std::string UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share";
    }
    return {};
}

int LastErrorNumber() {
    return errno;
}

int NewFileError(const std::string& path) {
    const std::string folder = DirectoryPart(path);
    // The effective user's rights, as the open that makes the file would have them.
    if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) ==
        0) {
        return 0;
    }
    return errno;
}

bool IsPathSeparator(char c) {
    return c == '/';
}

std::string DirectoryPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool PlaceNewFile(const std::string& from, const std::string& to, int* error) {
    const auto fail = [&](int code) {
        if (error != nullptr) {
            *error = code;
        }
        return false;
    };
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(errno);
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    ::close(fd);
    // A second name that is refused when the name is taken, where rename would replace
    // what another program put there meanwhile.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return fail(errno);
    }
    ::unlink(from.c_str());
    // The new name itself reaches the disk with its folder.
    const std::string folder = DirectoryPart(to);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void StartWritingOut(const std::string& path) {
#if defined(__linux__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
#else
    (void)path;
#endif
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
    Abort();
}

bool OutputFile::Open() {
    if (file_ >= 0 || target_.empty()) {
        return false;
    }
    error_ = 0;
    failed_ = false;
    written_ = 0;
    startedOut_ = 0;
    // The name is recorded before the file is made, so that a signal taken on another
    // thread meanwhile waits for the open's outcome and then removes the file. This
    // thread holds the termination signals back until then: its own handler could not
    // wait for it.
    sigset_t termination;
    sigset_t previous;
    sigemptyset(&termination);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&termination, signal);
    }
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    // Created with 0666 so that the umask applies by itself: a new output gets the
    // usual permissions, and the process umask is never touched (another thread may be
    // creating files).
    std::string candidate;
    int createError = EEXIST;
    for (int attempt = 0; attempt < 100 && file_ < 0 && createError == EEXIST; ++attempt) {
        candidate = target_ + ".tmp-" + RandomSuffix();
        const bool recorded = SetCurrentTemporary(candidate);
        if (recorded) {
            g_temporaryState.store(kMakingTemporary, std::memory_order_release);
        }
        file_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        createError = file_ < 0 ? errno : 0;
        if (recorded) {
            g_temporaryState.store(file_ >= 0 ? kOwnTemporary : kNoTemporary,
                                   std::memory_order_release);
        }
    }
    if (file_ >= 0) {
        temporary_ = candidate;
    } else {
        ClearCurrentTemporary();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (file_ < 0) {
        error_ = createError;
        return false;
    }
    // The file being replaced keeps its permissions.
    struct stat info {};
    const std::string& model = modelPath_.empty() ? target_ : modelPath_;
    if (::stat(model.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // Owner first: changing it may clear the set-id bits that fchmod then sets. Only
        // the superuser may give a file away; anyone else keeps it and the mode.
        const bool ownerKept = modelPath_.empty() ||
                               ::fchown(Fd(file_), info.st_uid, info.st_gid) == 0 ||
                               ::fchown(Fd(file_), static_cast<uid_t>(-1), info.st_gid) == 0;
        static_cast<void>(ownerKept); // else the file stays this user's, with the mode below
        if (::fchmod(Fd(file_), info.st_mode & 07777) != 0) {
            Fail(errno);
        }
    }
    buffer_.clear();
    buffer_.reserve(1 << 16);
    return true;
}

void OutputFile::Fail(int error) {
    if (!failed_) {
        error_ = error;
    }
    failed_ = true;
}

void OutputFile::Write(std::string_view bytes) {
    if (file_ < 0 || failed_) {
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
        const ssize_t written = ::write(Fd(file_), buffer_.data() + done, buffer_.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
            break;
        }
        if (written == 0) {
            Fail(ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    written_ += done;
    buffer_.clear();
#if defined(__linux__)
    // Each further megabyte goes on its way to the disk while the rest is written, so
    // that the flush that ends the file waits for less (a request only: a failure here
    // shows in that flush).
    constexpr std::uint64_t kStartOutEvery = std::uint64_t{1} << 20;
    if (!failed_ && written_ - startedOut_ >= kStartOutEvery) {
        ::sync_file_range(Fd(file_), static_cast<off_t>(startedOut_),
                          static_cast<off_t>(written_ - startedOut_), SYNC_FILE_RANGE_WRITE);
        startedOut_ = written_;
    }
#endif
    return !failed_;
}

bool OutputFile::Commit() {
    if (file_ < 0) {
        return false;
    }
    bool ok = Flush();
    if (ok && ::fsync(Fd(file_)) != 0) {
        Fail(errno);
        ok = false;
    }
    if (::close(Fd(file_)) != 0 && ok) {
        Fail(errno);
        ok = false;
    }
    file_ = -1;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        ClearCurrentTemporary();
        return true;
    }
    if (ok) {
        Fail(errno);
    }
    Abort();
    return false;
}

void OutputFile::Abort() {
    if (file_ >= 0) {
        ::close(Fd(file_));
        file_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        ClearCurrentTemporary();
    }
}

const char* CurrentTemporaryFile() {
    return g_temporary;
}

namespace {

// An interrupted run must not leave its half-written temporary file behind; the
// target file is only ever replaced by a complete one.
void OnTerminate(int signal) {
    int state = g_temporaryState.load(std::memory_order_acquire);
    while (state == kMakingTemporary) {
        const timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
        state = g_temporaryState.load(std::memory_order_acquire);
    }
    if (state == kOwnTemporary) {
        ::unlink(g_temporary);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void PrepareCommandLineProcess() {
    std::signal(SIGINT, OnTerminate);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGHUP, OnTerminate);
    FailWritesPastFileSizeLimit();
}

void FailWritesPastFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

void NameCurrentThread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace tovra
