#include "logs/LogFileList.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Names(const DataStore& store) {
    std::vector<std::string> names;
    for (const std::string& path : store.LogFiles) {
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

TEST(CountLogFiles, ListsExactlyDotLogAndDotLOGInNameOrder) {
    TempDir dir;
    for (const char* name : {"b.LOG", "a.log", "c.Log", "d.log.bak", "e.logx", "log", ".log",
                             "Z.log", "_.log", "A.log"}) {
        WriteFile(dir / name, "x\n");
    }
    ASSERT_EQ(mkdir((dir / "old.log").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.log").c_str(), 0644), 0);

    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    // Upper-cased byte order: ".log" < "A.log" < "a.log" (tie: bytes) < "b.LOG" <
    // "old.log" < "Z.log" < "_.log". The name ".log" has four characters and ends in
    // ".log", so it is listed; the FIFO is not a file and is skipped.
    const std::vector<std::string> expected = {".log",    "A.log", "a.log", "b.LOG",
                                               "old.log", "Z.log", "_.log"};
    EXPECT_EQ(CountLogFiles(store, host, logDirectory), 7);
    EXPECT_EQ(Names(store), expected);
    EXPECT_EQ(store.LogFiles[0], dir.Path() + ".log");
    EXPECT_EQ(host.Status(Shown::LogFileCount), "7");
    EXPECT_TRUE(host.messages.empty());
}

TEST(CountLogFiles, TheFirstTwoEntriesAreNotTakenForDotAndDotDot) {
    // Two files only: a rule that skips "the first two entries" would list nothing.
    TempDir dir;
    WriteFile(dir / "one.log", "");
    WriteFile(dir / "two.log", "");
    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    EXPECT_EQ(CountLogFiles(store, host, logDirectory), 2);
}

TEST(CountLogFiles, MissingDirectoryGivesZeroWithoutMessage) {
    TempDir dir;
    DataStore store;
    const std::string logDirectory = dir / "missing/";
    store.LogFiles = {"stale"};
    ScriptedHost host;
    EXPECT_EQ(CountLogFiles(store, host, logDirectory), 0);
    EXPECT_TRUE(store.LogFiles.empty());
    EXPECT_EQ(host.Status(Shown::LogFileCount), "0");
    EXPECT_TRUE(host.messages.empty());
}

TEST(CountLogFiles, ADirectoryThatCannotBeListedIsAnErrorNamingIt) {
    TempDir dir;
    // A link to itself: it is there, but opening it as a directory fails (ELOOP), as a
    // directory of another user fails for an ordinary one.
    ASSERT_EQ(symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
    DataStore store;
    const std::string logDirectory = dir / "loop/";
    store.LogFiles = {"stale"};
    ScriptedHost host;
    EXPECT_EQ(CountLogFiles(store, host, logDirectory), -1);
    EXPECT_TRUE(store.LogFiles.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "Could not read the log directory. Directory: " + dir / "loop/");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
    EXPECT_EQ(host.messages[0].Reason, "Too many levels of symbolic links");
}

TEST(CountLogFiles, MoreThanTheCapacityListsTheFirstAndSaysHowManyWereLeftOut) {
    TempDir dir;
    for (int i = 0; i < kMaxLogFiles + 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.log", i);
        WriteFile(dir / name, "");
    }
    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    EXPECT_EQ(CountLogFiles(store, host, logDirectory), kMaxLogFiles);
    EXPECT_EQ(store.LogFiles.back(), dir / "f34999.log");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Caption, "Error");
    EXPECT_NE(host.messages[0].Text.find("3 log files were left out"), std::string::npos);
}

TEST(LogFileNameLess, ComparesUpperCasedThenBytes) {
    EXPECT_TRUE(LogFileNameLess("a.log", "B.log"));
    EXPECT_TRUE(LogFileNameLess("A.log", "a.log"));
    EXPECT_FALSE(LogFileNameLess("a.log", "A.log"));
    EXPECT_TRUE(LogFileNameLess("a.log", "a.log1"));
    EXPECT_TRUE(LogFileNameLess("Z.log", "_.log"));
}

} // namespace
} // namespace tovra
