/*
 * Checks how ForEachLogLine walks the log files that CountLogFiles has listed into a DataStore.
 * Each test runs CountLogFiles first on the same store and host, then passes the store to
 * ForEachLogLine along with a message prefix and a line handler. Files that cannot be opened get
 * an OkCancel "File Error" message made of the prefix plus the full path, and the run moves on to
 * the next file. Per-file progress and the line-length limit, with and without a MarkerSet, are
 * checked through the ScriptedHost.
 */
#include "logs/PerFileLoop.h"
#include "logs/LogFileList.h"
#include "platform/FileServices.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "text/Messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

TEST(PerFileLoop, AFileHeldByAnotherProcessIsReportedAndSkipped) {
    TempDir dir;
    WriteFile(dir / "a.log", "held\r\n");
    WriteFile(dir / "b.log", "one\r\ntwo\n");
    // A directory named like a log is listed but cannot be read as a file, so it is the second
    // reported entry.
    ASSERT_EQ(mkdir((dir / "c.log").c_str(), 0755), 0);
    // Another open file description holding the lock stands for the server writing it.
    FileHandle holder(::open((dir / "a.log").c_str(), O_RDONLY));
    // The expected report for a.log relies on the loop's lock attempt failing rather than waiting
    // on this exclusive lock; otherwise the test would hang.
    ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);

    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    CountLogFiles(store, host, logDirectory);
    std::vector<std::string> lines;
    EXPECT_TRUE(ForEachLogLine(store, host, kCouldNotOpenZakmLog,
                               [&](std::string_view line) { lines.emplace_back(line); }));

    // Lines reach the handler with their own endings intact, whether "\r\n" or "\n", and nothing
    // comes from the held file or the directory.
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n"}));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].Text, "Could not open a ZAKM log file. FileName: " + dir / "a.log");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
    EXPECT_EQ(host.messages[0].Kind, Buttons::OkCancel);
    EXPECT_EQ(host.messages[1].Text, "Could not open a ZAKM log file. FileName: " + dir / "c.log");
    // One step per file, the bar full after the last.
    EXPECT_EQ(host.ProgressOf(Progress::Files).Max, 3);
    EXPECT_EQ(host.ProgressOf(Progress::Files).Position, 3);
    EXPECT_EQ(host.progress1Steps, 3);
}

TEST(PerFileLoop, AHandlerCanEndTheRunAndTheFileIsReleased) {
    TempDir dir;
    WriteFile(dir / "a.log", "1\n2\nstop\n3\n");
    WriteFile(dir / "b.log", "never\n");
    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    CountLogFiles(store, host, logDirectory);
    std::vector<std::string> lines;
    // A handler returning bool ends the run on false: "1", "2" and "stop" arrive, "3" and all of
    // b.log do not, and ForEachLogLine returns false.
    EXPECT_FALSE(ForEachLogLine(store, host, kCouldNotOpenZakmLog, [&](std::string_view line) {
        lines.emplace_back(line);
        return line != "stop\n";
    }));
    EXPECT_EQ(lines.size(), 3u);
    // Closed again: an exclusive lock can be taken (logs are opened with a shared lock,
    // so only an exclusive one shows a handle left open).
    const FileHandle probe(::open((dir / "a.log").c_str(), O_RDONLY | O_CLOEXEC));
    // LOCK_NB makes the probe fail at once instead of blocking if the loop left a.log open.
    EXPECT_EQ(flock(probe.Get(), LOCK_EX | LOCK_NB), 0);
}

TEST(PerFileLoop, AFileRemovedAfterTheListingIsReportedNotFatal) {
    TempDir dir;
    WriteFile(dir / "a.log", "gone\n");
    WriteFile(dir / "b.log", "kept\n");
    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    CountLogFiles(store, host, logDirectory);
    // The file is removed after CountLogFiles has stored it, so the loop still tries to open it.
    ASSERT_EQ(::unlink((dir / "a.log").c_str()), 0);
    std::vector<std::string> lines;
    // The prefix is a parameter, and the reported text is just that prefix followed by the path.
    ForEachLogLine(store, host, "Could not open a CTF log file. FileName: ",
                   [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, std::vector<std::string>{"kept\n"});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "Could not open a CTF log file. FileName: " + dir / "a.log");
}

TEST(PerFileLoop, ALineOverTheLimitIsReportedWithItsFileAndLineAndTheRunGoesOn) {
    struct RestoreLoop {
        // SetLineLoop changes a setting shared by later tests, so LineLoop::Fast is put back at
        // scope exit whichever case ran last.
        ~RestoreLoop() { SetLineLoop(LineLoop::Fast); }
    } restore;
    TempDir dir;
    const std::string x100(100, 'x');
    WriteFile(dir / "a.log",
              "[Bad CRC] one\r\n" + x100 + "[Bad CRC]\r\n" + x100 + "\r\n[Bad CRC] two\r\n");
    WriteFile(dir / "b.log", "[Bad CRC] three\r\n");
    const std::string marked =
        "Line 2 is longer than 64 bytes and was skipped. FileName: " + dir / "a.log";
    const std::string unmarked =
        "Line 3 is longer than 64 bytes and was skipped. FileName: " + dir / "a.log";
    const MarkerSet markers{"[Bad CRC]"};
    struct Case {
        std::string name;
        LineLoop loop;
        const MarkerSet* markers;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"plain loop, markers", LineLoop::Plain, &markers, {marked}},
        {"fast loop, markers", LineLoop::Fast, &markers, {marked}},
        {"no markers: every line matters", LineLoop::Fast, nullptr, {marked, unmarked}},
    };
    for (const Case& c : cases) {
        // The 64 here is the limit named in the expected messages.
        SetLineLoop(c.loop, 16, 64);
        DataStore store;
        const std::string logDirectory = dir.Path();
        ScriptedHost host;
        CountLogFiles(store, host, logDirectory);
        std::vector<std::string> lines;
        const auto handler = [&](std::string_view line) {
            if (line.find("[Bad CRC]") != std::string_view::npos) {
                lines.emplace_back(line);
            }
        };
        EXPECT_TRUE(c.markers != nullptr
                        ? ForEachLogLine(store, host, kCouldNotOpenZakmLog, *c.markers, handler)
                        : ForEachLogLine(store, host, kCouldNotOpenZakmLog, handler));
        EXPECT_EQ(lines, (std::vector<std::string>{"[Bad CRC] one\r\n", "[Bad CRC] two\r\n",
                                                   "[Bad CRC] three\r\n"}))
            << c.name;
        std::vector<std::string> messages;
        for (const auto& message : host.messages) {
            EXPECT_EQ(message.Caption, "File Error") << c.name;
            EXPECT_EQ(message.Kind, Buttons::OkCancel) << c.name;
            messages.push_back(message.Text);
        }
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

} // namespace
} // namespace tovra
