/*
 * Tests MirrorDirectory against FakeSource, an in-memory remote directory whose reads can be cut
 * after a set number of bytes. A ScriptedHost records the messages and can request a stop. Each
 * test sets server files, runs Fetch one or more times, then checks the summary counts, the local
 * bytes, the messages and the names in the mirror folder. Fetch makes a new host and clears the
 * read counters each run, so checks see only the latest fetch. The mirror folder and its state
 * file carry over between runs.
 */
#include "remote/Mirror.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace tovra::remote {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A remote directory in memory; a transfer can be cut after some bytes, as a network or
// a server that dies would cut it.
class FakeSource : public RemoteSource {
  public:
    // Time defaults to one fixed text, so a test that leaves it alone keeps the listed time equal
    // across fetches.
    struct File {
        std::string Bytes;
        std::string Time = "20261214120000";
    };
    std::map<std::string, File> files;
    std::vector<std::string> extraNames; // listed, not there
    std::uint64_t cutAfter = 0;          // 0: never
    // reads counts Read calls and bytesSent counts every byte handed to a sink. The fixture's
    // Fetch clears both.
    int reads = 0;
    std::uint64_t bytesSent = 0;

    // Entries come in map order, then the extra names with size 5, then a directory named like a
    // log, so every listing also checks that directories are skipped. The listing itself never
    // fails.
    bool List(std::vector<RemoteEntry>& entries, std::string&) override {
        for (const auto& [name, file] : files) {
            entries.push_back(RemoteEntry{name, file.Bytes.size(), file.Time, true});
        }
        for (const std::string& name : extraNames) {
            entries.push_back(RemoteEntry{name, 5, "20260101000000", true});
        }
        entries.push_back(RemoteEntry{"Sub.log", 0, "", false}); // a directory
        return true;
    }

    // Serves the bytes from offset on, at most limit of them unless limit is 0, in pieces of 7. An
    // offset past the end or an unknown name fails before any byte is sent. With cutAfter 100,
    // fourteen pieces give 98 bytes and the fifteenth is cut to 2. The call then fails with a
    // reset reason.
    bool Read(const std::string& name, std::uint64_t offset, std::uint64_t limit, const Sink& sink,
              std::string& reason) override {
        ++reads;
        const auto found = files.find(name);
        if (found == files.end()) {
            reason = "550 No such file";
            return false;
        }
        std::string_view bytes = found->second.Bytes;
        if (offset > bytes.size()) {
            reason = "offset past the end";
            return false;
        }
        bytes.remove_prefix(offset);
        if (limit != 0) {
            bytes = bytes.substr(0, limit);
        }
        std::uint64_t sent = 0;
        while (!bytes.empty()) {
            std::size_t piece = std::min<std::size_t>(bytes.size(), 7);
            // sent counts only this call, so each Read restarts the count toward cutAfter.
            if (cutAfter != 0 && sent + piece > cutAfter) {
                piece = static_cast<std::size_t>(cutAfter - sent);
                // A sink that refuses the partial piece fails the call without a reason.
                if (piece != 0 && !sink(bytes.substr(0, piece))) {
                    return false;
                }
                reason = "Connection reset by peer";
                bytesSent += piece;
                return false;
            }
            if (!sink(bytes.substr(0, piece))) {
                reason = "ended";
                return false;
            }
            sent += piece;
            bytesSent += piece;
            bytes.remove_prefix(piece);
        }
        return true;
    }
};

// Every local log is a prefix of the server's file of its name, and none is missing.
void ExpectPrefixes(const FakeSource& source, const std::string& dir) {
    for (const auto& [name, file] : source.files) {
        if (!HasLogExtension(name)) {
            continue;
        }
        SCOPED_TRACE(name);
        ASSERT_TRUE(Exists(dir + name));
        const std::string local = ReadFile(dir + name);
        EXPECT_EQ(file.Bytes.substr(0, local.size()), local);
    }
}

void ExpectCounts(const MirrorSummary& s, int added, int grown, int replaced, int unchanged,
                  int failed) {
    EXPECT_EQ(s.New, added);
    EXPECT_EQ(s.Grown, grown);
    EXPECT_EQ(s.Replaced, replaced);
    EXPECT_EQ(s.Unchanged, unchanged);
    EXPECT_EQ(s.Failed, failed);
}

class MirrorTest : public ::testing::Test {
  protected:
    // sourceName is how MirrorDirectory tells sources apart; under another name the stored state
    // is not reused.
    MirrorSummary Fetch(const char* sourceName = "ftp://h/L/") {
        host = std::make_unique<testing::ScriptedHost>();
        host->stopAtFileStep = stopAt;
        source.reads = 0;
        source.bytesSent = 0;
        return MirrorDirectory(source, sourceName, dir, *host);
    }

    TempDir temp;
    std::string dir = temp / "mirror/";
    FakeSource source;
    std::unique_ptr<testing::ScriptedHost> host;
    int stopAt = 0;
};

TEST_F(MirrorTest, EachKindOfChangeBetweenTwoFetches) {
    source.files["grows.log"].Bytes = "first line\nsecond\n";
    source.files["rotates.LOG"].Bytes = "old header\nold body\n";
    source.files["shrinks.log"].Bytes = "header\nlong body long body\n";
    source.files["same.log"].Bytes = "header\nbody\n";
    source.files["goes.log"].Bytes = "evidence\n";
    source.files["notes.txt"].Bytes = "not a log";
    const MirrorSummary first = Fetch();
    // notes.txt is not a log and Sub.log is a directory, so five of the seven listed names are
    // fetched.
    ExpectCounts(first, 5, 0, 0, 0, 0);
    EXPECT_FALSE(Exists(dir + "notes.txt"));
    EXPECT_FALSE(Exists(dir + "Sub.log"));
    EXPECT_TRUE(Exists(dir + std::string(kFetchStateName)));

    source.files["grows.log"].Bytes += "third\n";
    source.files["grows.log"].Time = "20261214130000";
    source.files["rotates.LOG"] = {"new header\nnew body, longer than before\n", "20261214130000"};
    source.files["shrinks.log"] = {"header\nshort\n", "20261214130000"};
    source.files.erase("goes.log");
    source.files["new.log"].Bytes = "fresh\n";
    const MirrorSummary second = Fetch();
    // grows.log grew. rotates.LOG got a new first line and shrinks.log got shorter, so both are
    // replaced. same.log is unchanged and new.log is new. goes.log, gone from the server, stays in
    // the folder and is counted nowhere.
    ExpectCounts(second, 1, 1, 2, 1, 0);
    EXPECT_EQ(ReadFile(dir + "grows.log"), "first line\nsecond\nthird\n");
    EXPECT_EQ(ReadFile(dir + "rotates.LOG"), "new header\nnew body, longer than before\n");
    EXPECT_EQ(ReadFile(dir + "shrinks.log"), "header\nshort\n");
    EXPECT_EQ(ReadFile(dir + "goes.log"), "evidence\n");
    // The continuation read the first line to compare and then only the new bytes.
    ExpectPrefixes(source, dir);

    const MirrorSummary third = Fetch();
    ExpectCounts(third, 0, 0, 0, 5, 0);
    // Size and time match the stored state for all five, so no file is read.
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(third.BytesRead, 0u);
}

TEST_F(MirrorTest, AContinuationReadsOnlyTheFirstLineAndTheNewBytes) {
    const std::string head = "header line\n";
    source.files["a.log"].Bytes = head + std::string(1000, 'x');
    Fetch();
    source.files["a.log"].Bytes += std::string(500, 'y');
    source.files["a.log"].Time = "later";
    const MirrorSummary grown = Fetch();
    ExpectCounts(grown, 0, 1, 0, 0, 0);
    // The 12 header bytes are read back to check the first line, then the 500 new bytes: 512 in
    // all, not the 1512 of a whole read.
    EXPECT_EQ(grown.BytesRead, head.size() + 500);
    EXPECT_EQ(ReadFile(dir + "a.log"), source.files["a.log"].Bytes);
}

TEST_F(MirrorTest, ACutTransferLeavesTheOldFileOrAPrefixAndTheNextFetchEndsIt) {
    source.files["whole.log"].Bytes = "header\n" + std::string(200, 'a');
    source.files["grown.log"].Bytes = "header\n" + std::string(50, 'b');
    Fetch();
    const std::string before = ReadFile(dir + "whole.log");
    // whole.log is rotated (read whole: the cut leaves the old file), grown.log grows (a
    // continuation: the cut leaves a longer prefix).
    source.files["whole.log"] = {"rotated\n" + std::string(300, 'c'), "t2"};
    source.files["grown.log"] = {source.files["grown.log"].Bytes + std::string(300, 'd'), "t2"};
    // Every Read call fails after 100 bytes, so both the 308-byte replacement and the 300 appended
    // bytes fail.
    source.cutAfter = 100;
    const MirrorSummary cut = Fetch();
    EXPECT_EQ(cut.Failed, 2);
    EXPECT_EQ(ReadFile(dir + "whole.log"), before);
    const std::string grown = ReadFile(dir + "grown.log");
    EXPECT_GT(grown.size(), 57u);
    EXPECT_EQ(source.files["grown.log"].Bytes.substr(0, grown.size()), grown);
    // Messages follow the listing's name order, so grown.log comes first. The source's reason is
    // passed on as given.
    ASSERT_EQ(host->messages.size(), 2u);
    EXPECT_EQ(host->messages[0].Text, "Could not fetch grown.log");
    EXPECT_EQ(host->messages[0].Caption, "Fetch");
    EXPECT_EQ(host->messages[0].Reason, "Connection reset by peer");
    // No temporary file is left beside the target.
    EXPECT_EQ(testing::ListNames(dir), ".tovra-fetch\ngrown.log\nwhole.log\n");

    source.cutAfter = 0;
    const MirrorSummary again = Fetch();
    // Without the cut, grown.log is continued from its longer prefix and whole.log is replaced.
    ExpectCounts(again, 0, 1, 1, 0, 0);
    EXPECT_EQ(ReadFile(dir + "whole.log"), source.files["whole.log"].Bytes);
    EXPECT_EQ(ReadFile(dir + "grown.log"), source.files["grown.log"].Bytes);
}

TEST_F(MirrorTest, HostileNamesAreRefusedAndNamed) {
    source.files["good.log"].Bytes = "fine\n";
    // The NUL name needs an explicit length. Each refused name counts both as failed and as
    // refused.
    source.extraNames = {"../escape.log", "/etc/abs.log", "..\\win.log", "C:drive.log",
                         std::string("nul\0.log", 8)};
    const MirrorSummary summary = Fetch();
    EXPECT_EQ(summary.New, 1);
    EXPECT_EQ(summary.Failed, 5);
    EXPECT_EQ(summary.RefusedNames, 5);
    EXPECT_FALSE(Exists(temp / "escape.log"));
    ASSERT_EQ(host->messages.size(), 5u);
    EXPECT_EQ(host->messages[0].Text, "Could not fetch ../escape.log");
    EXPECT_NE(host->messages[0].Reason.find("leave the directory"), std::string::npos);
    EXPECT_EQ(testing::ListNames(dir), ".tovra-fetch\ngood.log\n");
}

TEST_F(MirrorTest, ACopyPutThereByHandIsKeptWhenItMatches) {
    source.files["a.log"].Bytes = "header\nbody\n";
    source.files["b.log"].Bytes = "header\nbody and more\n";
    std::filesystem::create_directories(dir);
    // No state exists yet. a.log equals the server's file and is kept as unchanged; b.log is a
    // prefix of the server's file and is continued.
    testing::WriteFile(temp / "mirror/a.log", "header\nbody\n");
    testing::WriteFile(temp / "mirror/b.log", "header\nbody");
    const MirrorSummary summary = Fetch();
    ExpectCounts(summary, 0, 1, 0, 1, 0);
    EXPECT_EQ(ReadFile(dir + "b.log"), "header\nbody and more\n");
}

TEST_F(MirrorTest, TheStateOfAnotherSourceIsNotTaken) {
    source.files["a.log"].Bytes = "header\nbody\n";
    Fetch();
    // The same directory fetched from another server whose a.log has the same size and
    // time but other bytes: it is looked at, not taken as unchanged.
    source.files["a.log"].Bytes = "HEADER\nBODY\n";
    // The size and time match the stored state but the first line differs, so the file is
    // replaced.
    const MirrorSummary other = Fetch("ftp://other/L/");
    ExpectCounts(other, 0, 0, 1, 0, 0);
    EXPECT_EQ(ReadFile(dir + "a.log"), "HEADER\nBODY\n");
}

TEST_F(MirrorTest, AStopRequestEndsTheFetchLeavingPrefixes) {
    for (int i = 0; i < 5; ++i) {
        source.files["f" + std::to_string(i) + ".log"].Bytes = std::string(100, 'a' + i);
    }
    // The host asks to stop at file step 2. Every file that exists afterwards must hold the
    // server's whole bytes.
    stopAt = 2;
    const MirrorSummary summary = Fetch();
    EXPECT_TRUE(summary.Stopped);
    EXPECT_LT(summary.New, 5);
    for (const auto& [name, file] : source.files) {
        if (Exists(dir + name)) {
            EXPECT_EQ(ReadFile(dir + name), file.Bytes);
        }
    }
}

TEST(MirrorSummaryLine, CountsAndBytes) {
    MirrorSummary summary;
    summary.New = 1;
    summary.Grown = 2;
    summary.Replaced = 3;
    summary.Unchanged = 4;
    summary.Failed = 5;
    summary.BytesRead = 678;
    // RefusedNames and Stopped have no part in the line.
    EXPECT_EQ(SummaryLine(summary),
              "1 new, 2 grown, 3 replaced, 4 unchanged, 5 failed; 678 bytes read");
}

} // namespace
} // namespace tovra::remote
