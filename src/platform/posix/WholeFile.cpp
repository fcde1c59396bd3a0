// The system-specific part of WholeFile.h on POSIX.
#include "platform/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tovra {

// Checks with the effective ids. A missing file fails too, with its errno, for example ENOENT.
bool MayWrite(const std::string& path, int* error) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
        return true;
    }
    if (error != nullptr) {
        *error = errno;
    }
    return false;
}

// realpath resolves every link and every relative part. When it fails, for example because the
// file is missing, the path is returned unchanged.
std::string LinkTarget(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

} // namespace tovra
