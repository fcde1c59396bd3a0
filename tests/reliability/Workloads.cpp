#include "reliability/Workloads.h"

#include <sys/stat.h>

namespace tovra::testing {

namespace {

std::string LogsOf(const TempDir& dir, const std::string& text) {
    const std::string logs = dir / "logs";
    ::mkdir(logs.c_str(), 0755);
    WriteFile(logs + "/server.log", text);
    return logs;
}

// One line per item, with the item's own player and address; package i % 200.
template <class Line>
std::vector<std::string> Report(const TempDir& dir, int items, const std::string& output,
                                const char* command, Line line) {
    std::string text;
    for (int i = 0; i < items; ++i) {
        text += line(i);
    }
    return {command, "--dir", LogsOf(dir, text), "--output", output};
}

std::string Player(int i) {
    return "Player" + std::to_string(i);
}

std::string Package(int i) {
    return "Package" + std::to_string(i % 200);
}

} // namespace

std::string AddressOf(int i) {
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
           std::to_string(i & 255);
}

const std::vector<CommandCase>& OutputCommands() {
    static const std::vector<CommandCase> cases = {
        {"parse", "list.log", "adir.log",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "parse", [](int i) {
                 return "[ZK] " + Player(i) + "] Client IP " + AddressOf(i) + ":7777\r\n";
             });
         }},
        {"save-imported", "list.log", "adir.log",
         [](const TempDir& dir, int items, const std::string& output) {
             std::string list =
                 "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";
             for (int i = 0; i < items; ++i) {
                 list += AddressOf(i) + " " + Player(i) + " \r\n";
             }
             WriteFile(dir / "players.log", list);
             return std::vector<std::string>{"save-imported", "--import", dir / "players.log",
                                             "--output", output};
         }},
        {"unknown-packages", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "unknown-packages", [](int i) {
                 return "[Unknown Package Info] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, MD5 unknown: " + Package(i) + "\r\n";
             });
         }},
        {"corrupt-packages", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "corrupt-packages", [](int i) {
                 return "[Corrupt Package Info] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, (Package " + Package(i) + ") Names=" + std::to_string(i + 1) +
                        " /15K Imports=30 Exports=45 Gen=2 Lazy=0\r\n";
             });
         }},
        {"cheat-packages", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "cheat-packages", [](int i) {
                 return "[Cheat Package Info] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, Pack: System\\" + Package(i) + " found in cache\r\n";
             });
         }},
        {"keybinds", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "keybinds", [](int i) {
                 return "[Keybind Info] " + Player(i) + ", " + AddressOf(i) + ":7777, F" +
                        std::to_string(i % 12) + "=say gg " + std::to_string(i) + "\r\n";
             });
         }},
        {"cheat-keybinds", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "cheat-keybinds", [](int i) {
                 return "[Cheat Keybind Info] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, F9=mutate aimbot " + std::to_string(i) + "\r\n";
             });
         }},
        {"console-timeouts", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "console-timeouts", [](int i) {
                 return "[Console Timeout] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, ZAKM\\Console no reply from " + Package(i) + "\r\n";
             });
         }},
        {"all-cheats", "report.pkg", "adir.pkg",
         [](const TempDir& dir, int items, const std::string& output) {
             return Report(dir, items, output, "all-cheats", [](int i) {
                 return "[Cheat Package Info] " + Player(i) + ", " + AddressOf(i) +
                        ":7777, ZAKM\\Check " + Package(i) + " detected\r\n";
             });
         }},
        {"open-connections", "conns.log", "adir.log",
         [](const TempDir& dir, int items, const std::string& output) {
             std::string log;
             for (int i = 0; i < items; ++i) {
                 log +=
                     "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 " + AddressOf(i) + ":7778\r\n";
             }
             WriteFile(dir / "server.log", log);
             return std::vector<std::string>{"open-connections", "--log", dir / "server.log",
                                             "--output", output};
         }},
    };
    return cases;
}

} // namespace tovra::testing
