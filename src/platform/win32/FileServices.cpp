// The file services on Windows. Paths are UTF-8 in the program and UTF-16 here, at the
// system's edge; a file descriptor is the C runtime's, wrapping the system's HANDLE,
// which is what every read here works on.
// rand_s (the system's random source) is declared only when this comes before the C
// runtime's headers.
#define _CRT_RAND_S
#include "platform/FileServices.h"
#include "platform/win32/Win32.h"

#include <cstdlib>

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace tovra {

namespace {

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), 0x7FFFFFFF));
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int LastError() {
    return static_cast<int>(GetLastError());
}

// The most a single ReadFile or WriteFile is asked for (its count is 32-bit).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The temporary file being written, in UTF-8 for CurrentTemporaryFile and in UTF-16 for
// the console's control handler, which runs on a thread of its own.
char g_temporary[4096];
wchar_t g_temporaryWide[4096];
std::mutex g_temporaryMutex;

// The caller holds g_temporaryMutex.
void SetCurrentTemporary(const std::string& path, const std::wstring& wide) {
    if (path.size() < sizeof g_temporary && wide.size() < std::size(g_temporaryWide)) {
        std::memcpy(g_temporary, path.c_str(), path.size() + 1);
        std::wmemcpy(g_temporaryWide, wide.c_str(), wide.size() + 1);
    } else {
        g_temporary[0] = '\0';
        g_temporaryWide[0] = L'\0';
    }
}

void ClearCurrentTemporary() {
    const std::lock_guard<std::mutex> lock(g_temporaryMutex);
    g_temporary[0] = '\0';
    g_temporaryWide[0] = L'\0';
}

// The one opening of an input: for reading, with read and write sharing, so that a log
// its server still writes is read while a file held without sharing is refused.
HANDLE OpenInput(const std::string& path, DWORD flags) {
    return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Windows runs this on a thread of its own at Ctrl+C, Ctrl+Break or when the console
// closes. The temporary file is open with delete sharing, so it can be deleted here; it
// goes when the process ends and its handle is closed.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        const std::lock_guard<std::mutex> lock(g_temporaryMutex);
        if (g_temporaryWide[0] != L'\0') {
            DeleteFileW(g_temporaryWide);
        }
    }
    return FALSE; // the default handler ends the process
}

} // namespace

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    unsigned long long mix =
        GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
    for (int i = 0; i < 6; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            value = static_cast<unsigned int>(mix >> 33);
        }
        suffix += kChars[value % (sizeof kChars - 1)];
    }
    return suffix;
}

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), 0x7FFFFFFF));
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

FileHandle AdoptDiskHandle(HANDLE handle, int* error) {
    const auto fail = [error](int number) {
        if (error != nullptr) {
            *error = number;
        }
        return FileHandle();
    };
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return fail(ERROR_INVALID_FUNCTION);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    return FileHandle(fd);
}

bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries, int* error) {
    entries.clear();
    std::wstring pattern = Wide(directory.empty() ? std::string(".") : directory);
    const wchar_t last = pattern.empty() ? L'\0' : pattern.back();
    if (last != L'/' && last != L'\\' && last != L':') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const int listError = LastError();
        // Only the root of an empty drive has not even "." to show.
        if (listError == ERROR_FILE_NOT_FOUND && IsDirectory(directory.empty() ? "." : directory)) {
            return true;
        }
        if (error != nullptr) {
            *error = listError;
        }
        return false;
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_ARCHIVE;
    do {
        const DWORD attributes = found.dwFileAttributes;
        entries.push_back(
            DirEntry{Narrow(found.cFileName), (attributes & FILE_ATTRIBUTE_DEVICE) != 0
                                                  ? faOther
                                                  : static_cast<unsigned>(attributes & kKept)});
    } while (FindNextFileW(find, &found));
    const int readError = LastError();
    FindClose(find);
    if (readError != ERROR_NO_MORE_FILES) {
        // A listing cut short is no listing: the files after the fault would be missed.
        entries.clear();
        if (error != nullptr) {
            *error = readError;
        }
        return false;
    }
    return true;
}

bool IsMissingDirectoryError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

std::string SystemReason(int error) {
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    std::string reason;
    // English where the system has it, else the system's own language.
    for (const DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
                                 static_cast<DWORD>(0)}) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(kFlags, nullptr, static_cast<DWORD>(error), language,
                                            reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0 && text != nullptr) {
            reason = Narrow(std::wstring_view(text, length));
        }
        LocalFree(text);
        if (!reason.empty()) {
            break;
        }
    }
    // One line without the final period, as the POSIX texts read.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    std::replace(reason.begin(), reason.end(), '\r', ' ');
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason.empty() ? "Error " + std::to_string(error) : reason;
}

void FileHandle::Close() {
    if (fd_ >= 0) {
        _close(fd_); // closes the HANDLE too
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
    HANDLE handle = OpenInput(path, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail(LastError()); // a directory is refused here too: "Access is denied"
    }
    return AdoptDiskHandle(handle, error);
}

int ReadableError(const std::string& path) {
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = LastError();
        // Held by another process without sharing: readable as far as this check goes
        // (it takes no lock on POSIX either); the command that opens it says why not.
        return error == ERROR_SHARING_VIOLATION && FileExists(path) && !IsDirectory(path) ? 0
                                                                                          : error;
    }
    const int error = GetFileType(handle) == FILE_TYPE_DISK ? 0 : ERROR_INVALID_FUNCTION;
    CloseHandle(handle);
    return error;
}

bool SeekToStart(int fd, int* error) {
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(HandleOf(fd), zero, nullptr, FILE_BEGIN)) {
        return true;
    }
    if (error != nullptr) {
        *error = LastError();
    }
    return false;
}

long long ReadFromFile(int fd, void* data, std::size_t size, int* error) {
    DWORD got = 0;
    if (ReadFile(HandleOf(fd), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got,
                 nullptr)) {
        return got;
    }
    const int readError = LastError();
    if (readError == ERROR_HANDLE_EOF || readError == ERROR_BROKEN_PIPE) {
        return 0;
    }
    if (error != nullptr) {
        *error = readError;
    }
    return -1;
}

long long ReadFromFileAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error) {
    // A read at an offset moves the handle's position on Windows; another opening of the
    // same file has its own, so the position a sequential read (perhaps on another
    // thread) relies on stays where it is.
    HANDLE other = ReOpenFile(HandleOf(fd), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (other == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = LastError();
        }
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    long long result = got;
    if (ReadFile(other, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, &at)) {
        result = got;
    } else {
        const int readError = LastError();
        result = readError == ERROR_HANDLE_EOF ? 0 : -1;
        if (result < 0 && error != nullptr) {
            *error = readError;
        }
    }
    CloseHandle(other);
    return result;
}

long long RegularFileSize(int fd) {
    HANDLE handle = HandleOf(fd);
    LARGE_INTEGER size{};
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) ? size.QuadPart
                                                                                 : -1;
}

// Logs are read, not mapped, on Windows.
void MappedRange::Reset() {
    data_ = nullptr;
    size_ = 0;
    base_ = nullptr;
    baseSize_ = 0;
}

void AdviseLargePages(void*, std::size_t) {
    // Large pages on Windows need a privilege a program does not hold by default, and
    // are taken at allocation only: the memory stays in small pages.
}

void PrefaultForWriting(void*, std::size_t) {
    // No such request: the first writes take the page faults.
}

void ReturnFreedMemory() {
    // The process heap gives back what it can on its own.
}

void DiscardPages(void*, std::size_t) {
    // The pages go back when the memory is freed.
}

void UseOneMemoryPool() {
    // One process heap serves every thread already.
}

MappedRange MapForReading(int, std::uint64_t, std::size_t) {
    return {};
}

bool RunMappedScan(void (*scan)(void*), void* context) {
    scan(context);
    return true;
}

long long FilePosition(int fd) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    return SetFilePointerEx(HandleOf(fd), zero, &position, FILE_CURRENT) ? position.QuadPart : -1;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeParentFolders(const std::string& path, int* error) {
    // Past the drive ("C:\\") or the server and share ("\\\\server\\share\\") nothing is made.
    std::size_t start = 1;
    if (path.size() >= 2 && path[1] == ':') {
        start = 3;
    } else if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
        const std::size_t server = path.find_first_of("/\\", 2);
        start = server == std::string::npos ? path.size() : path.find_first_of("/\\", server + 1);
        start = start == std::string::npos ? path.size() : start + 1;
    }
    for (std::size_t end = path.find_first_of("/\\", start); end != std::string::npos;
         end = path.find_first_of("/\\", end + 1)) {
        if (CreateDirectoryW(Wide(path.substr(0, end)).c_str(), nullptr) == 0) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS) {
                if (error != nullptr) {
                    *error = static_cast<int>(code);
                }
                return false;
            }
        }
    }
    return true;
}

std::string UserDataFolder() {
    const wchar_t* data = _wgetenv(L"LOCALAPPDATA");
    if (data == nullptr || data[0] == L'\0') {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, data, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, data, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the terminating NUL
    return utf8;
}

int LastErrorNumber() {
    return static_cast<int>(GetLastError());
}

int NewFileError(const std::string&) {
    // A folder's rights here are an access list, known only by trying.
    return 0;
}

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string DirectoryPart(std::string_view path) {
    std::size_t end = path.find_last_of("/\\");
    if (end == std::string_view::npos && path.size() >= 2 && path[1] == ':') {
        end = 1; // "C:list.log": the current directory of drive C
    }
    return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

bool PlaceNewFile(const std::string& from, const std::string& to, int* error) {
    const auto fail = [&] {
        if (error != nullptr) {
            *error = LastError();
        }
        return false;
    };
    const std::wstring wideFrom = Wide(from);
    HANDLE handle = CreateFileW(wideFrom.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail();
    }
    const bool flushed = FlushFileBuffers(handle) != 0;
    const int flushError = LastError();
    CloseHandle(handle);
    if (!flushed) {
        if (error != nullptr) {
            *error = flushError;
        }
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move is refused when the name is taken.
    if (!MoveFileExW(wideFrom.c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail();
    }
    return true;
}

void StartWritingOut(const std::string&) {}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Wide(path).c_str()) != 0;
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
    Abort();
}

bool OutputFile::Open() {
    if (file_ != -1 || target_.empty()) {
        return false;
    }
    error_ = 0;
    failed_ = false;
    std::string candidate;
    int createError = ERROR_FILE_EXISTS;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE &&
                          (createError == ERROR_FILE_EXISTS || createError == ERROR_ALREADY_EXISTS);
         ++attempt) {
        candidate = target_ + ".tmp-" + RandomSuffix();
        const std::wstring wide = Wide(candidate);
        // Made and recorded under the lock of the console's control handler: an
        // interruption meanwhile waits for both, then removes the file. Delete sharing
        // lets it remove the file while it is open.
        const std::lock_guard<std::mutex> lock(g_temporaryMutex);
        handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        createError = handle == INVALID_HANDLE_VALUE ? LastError() : 0;
        if (handle != INVALID_HANDLE_VALUE) {
            temporary_ = candidate;
            SetCurrentTemporary(temporary_, wide);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = createError;
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(handle);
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
    if (file_ == -1 || failed_) {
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
    HANDLE handle = reinterpret_cast<HANDLE>(file_);
    std::size_t done = 0;
    while (done < buffer_.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, buffer_.data() + done,
                       static_cast<DWORD>(std::min(buffer_.size() - done, kMaxTransfer)), &written,
                       nullptr)) {
            Fail(LastError());
            break;
        }
        if (written == 0) {
            Fail(ERROR_DISK_FULL);
            break;
        }
        done += written;
    }
    buffer_.clear();
    return !failed_;
}

bool OutputFile::Commit() {
    if (file_ == -1) {
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(file_);
    bool ok = Flush();
    if (ok && !FlushFileBuffers(handle)) {
        Fail(LastError());
        ok = false;
    }
    if (!CloseHandle(handle) && ok) {
        Fail(LastError());
        ok = false;
    }
    file_ = -1;
    if (ok && MoveFileExW(Wide(temporary_).c_str(), Wide(target_).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        temporary_.clear();
        ClearCurrentTemporary();
        return true;
    }
    if (ok) {
        Fail(LastError());
    }
    Abort();
    return false;
}

void OutputFile::Abort() {
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
        file_ = -1;
    }
    if (!temporary_.empty()) {
        DeleteFileW(Wide(temporary_).c_str());
        temporary_.clear();
        ClearCurrentTemporary();
    }
}

const char* CurrentTemporaryFile() {
    return g_temporary;
}

void FailWritesPastFileSizeLimit() {
    // Windows has no file-size limit that ends a process: a write that fails is reported.
}

void PrepareCommandLineProcess() {
    // Bytes pass through unchanged: no CR is added before an LF on any stream, so what
    // the program prints is what it prints on Linux.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The texts are UTF-8 (file names, player names); a console shows them so, and gets
    // its own code page back when the program ends.
    static const UINT previousCodePage = GetConsoleOutputCP();
    if (previousCodePage != 0 && previousCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit([] { SetConsoleOutputCP(previousCodePage); });
    }
    // A drive without a medium is an error returned, not a box on the screen.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(_fileno(stream)), &mode) != 0;
}

void NameCurrentThread(const char* name) {
    static_cast<void>(name); // SetThreadDescription is not on every supported system
}

} // namespace tovra
