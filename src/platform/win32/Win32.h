// What the Windows port's sources share at the system's edge.
#pragma once

#include "platform/FileServices.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace tovra {

// A UTF-8 text of the program as the system's UTF-16.
std::wstring Wide(std::string_view utf8);

// The C runtime's descriptor for handle, a file opened for reading. A device (a name
// like "con.log" on older systems, a pipe) is no log: it is refused, as is a handle
// the runtime cannot take. On failure the handle is closed and *error (when not
// null) says why.
FileHandle AdoptDiskHandle(HANDLE handle, int* error);

} // namespace tovra
