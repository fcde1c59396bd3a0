// The fuzz targets: one per entry point that takes bytes from outside. Each takes one
// input, runs it through the code under test, checks the invariants that must hold
// for every input and returns 0 (the libFuzzer convention).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

// The line readers (plain and marker-searching) over arbitrary bytes and block sizes.
int FuzzLineReader(const std::uint8_t* data, std::size_t size);
// ParseLogLine over the lines of a log; then the player list written and re-imported.
int FuzzParseLogLine(const std::uint8_t* data, std::size_t size);
// The player list import of a file; then written, re-imported and written again.
int FuzzPlayerListImport(const std::uint8_t* data, std::size_t size);
// The line handlers of the reports, each followed by its report writer.
int FuzzUnknownPackageLine(const std::uint8_t* data, std::size_t size);
int FuzzCorruptPackageLine(const std::uint8_t* data, std::size_t size);
int FuzzCheatPackageLine(const std::uint8_t* data, std::size_t size);
int FuzzActorLine(const std::uint8_t* data, std::size_t size);
int FuzzKeybindLine(const std::uint8_t* data, std::size_t size);
// "Get Open Connections" over a server log, storage file included.
int FuzzOpenConnectionLine(const std::uint8_t* data, std::size_t size);
// The time stamps of the log lines that carry one.
int FuzzTimeStamp(const std::uint8_t* data, std::size_t size);
// The merge of addresses into a server's ini, run twice.
int FuzzBanIni(const std::uint8_t* data, std::size_t size);

struct Target {
    std::string_view Name; // the folder of its corpus: fuzzing/corpus/<Name>/
    TargetFunction Run;
};

inline const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
        {"line_reader", FuzzLineReader},
        {"parse_log_line", FuzzParseLogLine},
        {"player_list_import", FuzzPlayerListImport},
        {"unknown_package_line", FuzzUnknownPackageLine},
        {"corrupt_package_line", FuzzCorruptPackageLine},
        {"cheat_package_line", FuzzCheatPackageLine},
        {"actor_line", FuzzActorLine},
        {"keybind_line", FuzzKeybindLine},
        {"open_connection_line", FuzzOpenConnectionLine},
        {"time_stamp", FuzzTimeStamp},
        {"ban_ini", FuzzBanIni},
    };
    return targets;
}

// Inputs above this size are skipped: they cost time and find nothing a smaller one
// would not.
inline constexpr std::size_t kMaxInput = 1 << 20;

} // namespace tovra::fuzz
