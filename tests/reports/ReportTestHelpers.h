// Helpers for the report tests: fixture directories copied into a temporary
// directory, the menu commands by name, and compact dumps of the report tables.
#pragma once

#include "commands/Commands.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::testing {

// Copies the files of tests/fixtures/reports/<name>/ into dir. Each test reads its own
// copy: the commands lock the logs they read, and tests may run side by side.
inline void CopyFixture(std::string_view name, const TempDir& dir) {
    const std::filesystem::path from =
        std::filesystem::path(TOVRA_FIXTURES_DIR) / "reports" / std::string(name);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            WriteFile(dir / entry.path().filename().string(), ReadFile(entry.path().string()));
        }
    }
}

using ReportCommand = std::function<CommandResult(DataStore&, Host&, const std::string&)>;

struct NamedCommand {
    std::string Name;
    ReportCommand Run;
};

// The seven report commands, as the menu runs them.
inline const std::vector<NamedCommand>& ReportCommands() {
    static const std::vector<NamedCommand> commands = {
        {"unknown-packages", GetPlayersWithUnknownPackages},
        {"corrupt-packages", GetCorruptPackages},
        {"cheat-packages", GetKnownCheatPackages},
        {"console-timeouts",
         [](DataStore& s, Host& h, const std::string& d) { return GetConsoleTimeouts(s, h, d); }},
        {"all-cheats",
         [](DataStore& s, Host& h, const std::string& d) { return AllCheats(s, h, d); }},
        {"keybinds", GetAllKeybindInfo},
        {"cheat-keybinds", GetCheatKeybindInfo},
    };
    return commands;
}

inline const ReportCommand& CommandNamed(std::string_view name) {
    for (const NamedCommand& command : ReportCommands()) {
        if (command.Name == name) {
            return command.Run;
        }
    }
    throw std::invalid_argument("no such command");
}

// Runs a command on the log files of dir, answering the save dialog with
// dir / answer; returns the result and leaves what the host saw in host.
inline CommandResult RunReport(std::string_view command, const TempDir& dir, ScriptedHost& host,
                               DataStore& store, const std::string& answer = "report") {
    host.AnswerDialog(dir / answer);
    return CommandNamed(command)(store, host, dir.Path());
}

// "Package = name@ip, name@ip | Package2 = ..." (pair lists).
inline std::string DumpPairs(const DataStore& store) {
    std::string out;
    for (const PackageRecord& record : store.PackageEntries) {
        out += out.empty() ? "" : " | ";
        out += record.PackageName + " =";
        for (std::size_t k = 0; k < record.PlayerNames.size(); ++k) {
            out.append(k == 0 ? " " : ", ")
                .append(record.PlayerNames[k])
                .append("@")
                .append(record.PlayerIPs[k]);
        }
    }
    return out;
}

// "Package = n k i e g l, n k i e g l | ..." (detail lists).
inline std::string DumpDetails(const DataStore& store) {
    std::string out;
    for (const PackageRecord& record : store.PackageEntries) {
        out += out.empty() ? "" : " | ";
        out += record.PackageName + " =";
        for (std::size_t k = 0; k < record.Details.size(); ++k) {
            out += k == 0 ? " " : ", ";
            for (std::size_t n = 0; n < 6; ++n) {
                out.append(n == 0 ? "" : " ").append(std::to_string(record.Details[k][n]));
            }
        }
    }
    return out;
}

// "Actor = name@ip, name@ip | ...".
inline std::string DumpActors(const DataStore& store) {
    std::string out;
    for (const DetailTextRecord& record : store.ActorEntries) {
        out += out.empty() ? "" : " | ";
        out += record.Actor + " =";
        for (std::size_t k = 0; k < record.PlayerNames.size(); ++k) {
            out.append(k == 0 ? " " : ", ")
                .append(record.PlayerNames[k])
                .append("@")
                .append(record.PlayerIPs[k]);
        }
    }
    return out;
}

// "ip/name = binding+binding | ..." with the bindings as stored (line ends included).
inline std::string DumpKeybinds(const DataStore& store) {
    std::string out;
    for (std::size_t i = 0; i < store.KeybindEntries.size(); ++i) {
        const KeybindRecord& record = store.KeybindEntries[i];
        out += out.empty() ? "" : " | ";
        out += record.IP + "/" + record.Name + " =";
        const char* separator = " ";
        store.KeybindEntries.ForEachBinding(i, [&](std::string_view binding) {
            out.append(separator).append(binding);
            separator = "+";
        });
    }
    return out;
}

} // namespace tovra::testing
