// The system-specific part of WholeFile.h on Windows: the replace itself reports a file
// this user may not write, and a path is the file it names.
#include "platform/WholeFile.h"

namespace tovra {

bool MayWrite(const std::string&, int*) {
    return true;
}

std::string LinkTarget(const std::string& path) {
    return path;
}

} // namespace tovra
