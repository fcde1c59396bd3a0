// The parser of the command line (CLI11): one subcommand per command of the command table,
// each with the options the declaration gives it (CommandOptions.h).
#pragma once

#include "commands/CommandOptions.h"

#include <array>
#include <string>
#include <vector>

namespace tovra::cli {

// What the command line asked for once it has been read. Every option is collected as a
// list, so that one given twice is refused instead of silently replacing the first.
struct Request {
    const CommandEntry* command = nullptr;
    bool help = false;
    bool version = false;
    std::array<std::vector<std::string>, kOptionCount> values; // options with a value, QUERY
    std::array<bool, kOptionCount> flags{};                    // options without one

    const std::vector<std::string>& Values(Option option) const {
        return values[static_cast<std::size_t>(option)];
    }
    bool Flag(Option option) const { return flags[static_cast<std::size_t>(option)]; }
    bool Given(Option option) const { return !Values(option).empty() || Flag(option); }
    // The value of an option given once at most; empty when it was not given.
    std::string Value(Option option) const {
        return Values(option).empty() ? std::string() : Values(option).front();
    }
};

// Reads argv into request. Returns the usage error, or the empty text when the command
// line was read.
std::string ParseCommandLine(int argc, const char* const* argv, Request& request);

} // namespace tovra::cli
