// Reading a small file whole, and the file a path leads to: for the files the program
// edits in place (a server's ini).
#pragma once

#include <cstddef>
#include <string>

namespace tovra {

enum class ReadWhole { Read, Failed, TooLarge };

// Reads the regular file at path whole (OpenForReading: read-only, under a shared
// lock). TooLarge when it holds more than maxBytes; Failed with the system's error
// number in *error when it cannot be opened or read.
ReadWhole ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                        int* error = nullptr);

// True when this user may write to the file at path (by its effective ids); false with
// the system's error number in *error otherwise.
bool MayWrite(const std::string& path, int* error = nullptr);

// The file path leads to with its symbolic links followed, so that replacing it keeps
// the links; path itself when it cannot be resolved (it does not exist yet).
std::string LinkTarget(const std::string& path);

} // namespace tovra
