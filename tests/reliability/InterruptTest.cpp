// A command-line run interrupted by SIGINT or SIGTERM, while it reads and while it
// writes its output: the old output stays byte for byte and no temporary file is left.
#include "reliability/Child.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ListNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kOldList = "**********Cheaters**********\r\n\r\n**********Players**********:"
                                 "\r\n10.0.0.1 the old list \r\n";

// A player list of about 24 MB: 2000 addresses, each with a list of 2000 names, which
// the import keeps as it is, so that reading is quick and writing takes a while.
void WriteBigList(const std::string& path) {
    std::string names;
    for (int i = 0; i < 2000; ++i) {
        names += "Name" + std::to_string(i) + " ";
    }
    std::string list = "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";
    for (int i = 0; i < 2000; ++i) {
        list +=
            "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 255) + " " + names + "\r\n";
    }
    WriteFile(path, list);
}

// Waits until a file whose name holds ".tmp-" appears in directory (the output being
// written), at most timeoutMs; true when it did.
bool AwaitTemporaryFile(int inotify, int timeoutMs) {
    pollfd ready{inotify, POLLIN, 0};
    while (::poll(&ready, 1, timeoutMs) == 1) {
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name).find(".tmp-") != std::string::npos) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

TEST(Interrupt, ASignalWhileTheOutputIsWrittenKeepsTheOldOutput) {
    TempDir dir;
    WriteBigList(dir / "big.log");
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    const std::string target = dir / "out/list.log";
    for (const int signal : {SIGINT, SIGTERM}) {
        // The write may end before the signal arrives on a fast machine: try a few times,
        // and require that at least one run was caught mid-write.
        int caught = 0;
        for (int attempt = 0; attempt < 3 && caught == 0; ++attempt) {
            WriteFile(target, kOldList);
            const int inotify = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(inotify, 0);
            ASSERT_GE(::inotify_add_watch(inotify, (dir / "out").c_str(), IN_CREATE), 0);
            Child child({"save-imported", "--import", dir / "big.log", "--output", target});
            const bool writing = AwaitTemporaryFile(inotify, 30000);
            if (writing) {
                child.Signal(signal);
            }
            const auto result = child.Wait();
            ::close(inotify);
            ASSERT_TRUE(writing) << "the output was never started: " << result.err;
            if (result.signal == signal) {
                ++caught;
                EXPECT_EQ(ReadFile(target), kOldList) << signal;
            } else {
                EXPECT_EQ(result.exitCode, 0) << result.err; // finished before the signal
            }
            EXPECT_EQ(ListNames(dir / "out"), "list.log\n") << signal;
        }
        EXPECT_EQ(caught, 1) << "no run was interrupted while writing, signal " << signal;
    }
}

// The output's temporary file is made while the history of the run is written on a
// thread of its own, which takes a signal that the making thread holds back. With the
// making slowed down (the file's open returns 200 ms late), a signal sent the moment the
// file appears still removes it.
TEST(Interrupt, ASignalAsTheOutputIsMadeLeavesNoTemporaryFile) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
    std::string log;
    for (int i = 0; i < 5000; ++i) {
        log += "[ZK] Player" + std::to_string(i) + "] Client IP 10.0." + std::to_string(i >> 8) +
               "." + std::to_string(i & 255) + ":7777\r\n";
    }
    WriteFile(dir / "logs/server.log", log);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    const std::string target = dir / "out/list.log";
    ChildOptions options;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {std::string("LD_PRELOAD=") + TOVRA_SLOW_TEMPORARY_OPEN,
                           std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                               ":verify_asan_link_order=0"};
    int interrupted = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new history each time, so that its writing thread runs while the output is made.
        const std::string history = dir / ("history-" + std::to_string(attempt) + ".sqlite3");
        const int inotify = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify, 0);
        ASSERT_GE(::inotify_add_watch(inotify, (dir / "out").c_str(), IN_CREATE), 0);
        Child child({"parse", "--dir", dir / "logs", "--output", target, "--history", history},
                    options);
        const bool made = AwaitTemporaryFile(inotify, 30000);
        ::close(inotify);
        child.Signal(SIGTERM);
        const auto result = child.Wait();
        EXPECT_TRUE(made) << "the output was never started: " << result.err;
        interrupted += result.signal == SIGTERM ? 1 : 0;
        EXPECT_EQ(ListNames(dir / "out"), "") << "attempt " << attempt;
    }
    EXPECT_EQ(interrupted, 3) << "a run was not interrupted while making its output";
}

TEST(Interrupt, ASignalWhileTheLogsAreReadKeepsTheOldOutput) {
    TempDir dir;
    WriteBigList(dir / "big.log");
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    const std::string target = dir / "out/list.log";
    for (const int signal : {SIGINT, SIGTERM}) {
        WriteFile(target, kOldList);
        Child child({"save-imported", "--import", dir / "big.log", "--output", target});
        ::usleep(20000);
        child.Signal(signal);
        const auto result = child.Wait();
        if (result.signal == signal) {
            EXPECT_EQ(ReadFile(target), kOldList);
        }
        EXPECT_EQ(ListNames(dir / "out"), "list.log\n");
    }
}

} // namespace
} // namespace tovra
