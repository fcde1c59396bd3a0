// Hostile input through the command line, each with what the admin sees: random bytes,
// NUL bytes, CR-only line ends, 16-bit logs, lines of 17 to 512 MiB, floods of names and
// addresses past the capacities, numbers past 32 bits and markers cut short. Nothing
// crashes, memory stays bounded by the input, and the outcome is a clear message or
// the documented treatment.
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "reliability/Child.h"
#include "reliability/Workloads.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::AddressOf;
using testing::ChildResult;
using testing::ListNames;
using testing::ReadFile;
using testing::RunTovraChild;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kEmptyList =
    "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";

struct CommandRun {
    ChildResult result;
    std::string output; // the file written, empty when there is none
};

// Runs a command whose input is one log file (logs/server.log, or the log itself for
// open-connections) holding text, with its output in dir.
CommandRun RunOnLog(const TempDir& dir, const std::string& command, std::string_view text) {
    const std::string logs = dir / "logs";
    ::mkdir(logs.c_str(), 0755);
    WriteFile(logs + "/server.log", text);
    std::string output = dir / "output.pkg";
    std::vector<std::string> args;
    if (command == "open-connections") {
        output = dir / "output.log";
        args = {command, "--log", logs + "/server.log", "--output", output};
    } else if (command == "parse") {
        output = dir / "output.log";
        args = {command, "--dir", logs, "--output", output};
    } else {
        args = {command, "--dir", logs, "--output", output};
    }
    ::unlink(output.c_str());
    CommandRun run{RunTovraChild(args), {}};
    run.output = ReadFile(output);
    return run;
}

// Imports a player list and saves it again ("Save Imported Player List Data").
CommandRun SaveImported(const TempDir& dir, std::string_view list,
                        const std::string& name = "in.log") {
    WriteFile(dir / name, list);
    const std::string output = dir / ("saved-" + name);
    ::unlink(output.c_str());
    CommandRun run{RunTovraChild({"save-imported", "--import", dir / name, "--output", output}),
                   {}};
    run.output = ReadFile(output);
    return run;
}

const std::vector<std::string>& ReportCommands() {
    static const std::vector<std::string> commands = {
        "unknown-packages", "corrupt-packages", "cheat-packages", "keybinds",
        "cheat-keybinds",   "console-timeouts", "all-cheats"};
    return commands;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

TEST(HostileInput, RandomBytesFindNothingAndCrashNothing) {
    TempDir dir;
    const std::string bytes = RandomBytes(1 << 20, 7);
    const CommandRun parse = RunOnLog(dir, "parse", bytes);
    EXPECT_EQ(parse.result.exitCode, 0) << parse.result.err;
    EXPECT_EQ(parse.result.err, "");
    EXPECT_EQ(parse.output, kEmptyList);
    for (const std::string& command : ReportCommands()) {
        const CommandRun run = RunOnLog(dir, command, bytes);
        EXPECT_EQ(run.result.exitCode, 0) << command << ": " << run.result.err;
        EXPECT_EQ(run.result.err, "") << command;
        EXPECT_EQ(run.output, "") << command; // an empty report: no line with the marker
    }
    const CommandRun conns = RunOnLog(dir, "open-connections", bytes);
    EXPECT_EQ(conns.result.exitCode, 1);
    EXPECT_EQ(conns.result.err.rfind("Error Message: No NetComeGo lines were found", 0), 0u);
}

TEST(HostileInput, RandomBytesAsAPlayerListAreCheaterLinesUpToTheCapacity) {
    // Every line before the players header is taken apart as a cheater line; what does
    // not fit is counted in one message, and the list still reads back as written. (The
    // list's first line comes first: a file without it is refused, see below.)
    TempDir dir;
    const CommandRun first =
        SaveImported(dir, "**********Cheaters**********\r\n" + RandomBytes(1 << 20, 11));
    EXPECT_EQ(first.result.exitCode, 0) << first.result.err;
    EXPECT_NE(first.result.err.find("Error: The tables are full. These records were dropped and "
                                    "are missing from the player list: "),
              std::string::npos)
        << first.result.err;
    EXPECT_NE(first.result.err.find("(at most 1000 are kept)"), std::string::npos);
    EXPECT_NE(first.result.err.find("Information: 0 Player IP's were found.\n"), std::string::npos);
    EXPECT_TRUE(fuzz::CrLfOnly(first.output));
    const CommandRun second = SaveImported(dir, first.output, "again.log");
    const CommandRun third = SaveImported(dir, second.output, "third.log");
    EXPECT_EQ(third.output, second.output);
}

TEST(HostileInput, NulBytesVanishAndCrOnlyLineEndsHoldNoCompleteLine) {
    TempDir dir;
    const std::string nuls(1 << 20, '\0');
    // A log whose lines end with CR alone is one unterminated line: nothing is read.
    const std::string crOnly = "[Keybind Info] Vex, 10.0.0.7:7777, F1=say gg\r"
                               "[ZK] Vex] Client IP 10.0.0.7:7777\r"
                               "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 10.0.0.7:7778\r";
    for (const std::string& text : {nuls, crOnly}) {
        const CommandRun parse = RunOnLog(dir, "parse", text);
        EXPECT_EQ(parse.result.exitCode, 0);
        EXPECT_EQ(parse.output, kEmptyList);
        const CommandRun keybinds = RunOnLog(dir, "keybinds", text);
        EXPECT_EQ(keybinds.result.exitCode, 0);
        EXPECT_EQ(keybinds.output, "");
        const CommandRun conns = RunOnLog(dir, "open-connections", text);
        EXPECT_EQ(conns.result.exitCode, 1);
        // Without a header it is no player list: refused, nothing written.
        const CommandRun refused = SaveImported(dir, text);
        EXPECT_EQ(refused.result.exitCode, 1);
        EXPECT_EQ(refused.result.err.rfind("Error: This file is not a player list: ", 0), 0u)
            << refused.result.err;
        EXPECT_EQ(refused.output, "");
        const CommandRun imported = SaveImported(dir, "**********Cheaters**********\r\n" + text);
        EXPECT_EQ(imported.result.err, "Information: 0 Player IP's were found.\n");
        EXPECT_EQ(imported.output, kEmptyList);
    }
}

TEST(HostileInput, AZeroFilledStretchOfAFileCostsNoMemory) {
    // A crash can leave a file with a long zero-filled stretch. NUL bytes are dropped as
    // they are read, so the stretch is never held: here 256 MiB of them (a hole, which
    // reads as zeros) inside a player list and inside a log.
    TempDir dir;
    constexpr off_t kHole = off_t{256} << 20;
    const auto withHole = [&](const std::string& path, std::string_view before,
                              std::string_view after) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        ASSERT_EQ(::lseek(fd, kHole, SEEK_CUR), static_cast<off_t>(before.size()) + kHole);
        ASSERT_EQ(::write(fd, after.data(), after.size()), static_cast<ssize_t>(after.size()));
        ::close(fd);
    };
    withHole(dir / "list.log",
             "**********Cheaters**********\r\n\r\n**********Players**********:\r\n10.0.0.1 Ann",
             " \r\n10.0.0.2 Bob \r\n");
    const ChildResult imported =
        RunTovraChild({"save-imported", "--import", dir / "list.log", "--output", dir / "saved"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(ReadFile(dir / "saved.log"),
              std::string(kEmptyList) + "10.0.0.1 Ann \r\n10.0.0.2 Bob \r\n");
    EXPECT_LT(imported.peakKiB, 128L << 10);

    ::mkdir((dir / "logs").c_str(), 0755);
    withHole(dir / "logs/server.log", "[Keybind Info] Vex, 10.0.0.7:7777, F1=say",
             " gg\r\nNetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 10.0.0.7:7778\r\n");
    for (const std::string command : {"keybinds", "open-connections"}) {
        const std::vector<std::string> args =
            command == "keybinds"
                ? std::vector<std::string>{command, "--dir", dir / "logs", "--output", dir / "out"}
                : std::vector<std::string>{command, "--log", dir / "logs/server.log", "--output",
                                           dir / "out"};
        const ChildResult result = RunTovraChild(args);
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
        EXPECT_LT(result.peakKiB, 128L << 10) << command;
    }
    EXPECT_EQ(ReadFile(dir / "out.pkg"), "10.0.0.7, Vex:\r\nF1=say gg\r\n\r\n");
    EXPECT_EQ(ReadFile(dir / "out.log"), "10.0.0.7:1\r\n");
}

std::string Utf16LittleEndian(std::string_view text, bool byteOrderMark) {
    std::string wide = byteOrderMark ? std::string("\xFF\xFE") : std::string();
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

TEST(HostileInput, A16BitLittleEndianLogReadsAsTheSame8BitLog) {
    const std::string log = "Log: Log file open, 01/14/06 20:11:02\r\n"
                            "[ZK] Vex] Client IP 82.113.5.20:7778\r\n"
                            "[ZKs] Zed] Client IP 10.0.0.7:7779\r\n"
                            "[Keybind Info] Vex, 82.113.5.20:7778, F1=say gg\r\n"
                            "[Cheat Keybind Info] Kilo, 192.168.1.20:7777, F9=mutate aimbot on\r\n"
                            "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 82.113.5.20:7778\r\n";
    for (const std::string command : {"parse", "keybinds", "all-cheats", "open-connections"}) {
        TempDir dir;
        const CommandRun narrow = RunOnLog(dir, command, log);
        ASSERT_EQ(narrow.result.exitCode, 0) << command;
        ASSERT_FALSE(narrow.output.empty()) << command;
        for (const bool mark : {false, true}) {
            const CommandRun wide = RunOnLog(dir, command, Utf16LittleEndian(log, mark));
            EXPECT_EQ(wide.result.exitCode, 0) << command << " " << mark;
            EXPECT_EQ(wide.output, narrow.output) << command << " " << mark;
        }
    }
    // The byte-order mark stays at the start of the first line: a finding there keeps
    // its fields, since they are found by their separators.
    TempDir dir;
    const std::string first = "[Keybind Info] Vex, 82.113.5.20:7778, F1=say gg\r\n";
    EXPECT_EQ(RunOnLog(dir, "keybinds", Utf16LittleEndian(first, true)).output,
              "82.113.5.20, Vex:\r\nF1=say gg\r\n\r\n");
}

TEST(HostileInput, A512MiBLineIsReadWithMemoryBoundedByTheLine) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    const std::string path = logs + "/huge.log";
    constexpr std::size_t kLine = std::size_t{512} << 20;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string first = "[Keybind Info] Vex, 10.0.0.7:7777, F1=say gg\r\n";
        const std::string last = "\r\n[Keybind Info] Zed, 10.0.0.8:7777, F2=say hi\r\n";
        ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        const std::string chunk(1 << 20, 'x');
        for (std::size_t done = 0; done < kLine; done += chunk.size()) {
            ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        }
        ASSERT_EQ(::write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
        ::close(fd);
    }
    const ChildResult result =
        RunTovraChild({"keybinds", "--dir", logs, "--output", dir / "report.pkg"});
    ::unlink(path.c_str());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "report.pkg"),
              "10.0.0.7, Vex:\r\nF1=say gg\r\n\r\n10.0.0.8, Zed:\r\nF2=say hi\r\n\r\n");
    // At most the line limit of it is ever held.
    EXPECT_LT(result.peakKiB, static_cast<long>(3 * (kLine >> 10)));
}

#ifdef __SANITIZE_ADDRESS__
constexpr long kLongLinePeakKiB = 128L << 10;
#else
constexpr long kLongLinePeakKiB = 64L << 10;
#endif

TEST(HostileInput, ALongLineCostsAtMostTheLineLimitAndAMarkedOneIsReported) {
    // A 256 MiB line without a marker is skipped; a 17 MiB line with one is over the
    // 16 MiB line limit: reported with its file and line number, and skipped. The lines
    // around them are read as usual, in both loops, and memory stays far below the lines.
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    const std::string path = logs + "/huge.log";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const auto write = [fd](std::string_view text) {
            ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        };
        write("[Keybind Info] Vex, 10.0.0.7:7777, F1=say gg\r\n");
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 256; ++i) {
            write(chunk);
        }
        write("\r\n");
        for (int i = 0; i < 17; ++i) {
            write(chunk);
        }
        write("[Keybind Info] Long, 10.0.0.9:7777, F3=say long\r\n");
        write("[Keybind Info] Zed, 10.0.0.8:7777, F2=say hi\r\n");
        ::close(fd);
    }
    struct Restore {
        ~Restore() { ::unsetenv("TOVRA_LINE_LOOP"); }
    } restore;
    for (const std::string loop : {"fast", "plain"}) {
        ::setenv("TOVRA_LINE_LOOP", loop.c_str(), 1);
        const ChildResult keybinds =
            RunTovraChild({"keybinds", "--dir", logs, "--output", dir / "report.pkg"});
        EXPECT_EQ(keybinds.exitCode, 0) << loop << ": " << keybinds.err;
        EXPECT_EQ(keybinds.err,
                  "File Error: Line 3 is longer than 16 MiB and was skipped. FileName: " + path +
                      "\n")
            << loop;
        EXPECT_EQ(ReadFile(dir / "report.pkg"),
                  "10.0.0.7, Vex:\r\nF1=say gg\r\n\r\n10.0.0.8, Zed:\r\nF2=say hi\r\n\r\n")
            << loop;
        // The limit's worth of the marked line and little else: 23-29 MiB measured, 95-98
        // MiB under AddressSanitizer, whose quarantine keeps every freed buffer. Either
        // bound is far below the 256 MiB line.
        EXPECT_LT(keybinds.peakKiB, kLongLinePeakKiB) << loop;
        // No marker of parse in either long line: nothing to report.
        const ChildResult parse = RunTovraChild({"parse", "--dir", logs, "--output", dir / "list"});
        EXPECT_EQ(parse.exitCode, 0) << loop << ": " << parse.err;
        EXPECT_EQ(parse.err, "") << loop;
        EXPECT_LT(parse.peakKiB, kLongLinePeakKiB) << loop;
    }
    ::unlink(path.c_str());

    // Every line of a player list matters: one over the limit is reported, the others
    // are imported.
    const CommandRun imported =
        SaveImported(dir, "**********Cheaters**********\r\n\r\n**********Players**********:\r\n" +
                              std::string(17u << 20, 'n') + "\r\n10.0.0.2 Vex \r\n");
    EXPECT_EQ(imported.result.exitCode, 0) << imported.result.err;
    EXPECT_EQ(imported.result.err,
              "File Error: Line 4 is longer than 16 MiB and was skipped. FileName: " +
                  dir / "in.log" + "\nInformation: 1 Player IP's were found.\n");
    EXPECT_EQ(imported.output, std::string(kEmptyList) + "10.0.0.2 Vex \r\n");
}

TEST(HostileInput, OneAddressWith100000NamesKeepsTheLast50) {
    TempDir dir;
    std::string log;
    for (int i = 1; i <= 100000; ++i) {
        log += "[ZK] N" + std::to_string(i) + "] Client IP 10.0.0.1:7777\r\n";
    }
    const CommandRun run = RunOnLog(dir, "parse", log);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.err, "");
    // Whenever the 50 slots are full the 25 oldest names go: after 100000 names the
    // record holds names 99951 to 100000.
    std::string line = "10.0.0.1 ";
    for (int i = 99951; i <= 100000; ++i) {
        line.append("N").append(std::to_string(i)).append(" ");
    }
    EXPECT_EQ(run.output, std::string(kEmptyList) + line + "\r\n");
}

TEST(HostileInput, AddressesPastTheCapacityAreCountedInOneMessage) {
    TempDir dir;
    constexpr int kAddresses = 100000;
    std::string clients;
    std::string keybinds;
    std::string opens;
    std::string list = "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";
    for (int i = 0; i < kAddresses; ++i) {
        clients += "[ZK] P" + std::to_string(i) + "] Client IP " + AddressOf(i) + ":7777\r\n";
        keybinds += "[Keybind Info] P" + std::to_string(i) + ", " + AddressOf(i) + ":7777, F1\r\n";
        opens += "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 " + AddressOf(i) + ":7778\r\n";
        list += AddressOf(i) + " P" + std::to_string(i) + " \r\n";
    }
    const CommandRun parse = RunOnLog(dir, "parse", clients);
    EXPECT_EQ(parse.result.exitCode, 0);
    EXPECT_EQ(parse.result.err,
              "Error: The tables are full. These records were dropped and are missing from the "
              "player list: 65000 player IP addresses (at most 35000 are kept). Everything else "
              "was kept.\n");
    // The first 35000 addresses, which are also the lowest.
    std::string keptList(kEmptyList);
    std::string keptKeys;
    std::string keptConns;
    for (int i = 0; i < 35000; ++i) {
        keptList += AddressOf(i) + " P" + std::to_string(i) + " \r\n";
        keptKeys += AddressOf(i) + ", P" + std::to_string(i) + ":\r\nF1\r\n\r\n";
        keptConns += AddressOf(i) + ":1\r\n";
    }
    EXPECT_TRUE(parse.output == keptList); // whole files, not printed
    const CommandRun keys = RunOnLog(dir, "keybinds", keybinds);
    EXPECT_EQ(keys.result.exitCode, 0);
    EXPECT_EQ(keys.result.err, "Error: This report is incomplete: 65000 addresses (at most 35000 "
                               "fit in one report) were left out for lack of room. Everything "
                               "else is in the report.\n");
    EXPECT_TRUE(keys.output == keptKeys);

    const CommandRun conns = RunOnLog(dir, "open-connections", opens);
    EXPECT_EQ(conns.result.exitCode, 0);
    EXPECT_EQ(conns.result.err, "Error: Too many Users, ending parse routine\n");
    EXPECT_TRUE(conns.output == keptConns);

    const CommandRun imported = SaveImported(dir, list);
    EXPECT_EQ(imported.result.exitCode, 0);
    // Memory follows what is kept, not what is offered.
    for (const CommandRun* run : {&parse, &keys, &conns, &imported}) {
        EXPECT_LT(run->result.peakKiB, 128L << 10);
    }
    EXPECT_EQ(imported.result.err,
              "Error: The tables are full. These records were dropped and are missing from the "
              "player list: 65000 player IP addresses (at most 35000 are kept). Everything else "
              "was kept.\nInformation: 35000 Player IP's were found.\n");
    EXPECT_TRUE(imported.output == keptList);
}

TEST(HostileInput, APlayerListLineWith100000NamesIsKeptAsItIs) {
    // A list longer than the import folds stays exactly as given in the record's first
    // slot; the writer then puts its one blank after it.
    TempDir dir;
    const std::string head = "**********Cheaters**********\r\n\r\n**********Players**********:\r\n"
                             "10.0.0.1 ";
    std::string names;
    for (int i = 0; i < 100000; ++i) {
        names.append("N").append(std::to_string(i)).append(" ");
    }
    const std::string tail = "\r\n10.0.0.2 Vex \r\n";
    const CommandRun run = SaveImported(dir, head + names + tail);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.err, "Information: 2 Player IP's were found.\n");
    EXPECT_TRUE(run.output == head + names + " " + tail) << "the names were not kept as given";
}

TEST(HostileInput, NamesThatLookLikeTheFileLayoutReadBackUnchanged) {
    // Players choose their names. A cheater named like the label that ends a name reads
    // back into the same line at every save and import instead of growing each time. A
    // player line with more names than the import folds is kept exactly as given, so
    // the blank the writer puts after it stays in it: one more at every round trip.
    TempDir dir;
    const std::string cheaters =
        "**********Cheaters**********\r\n"
        "10.0.0.7        Name: CheatType:                    CheatType: TYPE-A\r\n"
        "10.0.0.8        Name: a CheatType: b CheatType: c    CheatType: TYPE-B\r\n"
        "\r\n**********Players**********:\r\n10.0.0.9 ";
    std::string names;
    for (int i = 0; i < 60; ++i) {
        names.append("N").append(std::to_string(i)).append(" ");
    }
    std::string current = cheaters + names + "\r\n";
    for (int round = 0; round < 3; ++round) {
        const CommandRun run = SaveImported(dir, current, "round" + std::to_string(round) + ".log");
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_EQ(run.output, cheaters + names + std::string(round + 1, ' ') + "\r\n")
            << "round " << round;
        current = run.output;
    }
}

struct NumberCase {
    const char* what;
    std::string command;
    std::string log;
    int exitCode;
    std::string err;
    std::string output;
};

TEST(HostileInput, NumbersPast32BitsInEveryNumericField) {
    const std::string corrupt = "[Corrupt Package Info] Vex, 10.0.0.7:7777, (Package Botpack) ";
    const std::string cannot = "Error: '";
    const std::vector<NumberCase> cases = {
        {"address parts that do not convert count as 0; the text stays", "parse",
         "[ZK] Big] Client IP 4294967297.0.0.1:7777\r\n"
         "[ZK] Low] Client IP 0.0.0.2:7777\r\n"
         "[ZK] Top] Client IP 1.2.3.99999999999:7777\r\n",
         0, "",
         std::string(kEmptyList) +
             "4294967297.0.0.1 Big \r\n0.0.0.2 Low \r\n1.2.3.99999999999 Top \r\n"},
        {"the same value twice is one address", "open-connections",
         "NetComeGo: Open L 01/01/06 00:00:00 99999999999.0.0.1:7777\r\n"
         "NetComeGo: Open L 01/01/06 00:00:00 0.0.0.1:7777\r\n",
         0, "", "0.0.0.1:2\r\n"},
        {"Names=", "corrupt-packages",
         corrupt + "Names=99999999999 /15K Imports=1 Exports=2 Gen=3 Lazy=0\r\n", 1,
         cannot + "99999999999' is not a valid integer value\n", ""},
        {"Names= in hexadecimal", "corrupt-packages",
         corrupt + "Names=$100000000 /15K Imports=1 Exports=2 Gen=3 Lazy=0\r\n", 1,
         cannot + "$100000000' is not a valid integer value\n", ""},
        {"K", "corrupt-packages",
         corrupt + "Names=1 /4294967296K Imports=1 Exports=2 Gen=3 Lazy=0\r\n", 1,
         cannot + "4294967296' is not a valid integer value\n", ""},
        {"Imports=", "corrupt-packages",
         corrupt + "Names=1 /15K Imports=2147483648 Exports=2 Gen=3 Lazy=0\r\n", 1,
         cannot + "2147483648' is not a valid integer value\n", ""},
        {"Exports=", "corrupt-packages",
         corrupt + "Names=1 /15K Imports=1 Exports=-2147483649 Gen=3 Lazy=0\r\n", 1,
         cannot + "-2147483649' is not a valid integer value\n", ""},
        {"Gen=", "corrupt-packages",
         corrupt + "Names=1 /15K Imports=1 Exports=2 Gen=18446744073709551616 Lazy=0\r\n", 1,
         cannot + "18446744073709551616' is not a valid integer value\n", ""},
        {"Lazy= counts as -1; the 32-bit extremes are kept", "corrupt-packages",
         corrupt + "Names=-2147483648 /2147483647K Imports=1 Exports=2 Gen=3 "
                   "Lazy=99999999999\r\n",
         0, "", "Botpack\r\n-2147483648 2147483647 1 2 3 -1\r\n\r\n"},
    };
    for (const NumberCase& c : cases) {
        TempDir dir;
        const CommandRun run = RunOnLog(dir, c.command, c.log);
        EXPECT_EQ(run.result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.result.err, c.err) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
    }
    // The import refuses an address whose part does not convert.
    TempDir dir;
    const CommandRun imported = SaveImported(dir, "**********Players**********:\r\n"
                                                  "4294967296.1.1.1 Big \r\n"
                                                  "1.2.3.99999999999 Top \r\n"
                                                  "300.1.2.3 Wide \r\n");
    EXPECT_EQ(imported.result.err, "Information: 1 Player IP's were found.\n");
    EXPECT_EQ(imported.output, std::string(kEmptyList) + "300.1.2.3 Wide \r\n");
}

TEST(HostileInput, EveryMarkerCutShortAtTheEndOfALine) {
    const std::vector<std::string_view> markers = {"#### - Player Name",
                                                   "#### - Player IP",
                                                   "#### - Method",
                                                   "#### - Misc        : Illegal Menu Mod is",
                                                   "#### - Action      :",
                                                   "[Cheat Keybind Info]",
                                                   "[Cheat ",
                                                   "[Corrupt ",
                                                   "[Bad CRC]",
                                                   "Client IP ",
                                                   "[ZKs]",
                                                   "[Unknown Package Info]",
                                                   "[Corrupt Package Info]",
                                                   "[Cheat Package Info]",
                                                   "[Keybind Info]",
                                                   "[Console Timeout]",
                                                   "NetComeGo: Open ",
                                                   "(Package ",
                                                   "Names=",
                                                   "Imports=",
                                                   "Exports=",
                                                   "Gen=",
                                                   "Lazy=",
                                                   "Pack:",
                                                   "**********Players**********:",
                                                   "    CheatType:"};
    // Every prefix of every marker, alone on a line with CR LF, with LF, and at the end
    // of a file without any line end.
    std::string log;
    for (const std::string_view marker : markers) {
        for (std::size_t length = 1; length <= marker.size(); ++length) {
            log += std::string(marker.substr(0, length)) + "\r\n";
            log += std::string(marker.substr(0, length)) + "\n";
        }
    }
    // Each fuzz target checks its invariants on it, one marker at a time and all at once.
    fuzz::SetFailureHandler([](const std::string& message) { throw std::runtime_error(message); });
    for (const fuzz::Target& target : fuzz::Targets()) {
        for (const std::string_view marker : markers) {
            for (std::size_t length = 1; length <= marker.size(); ++length) {
                for (const std::string_view end : {"\r\n", "\n", ""}) {
                    // Four parameter bytes (NULs included), then the payload.
                    std::string input("\x10\x00\x00\x00", 4);
                    input += marker.substr(0, length);
                    input += end;
                    EXPECT_NO_THROW(target.Run(reinterpret_cast<const std::uint8_t*>(input.data()),
                                               input.size()))
                        << target.Name << " " << input;
                }
            }
        }
        EXPECT_NO_THROW(target.Run(reinterpret_cast<const std::uint8_t*>(log.data()), log.size()))
            << target.Name;
    }
    fuzz::SetFailureHandler({});

    // Through the command line: what the admin sees for a marker with nothing after it.
    struct Case {
        std::string command;
        std::string line;
        int exitCode;
        std::string err;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"keybinds", "[Keybind Info]\r\n", 0, "", ", :\r\n\r\n"},
        {"corrupt-packages", "[Corrupt Package Info]\r\n", 1,
         "Error: '' is not a valid integer value\n", ""},
        {"parse", "Client IP \r\n", 0, "", std::string(kEmptyList) + " \r\n"},
        {"parse", "#### - Player Name\r\n[Bad CRC]\r\n", 0, "",
         "**********Cheaters**********\r\n                Name:     " + std::string(20, ' ') +
             "CheatType: FilePath=FileName=FileSize=FileChecksum=\r\n\r\n"
             "**********Players**********:\r\n"},
        {"open-connections", "NetComeGo: Open \r\n", 0, "", "0.0.0.0:1\r\n"},
        {"unknown-packages", "[Unknown Package Info]", 0, "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const CommandRun run = RunOnLog(dir, c.command, c.line);
        EXPECT_EQ(run.result.exitCode, c.exitCode) << c.command << " " << c.line;
        EXPECT_EQ(run.result.err, c.err) << c.command << " " << c.line;
        EXPECT_EQ(run.output, c.output) << c.command << " " << c.line;
    }
    // And the whole log through every command: no crash, only the outcomes above.
    for (const std::string& command : ReportCommands()) {
        TempDir dir;
        const CommandRun run = RunOnLog(dir, command, log);
        EXPECT_EQ(run.result.signal, 0) << command;
        EXPECT_TRUE(run.result.exitCode == 0 || command == "corrupt-packages") << command;
        EXPECT_TRUE(fuzz::CrLfOnly(run.output)) << command;
    }
}

} // namespace
} // namespace tovra
