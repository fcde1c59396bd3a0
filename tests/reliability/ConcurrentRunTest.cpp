// Two tovra processes over the same log directory at once: both finish, and each writes
// its own complete output, the same as a run on its own gives.
#include "reliability/Child.h"
#include "reliability/Workloads.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::AddressOf;
using testing::Child;
using testing::ListNames;
using testing::ReadFile;
using testing::RunTovraChild;
using testing::TempDir;
using testing::WriteFile;

TEST(ConcurrentRuns, ALogAnotherReaderHoldsIsReadAndOneAWriterLocksIsSkipped) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    WriteFile(logs + "/a.log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n");
    WriteFile(logs + "/b.log", "[ZK] Bob] Client IP 10.0.0.2:7777\r\n");
    // Another run reading a.log holds a shared lock; a writer holds b.log exclusively.
    const int reader = ::open((logs + "/a.log").c_str(), O_RDONLY | O_CLOEXEC);
    const int writer = ::open((logs + "/b.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    const auto result = RunTovraChild({"parse", "--dir", logs, "--output", dir / "list.log"});
    ::close(reader);
    ::close(writer);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "File Error: Could not open a ZAKM log file. FileName: " + logs +
                              "/b.log (Resource temporarily unavailable)\n");
    EXPECT_EQ(ReadFile(dir / "list.log"), "**********Cheaters**********\r\n\r\n"
                                          "**********Players**********:\r\n10.0.0.1 Ann \r\n");
}

TEST(ConcurrentRuns, TwoProcessesOverTheSameDirectoryBothWriteTheirWholeOutput) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    // Many files, each large enough that reading it takes a while, so that the two runs
    // read the same file at the same time.
    for (int file = 0; file < 16; ++file) {
        std::string log;
        for (int i = 0; i < 10000; ++i) {
            const int n = file * 10000 + i;
            log += "ScriptLog: a line of the game that no command reads, number " +
                   std::to_string(n) + "\r\n";
            if (i % 10 == 0) {
                log +=
                    "[ZK] P" + std::to_string(n) + "] Client IP " + AddressOf(n / 20) + ":7777\r\n";
                log += "[Keybind Info] P" + std::to_string(n) + ", " + AddressOf(n / 20) +
                       ":7777, F1=say " + std::to_string(n) + "\r\n";
            }
        }
        WriteFile(logs + "/server-" + std::to_string(100 + file) + ".log", log);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"parse", "--dir", logs, "--output", dir / "first.log"},
        {"parse", "--dir", logs, "--output", dir / "second.log"},
        {"keybinds", "--dir", logs, "--output", dir / "keys.pkg"},
    };
    // Alone, one after the other.
    std::vector<std::string> alone;
    for (const auto& args : commands) {
        const auto result = RunTovraChild(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(result.err, "");
        alone.push_back(ReadFile(args.back()));
        ::unlink(args.back().c_str());
    }
    // At once, twice over, since which file each reads when depends on the machine.
    for (int round = 0; round < 2; ++round) {
        Child first(commands[0]);
        Child second(commands[round == 0 ? 1 : 2]);
        const auto one = first.Wait();
        const auto two = second.Wait();
        EXPECT_EQ(one.exitCode, 0);
        EXPECT_EQ(two.exitCode, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(two.err, "");
        EXPECT_TRUE(ReadFile(commands[0].back()) == alone[0]); // whole files, not printed
        const std::size_t other = round == 0 ? 1 : 2;
        EXPECT_TRUE(ReadFile(commands[other].back()) == alone[other]);
    }
    EXPECT_EQ(ListNames(dir.Path()), "first.log\nkeys.pkg\nlogs\nsecond.log\n");
}

} // namespace
} // namespace tovra
