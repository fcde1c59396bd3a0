// The follower against a real writer: files that grow in pieces, rotate by rename and
// by copy-and-truncate, are replaced, renamed, deleted and created, with inotify and
// with polling. Every line must arrive exactly once, with its file, number and offset.
#include "watch/LogFollower.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

struct Seen {
    std::string name;
    std::uint64_t number;
    std::string text;
    std::uint64_t offset;
    bool initial;
};

class RecordingSink : public FollowSink {
  public:
    void OnLine(const FollowedLine& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({std::string(line.Name), line.Number, std::string(line.Text), line.Offset,
                          line.Initial});
    }
    std::vector<Seen> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // "name:number:text" of the lines read while following, in the order seen.
    std::vector<std::string> New() {
        std::vector<std::string> texts;
        for (const Seen& seen : Lines()) {
            if (!seen.initial) {
                texts.push_back(seen.name + ":" + std::to_string(seen.number) + ":" + seen.text);
            }
        }
        return texts;
    }
    // Waits (at most 10 s: a generous bound, not a measurement) for count new lines.
    bool WaitForNew(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (New().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<Seen> lines_;
};

void Append(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The follower running on a thread of its own, stopped at the end of the test.
class Following {
  public:
    Following(const std::string& directory, ScriptedHost& host, RecordingSink& sink,
              double pollSeconds, std::vector<std::string> initialFiles = {},
              std::size_t lineLimit = LineReader::kDefaultLineLimit, std::size_t heldFiles = 256)
        : follower_(directory, host, Options(pollSeconds, lineLimit, heldFiles)) {
        EXPECT_TRUE(follower_.Open());
        EXPECT_EQ(follower_.Notifies(), pollSeconds == 0);
        std::vector<std::string> paths;
        for (const std::string& name : initialFiles) {
            paths.push_back(directory + name);
        }
        EXPECT_TRUE(follower_.ReadExisting(paths, "Could not open: ", sink));
        thread_ = std::thread([this, &sink] { end_ = follower_.Follow(sink); });
    }
    ~Following() { Stop(); }
    LogFollower::End Stop() {
        if (thread_.joinable()) {
            follower_.Stop();
            thread_.join();
        }
        return end_;
    }
    // Waits for the follower to end by itself.
    LogFollower::End Join() {
        thread_.join();
        return end_;
    }
    LogFollower& Follower() { return follower_; }

  private:
    static LogFollower::Options Options(double pollSeconds, std::size_t lineLimit,
                                        std::size_t heldFiles) {
        LogFollower::Options options;
        options.HeldFiles = heldFiles;
        options.PollSeconds = pollSeconds;
        options.LineLimit = lineLimit;
        options.BlockSize = 7; // lines cross the read blocks
        return options;
    }
    LogFollower follower_;
    std::thread thread_;
    LogFollower::End end_ = LogFollower::End::Stopped;
};

class FollowerTest : public ::testing::TestWithParam<double> {};

TEST_P(FollowerTest, EveryLineOnceThroughGrowthRotationTruncationAndRenames) {
    TempDir dir;
    testing::WriteFile(dir / "a.log", "a1\na2\na3-half");
    testing::WriteFile(dir / "skip.txt", "not a log\n");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {"a.log"});
    std::size_t expected = 0;

    // The lines there at the start, marked so; the unfinished one waits.
    const std::vector<Seen> initial = sink.Lines();
    ASSERT_EQ(initial.size(), 2u);
    EXPECT_EQ(initial[1].text, "a2\n");
    EXPECT_EQ(initial[1].offset, 3u);
    EXPECT_TRUE(initial[1].initial);

    // A line finished by a later write, then one written in two halves.
    Append(dir / "a.log", "-rest\r\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 1));
    Append(dir / "a.log", "a4 fir");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Append(dir / "a.log", std::string_view("st\0half\n", 8));
    ASSERT_TRUE(sink.WaitForNew(expected += 1));

    // A new file, and a file that is not a log.
    testing::WriteFile(dir / "b.log", "b1\nb2\n");
    Append(dir / "skip.txt", "still not\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 2));

    // Rotation by rename: the last line written to the old file is still read.
    Append(dir / "a.log", "a5 before rotation\n");
    ASSERT_EQ(::rename((dir / "a.log").c_str(), (dir / "a.log.1").c_str()), 0);
    testing::WriteFile(dir / "a.log", "new a1\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 2));

    // Rotation by copy and truncate, the file written again at once.
    testing::WriteFile(dir / "b.log.1", testing::ReadFile(dir / "b.log"));
    ASSERT_EQ(::truncate((dir / "b.log").c_str(), 0), 0);
    Append(dir / "b.log", "b after truncation\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 1));

    // Renamed to another log name: it goes on where it was.
    ASSERT_EQ(::rename((dir / "b.log").c_str(), (dir / "c.log").c_str()), 0);
    Append(dir / "c.log", "c after rename\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 1));

    // Deleted, then a new file under the same name.
    ASSERT_EQ(::unlink((dir / "c.log").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testing::WriteFile(dir / "c.log", "fresh c1\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 1));

    // Rewritten in place with another first line, longer than before.
    testing::WriteFile(dir / "a.log", "NEW A1\nnew a2\n");
    ASSERT_TRUE(sink.WaitForNew(expected += 2));

    // A little time for anything read twice to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(following.Stop(), LogFollower::End::Stopped);
    const std::vector<std::string> want = {
        "a.log:3:a3-half-rest\r\n",
        "a.log:4:a4 firsthalf\n",
        "b.log:1:b1\n",
        "b.log:2:b2\n",
        "a.log:5:a5 before rotation\n",
        "a.log:1:new a1\n",
        "b.log:1:b after truncation\n",
        "c.log:2:c after rename\n",
        "c.log:1:fresh c1\n",
        "a.log:1:NEW A1\n",
        "a.log:2:new a2\n",
    };
    std::vector<std::string> got = sink.New();
    // Two files written at once may be read in either order; each file's own order holds.
    std::vector<std::string> sortedGot = got, sortedWant = want;
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedGot, sortedWant);
    std::map<std::string, std::vector<std::string>> byFile;
    for (const std::string& line : got) {
        byFile[line.substr(0, 5)].push_back(line);
    }
    EXPECT_EQ(byFile["a.log"],
              (std::vector<std::string>{want[0], want[1], want[4], want[5], want[9], want[10]}));
    EXPECT_TRUE(host.messages.empty());
}

// Copy-and-truncate rotation into another log name: the copy holds lines read already
// and goes on where the original was read to, also when it is written in pieces and
// the original is truncated before or after it is seen. A log that only begins alike
// is its own.
TEST_P(FollowerTest, ACopyIntoAnotherLogNameGoesOnWhereTheOriginalWasRead) {
    TempDir dir;
    testing::WriteFile(dir / "s.log", "open 1\nl2\nl3\n");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {"s.log"});
    Append(dir / "s.log", "l4\n");
    ASSERT_TRUE(sink.WaitForNew(1));

    // The copy in three writes, the original truncated and written again in between.
    const std::string copied = testing::ReadFile(dir / "s.log") + "l5 only in the copy\n";
    testing::WriteFile(dir / "s-1.log", copied.substr(0, 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Append(dir / "s-1.log", copied.substr(4, 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(::truncate((dir / "s.log").c_str(), 0), 0);
    Append(dir / "s.log", "open 2\nm2\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Append(dir / "s-1.log", copied.substr(12));
    ASSERT_TRUE(sink.WaitForNew(4));

    // A second copy of the copy, complete at once, while the copy is still there.
    testing::WriteFile(dir / "s-2.log", testing::ReadFile(dir / "s-1.log"));
    Append(dir / "s-2.log", "l6 only in the second copy\n");
    ASSERT_TRUE(sink.WaitForNew(5));

    // The same first line, other lines: read from its start.
    testing::WriteFile(dir / "t.log", "open 1\nother\n");
    ASSERT_TRUE(sink.WaitForNew(7));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> got = sink.New();
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "s.log:4:l4\n",
                       "s-1.log:5:l5 only in the copy\n",
                       "s-2.log:6:l6 only in the second copy\n",
                       "s.log:1:open 2\n",
                       "s.log:2:m2\n",
                       "t.log:1:open 1\n",
                       "t.log:2:other\n",
                   }));
    EXPECT_TRUE(host.messages.empty());
}

// The same rotation done the moment a line is handed on, while the follower is still
// reading the original, and a new log written again in place while its first lines are
// read: what it read is known by the bytes it read, not by what the file holds by then.
TEST_P(FollowerTest, ACopyMadeWhileTheOriginalIsReadGoesOnWhereItWasRead) {
    TempDir dir;
    testing::WriteFile(dir / "s.log", "open 1\nl2\nl3\n");
    class RotatingSink : public RecordingSink {
      public:
        explicit RotatingSink(std::string directory) : directory_(std::move(directory)) {}
        void OnLine(const FollowedLine& line) override {
            RecordingSink::OnLine(line);
            if (!line.Initial && line.Text == "l4\n") {
                const std::string original = directory_ + "s.log";
                testing::WriteFile(directory_ + "s-1.log", testing::ReadFile(original));
                ASSERT_EQ(::truncate(original.c_str(), 0), 0);
                Append(original, "open 2\n");
            }
            if (!line.Initial && line.Text == "open A\n") {
                const std::string path = directory_ + "t.log";
                ASSERT_EQ(::truncate(path.c_str(), 0), 0);
                Append(path, "open B\n"); // as long as what was read
            }
        }

      private:
        std::string directory_;
    };
    ScriptedHost host;
    RotatingSink sink(dir.Path());
    Following following(dir.Path(), host, sink, GetParam(), {"s.log"});
    Append(dir / "s.log", "l4\n");
    ASSERT_TRUE(sink.WaitForNew(2));
    Append(dir / "s.log", "m2\n");
    Append(dir / "s-1.log", "l5 only in the copy\n");
    ASSERT_TRUE(sink.WaitForNew(4));
    testing::WriteFile(dir / "t.log", "open A\nx1\n");
    ASSERT_TRUE(sink.WaitForNew(6));
    Append(dir / "t.log", "x2\n");
    ASSERT_TRUE(sink.WaitForNew(7));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> got = sink.New();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "s-1.log:5:l5 only in the copy\n",
                       "s.log:1:open 2\n",
                       "s.log:2:m2\n",
                       "s.log:4:l4\n",
                       "t.log:1:open A\n",
                       "t.log:1:open B\n",
                       "t.log:2:x2\n",
                   }));
    EXPECT_TRUE(host.messages.empty());
}

TEST_P(FollowerTest, OffsetsAndNumbersOfLinesReadLater) {
    TempDir dir;
    testing::WriteFile(dir / "s.log", "one\r\ntwo\r\n");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {"s.log"});
    Append(dir / "s.log", "three\r\nfour\r\n");
    ASSERT_TRUE(sink.WaitForNew(2));
    const std::vector<Seen> lines = sink.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].number, 3u);
    EXPECT_EQ(lines[2].offset, 10u);
    EXPECT_EQ(lines[3].number, 4u);
    EXPECT_EQ(lines[3].offset, 17u);
}

// With no file kept open, each look opens the file by its name again.
TEST_P(FollowerTest, FilesFollowedByNameWhenNoneIsKeptOpen) {
    TempDir dir;
    testing::WriteFile(dir / "s.log", "one\n");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {"s.log"},
                        LineReader::kDefaultLineLimit, 0);
    Append(dir / "s.log", "tw");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Append(dir / "s.log", "o\n");
    testing::WriteFile(dir / "t.log", "t1\n");
    ASSERT_TRUE(sink.WaitForNew(2));
    ASSERT_EQ(::truncate((dir / "s.log").c_str(), 0), 0);
    Append(dir / "s.log", "again\n");
    ASSERT_TRUE(sink.WaitForNew(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::string> got = sink.New();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"s.log:1:again\n", "s.log:2:two\n", "t.log:1:t1\n"}));
}

TEST_P(FollowerTest, FilesPresentButNotReadAreFollowedFromTheirEnds) {
    TempDir dir;
    testing::WriteFile(dir / "old.log", "old1\nold2\npart");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {});
    EXPECT_TRUE(sink.Lines().empty());
    Append(dir / "old.log", "ial\nold4\n");
    ASSERT_TRUE(sink.WaitForNew(2));
    EXPECT_EQ(sink.New(), (std::vector<std::string>{"old.log:3:partial\n", "old.log:4:old4\n"}));
}

TEST_P(FollowerTest, PlayerListsArePassedOverAndLongLinesReported) {
    TempDir dir;
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir.Path(), host, sink, GetParam(), {}, 1000);
    testing::WriteFile(dir / "list.log",
                       "**********Cheaters**********\r\n\r\nClient IP 1.2.3.4\r\n");
    testing::WriteFile(dir / "s.log", std::string(100, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Append(dir / "s.log", std::string(5000, 'y') + "\nafter\n");
    ASSERT_TRUE(sink.WaitForNew(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.New(), (std::vector<std::string>{"s.log:2:after\n"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "Line 1 is longer than 1000 bytes and was skipped. FileName: " + (dir / "s.log"));
    // Nothing of the long line is held.
    EXPECT_EQ(following.Follower().WaitingBytes(), 0u);
}

TEST_P(FollowerTest, ADirectoryThatGoesAwayEndsTheFollowingAfterItsLastLines) {
    TempDir parent;
    const std::string dir = parent / "logs/";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    testing::WriteFile(dir + "s.log", "one\n");
    ScriptedHost host;
    RecordingSink sink;
    Following following(dir, host, sink, GetParam(), {"s.log"});
    Append(dir + "s.log", "two\n");
    ASSERT_TRUE(sink.WaitForNew(1));
    ASSERT_EQ(::rename((parent / "logs").c_str(), (parent / "moved").c_str()), 0);
    EXPECT_EQ(following.Join(), LogFollower::End::DirectoryGone);
    EXPECT_EQ(sink.New(), (std::vector<std::string>{"s.log:2:two\n"}));
}

INSTANTIATE_TEST_SUITE_P(InotifyAndPolling, FollowerTest, ::testing::Values(0.0, 0.05),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 0 ? std::string("Inotify")
                                                    : std::string("Polling");
                         });

TEST(FollowerStop, StopBeforeFollowAndFromAnotherThreadEndsAtOnce) {
    TempDir dir;
    ScriptedHost host;
    RecordingSink sink;
    LogFollower follower(dir.Path(), host);
    ASSERT_TRUE(follower.Open());
    follower.Stop();
    EXPECT_FALSE(follower.ReadExisting({}, "", sink));
    EXPECT_EQ(follower.Follow(sink), LogFollower::End::Stopped);
}

TEST(FollowerOpen, AMissingDirectoryIsReported) {
    TempDir dir;
    ScriptedHost host;
    LogFollower follower(dir / "missing/", host);
    EXPECT_FALSE(follower.Open());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "Could not read the log directory. Directory: " + (dir / "missing/"));
    EXPECT_EQ(host.messages[0].Reason, "No such file or directory");
}

} // namespace
} // namespace tovra
