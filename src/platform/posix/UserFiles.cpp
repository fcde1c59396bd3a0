/*
 * Finds per-user locations and does small terminal and file tasks. The home folder comes from HOME
 * or else the password database, and the config folder and netrc path are built on it. A secret
 * line is read from the controlling terminal with echo turned off. Files are opened for appending
 * only when they are regular, and data is written to them fully and flushed to disk.
 */
#include "platform/UserFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tovra {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        std::string folder = home;
        // Trailing slashes are trimmed, but "/" itself is kept. For example, "/home/u//" becomes
        // "/home/u".
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    // Used only when HOME is unset or empty. pw_dir is copied into the string before any other
    // lookup can reuse its storage.
    if (const passwd* account = ::getpwuid(::getuid());
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] != '\0') {
        return account->pw_dir;
    }
    return {};
}

std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and the folder under the home is used instead.
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string NetrcPath() {
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.netrc";
}

std::optional<std::string> ReadSecretFromTerminal(std::string_view prompt, int* error) {
    auto fail = [&](int number) -> std::optional<std::string> {
        if (error != nullptr) {
            *error = number;
        }
        return std::nullopt;
    };
    // /dev/tty is read even when standard input is redirected. When there is no terminal, the
    // error is 0.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return fail(0);
    }
    FileHandle terminal(tty);
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        return fail(0);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo is off, but ECHONL still echoes the newline. Canonical mode makes each read wait for
    // Enter.
    quiet.c_lflag |= ICANON | ECHONL;
    // TCSAFLUSH discards any typed-ahead input, so earlier keystrokes do not become part of the
    // secret.
    if (::write(tty, prompt.data(), prompt.size()) < 0 ||
        ::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        return fail(errno);
    }
    std::string line;
    bool ended = false;
    int readError = 0;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(tty, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readError = errno;
            break;
        }
        // End of input before a newline leaves ended false, and the call fails with error 0.
        if (got == 0 || c == '\n') {
            ended = got != 0;
            break;
        }
        // Characters beyond 4096 are still read so the whole line is consumed, but they are
        // dropped.
        if (line.size() < 4096) {
            line.push_back(c);
        }
    }
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    // The terminal settings are restored before every return that follows.
    if (!ended) {
        return fail(readError);
    }
    // Drops a carriage return sent by a terminal that ends lines with CR LF.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

FileHandle OpenForAppending(const std::string& path, bool create, int* error) {
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_APPEND places each write at
    // the end.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return FileHandle();
    }
    struct stat info {};
    // fstat checks the file that was actually opened. A FIFO or a device gives EINVAL.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int reason = errno != 0 ? errno : EINVAL;
        ::close(fd);
        if (error != nullptr) {
            *error = S_ISREG(info.st_mode) ? reason : EINVAL;
        }
        return FileHandle();
    }
    return FileHandle(fd);
}

bool AppendToFile(int fd, std::string_view bytes, int* error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is reported as EIO, so the loop cannot spin without making
        // progress.
        if (written <= 0) {
            if (error != nullptr) {
                *error = written < 0 ? errno : EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool FlushToDisk(int fd, int* error) {
    if (::fsync(fd) != 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    return true;
}

} // namespace tovra
