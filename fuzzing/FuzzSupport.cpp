/*
 * Supplies the fuzz targets' shared helpers: failure reporting, printable renderings for check
 * messages, a cursor over input bytes, a model of line splitting, file helpers around a
 * per-process scratch directory, and a host that records messages and replays queued file names.
 * ScratchDir creates the directory on first use and registers its removal at exit;
 * StrayScratchFiles reports whatever in it has an unexpected name. WriteBytes and MemoryFile abort
 * when a system call fails.
 */
#include "FuzzSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::fuzz {

namespace {

// As a function-local static, the handler can be set from any static initializer without depending
// on the order in which globals are built.
FailureHandler& Handler() {
    static FailureHandler handler;
    return handler;
}

// Empty until ScratchDir creates the directory; RemoveScratch does nothing while it is empty.
std::string g_scratch;

// Unlinks the entries one level deep, then removes the directory; errors are ignored because this
// runs at exit.
void RemoveScratch() {
    if (g_scratch.empty()) {
        return;
    }
    if (DIR* dir = opendir(g_scratch.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                ::unlink((g_scratch + "/" + name).c_str());
            }
        }
        closedir(dir);
    }
    ::rmdir(g_scratch.c_str());
}

// A null, empty, missing or non-directory path gives false, so an unset TMPDIR falls through to
// /tmp.
bool IsWritableDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(path, W_OK) == 0;
}

} // namespace

void SetFailureHandler(FailureHandler handler) {
    Handler() = std::move(handler);
}

// The handler runs before anything is printed. If it throws, abort is never reached; if it
// returns, the message goes to stderr and the process aborts.
void Fail(const char* file, int line, const char* check, const std::string& detail) {
    std::string message =
        std::string(file) + ":" + std::to_string(line) + ": invariant broken: " + check;
    if (!detail.empty()) {
        message += " (" + detail + ")";
    }
    if (Handler()) {
        Handler()(message);
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// Shows at most the first 120 bytes. CR, LF, backslash and quote are escaped, and other bytes
// outside 32 to 126 appear as \xHH; a longer input is followed by its total size.
std::string Printable(std::string_view bytes) {
    std::string text = "\"";
    const std::size_t shown = bytes.size() < 120 ? bytes.size() : 120;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\' || c == '"') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += '"';
    if (shown < bytes.size()) {
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

std::string Describe(std::string_view text) {
    return Printable(text);
}
std::string Describe(const std::string& text) {
    return Printable(text);
}
std::string Describe(const char* text) {
    return Printable(text);
}
// Numbers print in decimal and bool as true or false; only text goes through Printable.
std::string Describe(long long value) {
    return std::to_string(value);
}
std::string Describe(unsigned long long value) {
    return std::to_string(value);
}
std::string Describe(int value) {
    return std::to_string(value);
}
std::string Describe(unsigned value) {
    return std::to_string(value);
}
std::string Describe(long value) {
    return std::to_string(value);
}
std::string Describe(unsigned long value) {
    return std::to_string(value);
}
std::string Describe(bool value) {
    return value ? "true" : "false";
}

std::uint8_t InputCursor::Byte() {
    if (rest_.empty()) {
        return 0;
    }
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
}

// The low byte is read in its own statement, so the two reads happen in order: bytes 34 12 give
// 0x1234, and past the end a byte reads as 0.
std::uint16_t InputCursor::Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

// substr clamps count to what is left, so at the end fewer bytes come back and the cursor is left
// empty.
std::string_view InputCursor::Take(std::size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
}

// NUL bytes are skipped before joining a line, and a tail after the last LF is dropped: "a\nb"
// gives only "a\n".
std::vector<std::string> ReferenceLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        line += c;
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    return lines;
}

// "a\r\n" and "" pass, "a\n" fails at its LF, and "a" fails because it does not end with LF.
bool CrLfOnly(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return text.empty() || text.back() == '\n';
}

// mkdir's result is ignored, so an existing parent is used as it is. mkdtemp rewrites the XXXXXX
// in place in pattern's buffer; the removal is registered only once, since later calls find
// g_scratch set.
const std::string& ScratchDir() {
    if (g_scratch.empty()) {
        // ./fuzz names a parent of its own, so that it can clear what a crashed run
        // left; otherwise tmpfs, then TMPDIR, then /tmp.
        std::string parent;
        if (const char* own = std::getenv("TOVRA_FUZZ_SCRATCH"); own != nullptr && *own != '\0') {
            ::mkdir(own, 0700);
            parent = own;
        } else if (IsWritableDirectory("/dev/shm")) {
            parent = "/dev/shm";
        } else if (const char* tmp = std::getenv("TMPDIR"); IsWritableDirectory(tmp)) {
            parent = tmp;
        } else {
            parent = "/tmp";
        }
        std::string pattern = parent + "/tovra-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "cannot create a scratch directory in %s: %s\n", parent.c_str(),
                         std::strerror(errno));
            std::abort();
        }
        g_scratch = pattern;
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

// O_TRUNC replaces an older file. The loop resumes after partial writes, and a write returning 0
// or failing aborts like a failed open.
void WriteBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            std::abort();
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// A file that cannot be opened gives an empty string; a read error ends the loop and keeps what
// was read.
std::string ReadBytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}

// Calling ScratchDir() here creates the directory if it does not exist yet; names are compared
// exactly.
std::vector<std::string> StrayScratchFiles() {
    static const std::string_view expected[] = {"input.log", "list1.log",  "list2.log",
                                                "list3.log", "report.pkg", "server.log",
                                                "conns.log"};
    std::vector<std::string> stray;
    if (DIR* dir = opendir(ScratchDir().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            bool known = false;
            for (const std::string_view e : expected) {
                known = known || e == name;
            }
            if (!known) {
                stray.push_back(name);
            }
        }
        closedir(dir);
    }
    return stray;
}

// The descriptor is rewound to offset 0 after writing, so a reader starts at the first byte.
int MemoryFile(std::string_view bytes) {
    const int fd = ::memfd_create("tovra-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "memfd_create failed: %s\n", std::strerror(errno));
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(written);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

void FuzzHost::ShowMessage(std::string_view text, std::string_view caption, Buttons) {
    messages.push_back(Message{std::string(text), std::string(caption)});
}

// Answers are used in the order Answer queued them; with none left, the request gets no file name.
std::optional<std::string> FuzzHost::AskFileName(const FileRequest&) {
    if (answers.empty()) {
        return std::nullopt;
    }
    std::string path = std::move(answers.front());
    answers.pop_front();
    return path;
}

} // namespace tovra::fuzz
