// The save step: the rules for an output file's name, and writing it so that a failure
// never costs the old one.
#pragma once

#include "platform/FileServices.h"
#include "platform/Host.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The bytes of an output file, written into it by the save step.
using FileContent = std::function<void(OutputFile&)>;

// name, with ext appended unless its last four characters are exactly ext in lower
// case or in upper case (ext is ".pkg" or ".log").
std::string WithExtension(std::string_view name, std::string_view ext);

// The question a front end asks before an output at path is created, when the request
// asks before creating a file (promptCreate) and nothing is there yet: the file's name,
// then "This file does not exist." and "Create a new file?" on lines of their own.
// Nothing when no question is due.
std::optional<std::string> CreateFileQuestion(bool promptCreate, const std::string& path);

// Writes an output file through a temporary file beside it: content writes the bytes,
// then the file replaces path. On any failure the message "Can't perform one of the
// following file operations: Open, Seek, Read, Close." / "File Error" is shown (with
// the system's reason), the temporary file is removed and the old file stays as it
// was. A stop requested while content writes abandons the file the same way, without
// a message. Returns whether the file was written.
bool WriteOutputFile(Reporter& reporter, const std::string& path, const FileContent& content);

} // namespace tovra
