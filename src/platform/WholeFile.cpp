#include "platform/WholeFile.h"

#include "platform/FileServices.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tovra {

ReadWhole ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                        int* error) {
    bytes.clear();
    int openError = 0;
    FileHandle handle = OpenForReading(path, &openError);
    if (!handle.IsValid()) {
        if (error != nullptr) {
            *error = openError;
        }
        return ReadWhole::Failed;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(handle.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (error != nullptr) {
                *error = errno;
            }
            bytes.clear();
            return ReadWhole::Failed;
        }
        if (got == 0) {
            return ReadWhole::Read;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            bytes.clear();
            return ReadWhole::TooLarge;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool MayWrite(const std::string& path, int* error) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
        return true;
    }
    if (error != nullptr) {
        *error = errno;
    }
    return false;
}

std::string LinkTarget(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

} // namespace tovra
