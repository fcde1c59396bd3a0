// `tovra watch` as an admin runs it: the real program following a real directory that
// a writer changes underneath it, stopped by signals.
#include "history/History.h"
#include "support/Background.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tovra {
namespace {

using testing::Background;
using testing::TempDir;
using testing::TovraArgv;

// Opens the file for appending, creating it with mode 0644 if it is absent, and writes the bytes
// in a single write call. The watch therefore sees each call as one growth of the file, even when
// the bytes end in the middle of a line. A failed ASSERT returns from this helper only; the test
// is still marked failed.
void Append(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Gives the running watch 150 ms to read a partial write on its own before the next piece arrives,
// so the split-line steps really test reading in pieces.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Three identities at the start: 10.0.0.1, 10.0.0.2 and Kilo's 192.168.1.20, flagged by
// the detection block of the day before.
void WriteServer(const TempDir& dir) {
    testing::WriteFile(dir / "Server-2006-01-14.log",
                       "Log: Log file open, 01/14/06 20:11:02\r\n"
                       "#### - Player Name : Kilo\r\n"
                       "#### - Player IP   : 192.168.1.20:7777\r\n"
                       "#### - Method      : Aimbot (Auto)\r\n"
                       "#### - Misc        : Illegal Menu Mod is UTPureMenu\r\n"
                       "#### - Action      : Kicked\r\n");
    testing::WriteFile(dir / "Server-2006-01-15.log",
                       "Log: Log file open, 01/15/06 20:11:02\r\n"
                       "Log: Alpha] Client IP 10.0.0.1:7777\r\n"
                       "Log: Vexy] Client IP 10.0.0.2:7777\r\n"
                       "Log: Kilo] Client IP 192.168.1.20:7777\r\n"
                       "ScriptLog: a line of no interest\r\n"
                       "NetComeGo: Open DM-Deck16][ 01/15/06 20:13:05 192.168.1.20:7777\r\n");
}

TEST(WatchCli, TheTextFormOfAJoinByAddress) {
    // Each test gets its own temporary directory, so several watches never share files.
    TempDir dir;
    WriteServer(dir);
    Background watch(TovraArgv({"watch", "--dir", dir.Path()}));
    // Nothing is written until the watch reports "following" on stderr. Lines written earlier
    // would count among the lines present at the start, which raise no alert.
    ASSERT_TRUE(watch.WaitForErr("following"));
    Append(dir / "Server-2006-01-15.log", "Log: Kilo2] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(1));
    watch.Signal(SIGINT);
    // Wait returning true means the process ended. SIGINT is expected to end it with status 0.
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0);
    EXPECT_EQ(watch.Out(), "2006-01-15 20:13:05  JOIN  Kilo2  192.168.1.20  identity 3 by "
                           "address, flagged: Aimbot - UTPureMenu  Server-2006-01-15.log:7\n");
}

// The parameter selects the file-following mode: "inotify" adds no option, so the default is used,
// and "poll" adds --poll 0.1.
class WatchScenario : public ::testing::TestWithParam<const char*> {};

// Every alert once, none for the lines there at the start, none lost: growth in
// pieces, a new file, a detection block across two writes, rotation by rename and by
// copy-and-truncate; then SIGTERM.
TEST_P(WatchScenario, EveryAlertOnceThroughGrowthRotationAndTruncation) {
    TempDir dir;
    WriteServer(dir);
    // --json makes each alert one JSON object per line, which the final comparison matches
    // exactly.
    std::vector<std::string> args = {"watch", "--dir", dir.Path(), "--json"};
    if (std::string(GetParam()) == "poll") {
        args.insert(args.end(), {"--poll", "0.1"});
    }
    Background watch(TovraArgv(args));
    // On failure, the watch's stderr is printed to show why it did not start.
    ASSERT_TRUE(watch.WaitForErr("following")) << watch.Err();
    const std::string today = dir / "Server-2006-01-15.log";
    // WaitForOutLines takes the total number of stdout lines so far. This counter is raised by the
    // number of alerts each step should add.
    std::size_t alerts = 0;

    // Kilo's address again, in two halves: a join by address.
    Append(today, "Log: Kilo2] Client IP 192.1");
    // Splits the write inside the address ("192.1" then "68.1.20"). If the watch acted on the half
    // line, it would see the wrong address.
    Pause();
    Append(today, "68.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(alerts += 1)) << watch.Err();
    // A player nobody flagged: nothing. Then Kilo2's name from a new address: a join by
    // name.
    Append(today, "Log: Alpha] Client IP 10.0.0.1:7777\r\nLog: Kilo2] Client IP 10.7.7.7:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(alerts += 1)) << watch.Err();

    // A detection block in a new file, across two writes; then the same finding again.
    const std::string block = "#### - Player Name : Nova\r\n"
                              "#### - Player IP   : 10.0.0.2:7777\r\n"
                              "#### - Method      : Wallhack\r\n"
                              "#### - Action      : Kicked\r\n";
    // The header plus the first 40 bytes of the block go into a file that did not exist. The
    // block's first line is 27 bytes, so the cut falls 13 bytes into the "Player IP" line.
    Append(dir / "Server-2006-01-16.log",
           "Log: Log file open, 01/16/06 09:00:00\r\n" + block.substr(0, 40));
    Pause();
    Append(dir / "Server-2006-01-16.log", block.substr(40));
    // The finding carries the new file's own time, 09:00:00, not the time of the 15th's file.
    ASSERT_TRUE(watch.WaitForOutLines(alerts += 1)) << watch.Err();
    // The same block written again must add no alert. The counter is not raised here, and the
    // final output holds the Nova finding only once.
    Append(dir / "Server-2006-01-16.log", block);

    // Rotation by rename, the last line written just before it.
    Append(today, "Log: Vexy] Client IP 10.0.0.2:7777\r\n");
    ASSERT_EQ(::rename(today.c_str(), (today + ".1").c_str()), 0);
    testing::WriteFile(today, "Log: Log file open, 01/15/06 21:00:00\r\n"
                              "Log: Kilo] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(alerts += 2)) << watch.Err();

    // Rotation by copy and truncate into another log name, the file written again at
    // once: the copy's lines raised their alerts already.
    testing::WriteFile(dir / "Server-2006-01-15-2.log", testing::ReadFile(today));
    // The copy under a new log name holds lines already read, and no alert may come from it. The
    // rewrite is one byte longer than the truncated content ("Kilo3" against "Kilo"). The file's
    // size alone therefore never shrinks between two reads.
    ASSERT_EQ(::truncate(today.c_str(), 0), 0);
    Append(today, "Log: Log file open, 01/15/06 22:00:00\r\n"
                  "Log: Kilo3] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(alerts += 1)) << watch.Err();

    // Leaves time for any extra alert, such as one from the copied file, to appear before the
    // exact comparison below.
    Pause();
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0) << watch.Err();
    // Kilo's finding as it appears in flagged_by: the method joined with the menu mod.
    const std::string kilo =
        R"({"address":"192.168.1.20","name":"Kilo","type":"Aimbot - UTPureMenu"})";
    const std::string nova = R"({"address":"10.0.0.2","name":"Nova","type":"Wallhack"})";
    // Six alerts in the order the steps raised them. The finding has "matched":null because it is
    // not a join.
    EXPECT_EQ(
        watch.Out(),
        R"({"kind":"join","time":"2006-01-15T20:13:05","address":"192.168.1.20","name":"Kilo2","identity":3,"matched":"address","flagged_by":[)" +
            kilo + R"(],"file":"Server-2006-01-15.log","line":7})" + "\n" +
            R"({"kind":"join","time":"2006-01-15T20:13:05","address":"10.7.7.7","name":"Kilo2","identity":3,"matched":"name","flagged_by":[)" +
            kilo + R"(],"file":"Server-2006-01-15.log","line":9})" + "\n" +
            R"({"kind":"finding","time":"2006-01-16T09:00:00","address":"10.0.0.2","name":"Nova","identity":2,"matched":null,"flagged_by":[)" +
            nova + R"(],"file":"Server-2006-01-16.log","line":5})" + "\n" +
            R"({"kind":"join","time":"2006-01-15T20:13:05","address":"10.0.0.2","name":"Vexy","identity":2,"matched":"address","flagged_by":[)" +
            nova + R"(],"file":"Server-2006-01-15.log","line":10})" + "\n" +
            R"({"kind":"join","time":"2006-01-15T21:00:00","address":"192.168.1.20","name":"Kilo","identity":3,"matched":"address","flagged_by":[)" +
            kilo + R"(],"file":"Server-2006-01-15.log","line":2})" + "\n" +
            R"({"kind":"join","time":"2006-01-15T22:00:00","address":"192.168.1.20","name":"Kilo3","identity":3,"matched":"address","flagged_by":[)" +
            kilo + R"(],"file":"Server-2006-01-15.log","line":2})" + "\n");
}

// The same scenario runs once per mode.
INSTANTIATE_TEST_SUITE_P(InotifyAndPolling, WatchScenario, ::testing::Values("inotify", "poll"));

// The parameter is the signal sent to end the watch.
class WatchSignals : public ::testing::TestWithParam<int> {};

// Also while a slow --exec program runs: it is asked to end and the watch does not wait
// for it.
TEST_P(WatchSignals, EndTheWatchWithExitStatusZero) {
    TempDir dir;
    WriteServer(dir);
    // A marker file the --exec program creates on start. It is passed as the shell's $0, the first
    // argument after the -c script.
    const std::string started = dir / "started";
    // The program touches the marker, sleeps 30 s and only then reads its stdin, so it is still
    // busy when the signal comes.
    Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--exec", "/bin/sh", "-c",
                                "touch \"$0\"; sleep 30; cat > /dev/null", started}));
    ASSERT_TRUE(watch.WaitForErr("following"));
    // Kilo at his own address gives one alert, which starts the program.
    Append(dir / "Server-2006-01-15.log", "Log: Kilo] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(1));
    // The program is running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms, for up to 10 s, until the program has created the marker.
    while (!testing::Exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The marker must exist, so the signal below is sent while the program runs.
    ASSERT_TRUE(testing::Exists(started));
    const auto before = std::chrono::steady_clock::now();
    watch.Signal(GetParam());
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0) << watch.Err();
    // Ending within 5 s, far below the program's 30 s sleep, shows the watch did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The watch reports on stderr that the program was still running when it ended.
    EXPECT_NE(watch.Err().find("tovra: --exec: /bin/sh was still running when the watch ended"),
              std::string::npos)
        << watch.Err();
}

// The test runs once with SIGINT and once with SIGTERM.
INSTANTIATE_TEST_SUITE_P(IntAndTerm, WatchSignals, ::testing::Values(SIGINT, SIGTERM));

TEST(WatchCli, ExecRunsTheProgramForEachAlertInTurnWithoutHoldingUpTheWatch) {
    TempDir dir;
    WriteServer(dir);
    const std::string received = dir / "received.txt";
    // Each run sleeps 0.5 s and then appends its stdin to the file passed as $0. Each alert should
    // add exactly one line.
    Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--exec", "/bin/sh", "-c",
                                "sleep 0.5; cat >> \"$0\"", received}));
    ASSERT_TRUE(watch.WaitForErr("following"));
    // Two joins at Kilo's address in one write: two alerts, for Kilo and Kilo4.
    Append(dir / "Server-2006-01-15.log", "Log: Kilo] Client IP 192.168.1.20:7777\r\n"
                                          "Log: Kilo4] Client IP 192.168.1.20:7777\r\n");
    // Both alerts are printed while the program still works on the first.
    ASSERT_TRUE(watch.WaitForOutLines(2));
    // Waits at most 10 s for the program to have handled both alerts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Counts newlines in the received file, taking a file that does not exist yet as zero lines.
    auto lines = [&] {
        const std::string text = testing::Exists(received) ? testing::ReadFile(received) : "";
        return std::count(text.begin(), text.end(), '\n');
    };
    while (lines() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0);
    // The program receives JSON even though the watch itself prints text.
    const std::string json = testing::ReadFile(received);
    // In the order raised.
    EXPECT_NE(json.substr(0, json.find('\n')).find(R"("name":"Kilo",)"), std::string::npos) << json;
    // The first line must hold "name":"Kilo" followed by a comma, so that Kilo4 cannot match it.
    // Kilo4 is searched from the first newline on.
    EXPECT_NE(json.find(R"("name":"Kilo4")", json.find('\n')), std::string::npos) << json;
    // Exactly two lines, so each alert was passed once.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
}

TEST(WatchCli, FailingProgramsAreReportedAndTheWatchGoesOn) {
    struct Case {
        std::vector<std::string> program;
        std::string reported;
    };
    // The three ways a program can fail: a nonzero exit status, death by a signal (the shell kills
    // itself with 9), and a program that cannot be started, reported with the system error text.
    const std::vector<Case> cases = {
        {{"/bin/sh", "-c", "exit 3"}, "tovra: --exec: /bin/sh ended with exit status 3\n"},
        {{"/bin/sh", "-c", "kill -9 $$"}, "tovra: --exec: /bin/sh was ended by signal 9\n"},
        {{"/nonexistent/notify"},
         "tovra: --exec: /nonexistent/notify could not be run (No such file or directory)\n"},
    };
    // Each case gets its own directory and watch.
    for (const Case& c : cases) {
        TempDir dir;
        WriteServer(dir);
        std::vector<std::string> args = {"watch", "--dir", dir.Path(), "--exec"};
        args.insert(args.end(), c.program.begin(), c.program.end());
        Background watch(TovraArgv(args));
        ASSERT_TRUE(watch.WaitForErr("following"));
        Append(dir / "Server-2006-01-15.log", "Log: Kilo] Client IP 192.168.1.20:7777\r\n");
        // The failure must be reported on stderr before the second write.
        ASSERT_TRUE(watch.WaitForErr(c.reported)) << watch.Err();
        // The same line again raises a second alert. The watch went on after the failure, and each
        // line is reported, even when it repeats.
        Append(dir / "Server-2006-01-15.log", "Log: Kilo] Client IP 192.168.1.20:7777\r\n");
        ASSERT_TRUE(watch.WaitForOutLines(2));
        watch.Signal(SIGTERM);
        ASSERT_TRUE(watch.Wait());
        EXPECT_EQ(watch.ExitCode(), 0);
    }
}

// 1010 alerts while /bin/sleep 30 holds the first one: 1 is with the program, 1000 wait in the
// queue, and the remaining 9 are dropped (1 + 1000 + 9 = 1010).
TEST(WatchCli, AlertsPastTheQueueAreDroppedAndCounted) {
    TempDir dir;
    WriteServer(dir);
    Background watch(
        TovraArgv({"watch", "--dir", dir.Path(), "--json", "--exec", "/bin/sleep", "30"}));
    ASSERT_TRUE(watch.WaitForErr("following"));
    std::string lines;
    for (int i = 0; i < 1010; ++i) {
        lines += "Log: Kilo] Client IP 192.168.1.20:7777\r\n";
    }
    Append(dir / "Server-2006-01-15.log", lines);
    // All 1010 alerts are still printed. The queue limit applies only to what is passed to the
    // program.
    ASSERT_TRUE(watch.WaitForOutLines(1010));
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0);
    // One alert is with the program, 1000 wait, and the rest were dropped.
    const std::string err = watch.Err();
    EXPECT_NE(err.find("tovra: --exec: 9 alerts were dropped: 1000 were already waiting for "
                       "/bin/sleep\n"),
              std::string::npos)
        << err;
    // On SIGTERM the 1000 waiting alerts are counted as not passed.
    EXPECT_NE(err.find("tovra: --exec: 1000 alerts were not passed to /bin/sleep: the watch "
                       "ended\n"),
              std::string::npos)
        << err;
}

TEST(WatchCli, ADirectoryThatDisappearsEndsWithStatusTwoAfterItsAlerts) {
    TempDir parent;
    const std::string dir = parent / "logs";
    // A subdirectory of its own, so the test can rename it away from under the watch.
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    testing::WriteFile(dir + "/s.log", "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Aimbot.u\n");
    Background watch(TovraArgv({"watch", "--dir", dir}));
    ASSERT_TRUE(watch.WaitForErr("following"));
    Append(dir + "/s.log", "Log: Kilo] Client IP 192.168.1.20:7777\n");
    ASSERT_TRUE(watch.WaitForOutLines(1));
    // The watch must end by itself, without a signal, once its directory is gone.
    ASSERT_EQ(::rename(dir.c_str(), (parent / "gone").c_str()), 0);
    ASSERT_TRUE(watch.Wait());
    // Status 2 after the alert was printed. The expected output shows the alert came first.
    EXPECT_EQ(watch.ExitCode(), 2);
    EXPECT_EQ(watch.Out(), "-  JOIN  Kilo  192.168.1.20  identity 1 by address, flagged: "
                           "[Cheat Package]Aimbot.u  s.log:2\n");
    EXPECT_NE(watch.Err().find("tovra: the log directory '" + dir + "' is gone; the watch ends\n"),
              std::string::npos)
        << watch.Err();
}

// What the history at path holds; fails the test when it cannot be read.
EvidenceIndex LoadHistory(const std::string& path) {
    std::string error;
    EvidenceIndex index;
    // The history is opened read-only. EXPECT rather than ASSERT lets the function still return an
    // empty index when the history cannot be read.
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    // The null check comes first, so Load is never called on a history that failed to open.
    EXPECT_TRUE(history != nullptr && history->Load(index, &error)) << error;
    return index;
}

// Waits (at most 10 s) until the history holds the sighting.
bool WaitForSighting(const std::string& path, std::string_view address, std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Nothing is loaded while the file does not exist yet, since each failed load would count
        // as a test failure. Retries come every 50 ms.
        if (testing::Exists(path) && LoadHistory(path).Sighting(address, name).has_value()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every new line's evidence goes into the history while the watch runs, so a watch
// that is killed leaves it sound; a watch started again takes in only what is new.
TEST(WatchCli, TheHistoryKeepsEveryLineOnceAcrossAKilledWatch) {
    // The history lives in a directory of its own, apart from the watched logs.
    TempDir dir, data;
    WriteServer(dir);
    const std::string history = data / "history.sqlite3";
    const std::string today = dir / "Server-2006-01-15.log";
    {
        Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--history", history}));
        ASSERT_TRUE(watch.WaitForErr("following")) << watch.Err();
        Append(today, "Log: Kilo2] Client IP 192.168.1.20:7777\r\n");
        ASSERT_TRUE(watch.WaitForOutLines(1));
        // The history must hold the new sighting before the kill, because SIGKILL leaves the watch
        // no chance to write afterwards.
        ASSERT_TRUE(WaitForSighting(history, "192.168.1.20", "Kilo2"));
        watch.Signal(SIGKILL);
        ASSERT_TRUE(watch.Wait());
    }
    const EvidenceIndex killed = LoadHistory(history);
    std::optional<SightingSpan> kilo2 = killed.Sighting("192.168.1.20", "Kilo2");
    ASSERT_TRUE(kilo2);
    EXPECT_EQ(ShownEvidence(kilo2->First), "Server-2006-01-15.log:7, 2006-01-15 20:13:05");
    EXPECT_EQ(kilo2->Count, 1u);
    // The lines there at the start are in it too, the finding with its evidence.
    const std::optional<FindingEvidence> aimbot =
        killed.Finding("192.168.1.20", "Aimbot - UTPureMenu");
    ASSERT_TRUE(aimbot);
    ASSERT_TRUE(aimbot->First.has_value());
    EXPECT_EQ(ShownEvidence(*aimbot->First), "Server-2006-01-14.log:6, 2006-01-14 20:11:02");

    // Started again: the lines the history holds are not counted again, and what is
    // read before SIGTERM is written before the watch ends.
    Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--history", history}));
    ASSERT_TRUE(watch.WaitForErr("following")) << watch.Err();
    Append(today, "Log: Kilo2] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(1));
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0) << watch.Err();
    const EvidenceIndex after = LoadHistory(history);
    kilo2 = after.Sighting("192.168.1.20", "Kilo2");
    ASSERT_TRUE(kilo2);
    EXPECT_EQ(kilo2->Count, 2u);
    EXPECT_EQ(ShownEvidence(kilo2->Last), "Server-2006-01-15.log:8, 2006-01-15 20:13:05");
    ASSERT_TRUE(after.Sighting("10.0.0.1", "Alpha"));
    // Alpha's join from the starting lines stays at a count of 1 after two watches.
    EXPECT_EQ(after.Sighting("10.0.0.1", "Alpha")->Count, 1u);
}

// The identities include what the history holds: a cheater whose log is gone is still
// known by address and by name.
TEST(WatchCli, FindingsOfTheHistoryFlagTheirIdentities) {
    TempDir old, dir, data;
    const std::string history = data / "history.sqlite3";
    // An older directory, never watched, with Zed's finding and his join.
    testing::WriteFile(old / "Server-2005-12-01.log",
                       "[Cheat Package] Zed, 10.9.9.9:7777, Pack: Aimbot.u\n"
                       "Log: Zed] Client IP 10.9.9.9:7777\n");
    // who is run with the same history. The watch below finds Zed flagged although his log is not
    // in the watched directory.
    const testing::ProcessResult who =
        testing::RunTovra({"who", "--dir", old.Path(), "--history", history, "Zed"});
    ASSERT_EQ(who.exitCode, 0) << who.err;
    // The watched file holds only a header, so the alerts' time is 20:11:02 and the appended lines
    // are 2 and 3.
    testing::WriteFile(dir / "Server-2006-01-15.log", "Log: Log file open, 01/15/06 20:11:02\n");

    Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--history", history}));
    ASSERT_TRUE(watch.WaitForErr("following")) << watch.Err();
    // Zed at his old address joins by address. Zed at a new address joins by name. Both belong to
    // identity 1.
    Append(dir / "Server-2006-01-15.log",
           "Log: Zed] Client IP 10.9.9.9:7777\nLog: Zed] Client IP 10.5.5.5:7777\n");
    ASSERT_TRUE(watch.WaitForOutLines(2)) << watch.Err();
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    EXPECT_EQ(watch.ExitCode(), 0) << watch.Err();
    EXPECT_EQ(watch.Out(),
              "2006-01-15 20:11:02  JOIN  Zed  10.9.9.9  identity 1 by address, flagged: "
              "[Cheat Package]Aimbot.u  Server-2006-01-15.log:2\n"
              "2006-01-15 20:11:02  JOIN  Zed  10.5.5.5  identity 1 by name, flagged: "
              "[Cheat Package]Aimbot.u  Server-2006-01-15.log:3\n");
}

// A history that cannot be used is reported; the watch raises its alerts all the same
// and ends with status 1.
TEST(WatchCli, AHistoryThatCannotBeOpenedIsReportedAndTheWatchGoesOn) {
    TempDir dir, data;
    WriteServer(dir);
    const std::string history = data / "history.sqlite3";
    // 4096 bytes of 'x', which the history cannot open.
    testing::WriteFile(history, std::string(4096, 'x'));
    Background watch(TovraArgv({"watch", "--dir", dir.Path(), "--history", history}));
    ASSERT_TRUE(watch.WaitForErr("following")) << watch.Err();
    Append(dir / "Server-2006-01-15.log", "Log: Kilo2] Client IP 192.168.1.20:7777\r\n");
    ASSERT_TRUE(watch.WaitForOutLines(1));
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait());
    // Status 1 reports the history failure, although both the alert and the SIGTERM ending
    // succeeded.
    EXPECT_EQ(watch.ExitCode(), 1);
    EXPECT_NE(watch.Err().find("History: Could not open the history " + history + ": "),
              std::string::npos)
        << watch.Err();
    // The unusable file is left exactly as it was.
    EXPECT_EQ(testing::ReadFile(history), std::string(4096, 'x'));
}

TEST(WatchCli, UsageErrors) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Every case must end with status 2, an error message at the start of stderr, and nothing on
    // stdout. The two --poll cases show that 0 and a negative value fall outside the range 0.01 to
    // 86400.
    const std::vector<Case> cases = {
        {{"watch"}, "tovra: watch needs --dir DIR\n"},
        {{"watch", "--dir", dir.Path(), "--exec"}, "tovra: --exec needs a PROGRAM\n"},
        {{"watch", "--dir", dir.Path(), "--poll", "0"},
         "tovra: --poll needs a number of seconds from 0.01 to 86400\n"},
        {{"watch", "--dir", dir.Path(), "--poll", "-1"},
         "tovra: --poll needs a number of seconds from 0.01 to 86400\n"},
        {{"watch", "--dir", dir.Path(), "--dir", dir.Path()},
         "tovra: --dir given more than once\n"},
        {{"watch", "--dir", dir.Path(), "--history", dir / "h", "--no-history"},
         "tovra: --history and --no-history exclude each other\n"},
        {{"watch", "--dir", dir.Path(), "--history="},
         "tovra: --history needs a non-empty value\n"},
        {{"watch", "--dir", dir.Path(), "--output", "x"},
         "tovra: unknown option '--output' for watch\n"},
        {{"watch", "--dir", dir / "missing"},
         "tovra: the log directory '" + (dir / "missing") +
             "' does not exist or is not a directory (No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        const testing::ProcessResult result = testing::RunTovra(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        // Only the start of stderr is compared, so text that follows the message does not matter.
        EXPECT_TRUE(result.err.starts_with(c.error)) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace tovra
