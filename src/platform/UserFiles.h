// What the fetch of a remote log directory needs from the user's account: where the
// user's own files are (the home folder, the configuration folder, the netrc file), a
// password asked on the terminal without showing it, and a file continued at its end.
#pragma once

#include "platform/FileServices.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The user's home folder ($HOME, else the account's; %USERPROFILE% on Windows), without
// a final separator; empty when none is known.
std::string HomeFolder();

// The folder of the user's own settings ($XDG_CONFIG_HOME, else ~/.config; %APPDATA%
// on Windows), without a final separator; empty when none is known.
std::string UserConfigFolder();

// The netrc file of the user: ~/.netrc (%USERPROFILE%\_netrc on Windows); empty when no
// home folder is known.
std::string NetrcPath();

// Asks prompt on the process's terminal (not its standard streams) and reads one line
// with echo off, restoring the terminal's mode after; the line without its end. Nothing
// when there is no terminal or it cannot be read (*error then holds the reason: 0 for
// "no terminal", else the system's error number), or the input ended first.
std::optional<std::string> ReadSecretFromTerminal(std::string_view prompt, int* error = nullptr);

// Opens the existing regular file at path for writing at its end only (created with
// the user's rights when create is set and it is missing); *error says why not.
FileHandle OpenForAppending(const std::string& path, bool create, int* error = nullptr);

// Writes all of bytes at the file's end; false with the error number when a write
// failed (what was written before stays: a prefix of bytes).
bool AppendToFile(int fd, std::string_view bytes, int* error = nullptr);

// Asks the system to put what was written to fd on the disk; false with the error.
bool FlushToDisk(int fd, int* error = nullptr);

} // namespace tovra
