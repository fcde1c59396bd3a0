// Loaded into a tovra child by LD_PRELOAD: an open that makes a file whose name holds
// ".tmp-" (an output's temporary file) returns only after 200 ms, so that a test can send
// a signal between the file's creation and whatever the program does next.
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int SlowOpen(const char* symbol, const char* path, int flags, mode_t mode) {
    static const auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
    const int fd = real(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0 && std::strstr(path, ".tmp-") != nullptr) {
        timespec pause{0, 200000000};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return SlowOpen("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return SlowOpen("open64", path, flags, mode);
}
