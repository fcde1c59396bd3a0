// The command line run as an ordinary user ("nobody") over files that belong to
// another account, as the game server's logs do: what that user may read is read,
// and no failure replaces an output file.
#include "support/Process.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::CanRunAsNobody;
using testing::NobodyGid;
using testing::NobodyUid;
using testing::ReadFile;
using testing::RunTovra;
using testing::RunTovraAsNobody;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kList = "**********Cheaters**********\r\n"
                                   "10.0.0.5        Name: Eve                     CheatType: "
                                   "Aimbot\r\n"
                                   "\r\n"
                                   "**********Players**********:\r\n"
                                   "10.0.0.5 Eve \r\n";
constexpr std::string_view kFound = "Information: 1 Player IP's were found.\n";
constexpr std::string_view kOldOutput = "the admin's list\r\n";

// root/        0755, root's
//   logs/      0755, root's: a.log, b.log (0644, root's)
//   lists/     0755, root's: list.log (0444, root's)
//   out/       0755, nobody's: old.log (nobody's, kOldOutput)
struct Tree {
    // Members are initialised in declaration order, so dir must stay first: logs, lists and out
    // are built from its path.
    TempDir dir;
    std::string logs = dir / "logs";
    std::string lists = dir / "lists";
    std::string out = dir / "out";

    Tree() {
        // Widens the temporary root to 0755 so that nobody, which owns none of it, can still enter
        // it and reach the folders inside.
        chmod(dir.Path().c_str(), 0755);
        for (const std::string& folder : {logs, lists, out}) {
            mkdir(folder.c_str(), 0755);
        }
        File(logs + "/a.log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n", 0644);
        File(logs + "/b.log", "[ZK] Bob] Client IP 10.0.0.2:7777\r\n", 0644);
        File(lists + "/list.log", kList, 0444);
        File(out + "/old.log", kOldOutput, 0644);
        // Only out and old.log go to nobody, so the run may replace old.log there; everything else
        // keeps the creating account's ownership, which nobody can read but not change.
        GiveToNobody(out);
        GiveToNobody(out + "/old.log");
    }
    // Writes first and sets the mode afterwards, so a 0444 file such as list.log still gets its
    // bytes.
    static void File(const std::string& path, std::string_view bytes, mode_t mode) {
        WriteFile(path, bytes);
        chmod(path.c_str(), mode);
    }
    // chown to another user needs the privilege that CanRunAsNobody checks, which is why the test
    // skips without it.
    static void GiveToNobody(const std::string& path) {
        ASSERT_EQ(
            chown(path.c_str(), static_cast<uid_t>(NobodyUid()), static_cast<gid_t>(NobodyGid())),
            0);
    }
};

// One row of the table: setup changes a fresh Tree, args builds the command line from its paths,
// and exitCode, err and output are what must follow.
struct Case {
    std::string name;
    std::function<void(Tree&)> setup;
    std::function<std::vector<std::string>(Tree&)> args;
    int exitCode;
    std::function<std::string(Tree&)> err; // the whole of stderr
    // old.log as it must be afterwards; empty: the list of both logs, as root gets it.
    std::string_view output;
};

std::string Parse(const std::string& players) {
    return "**********Cheaters**********\r\n"
           "10.0.0.5        Name: Eve                     CheatType: Aimbot\r\n"
           "\r\n**********Players**********:\r\n" +
           players;
}

TEST(Permissions, AnOrdinaryUserReadsWhatItMayAndNeverLosesAnOutput) {
    // Skips rather than fails when the run cannot create another user's files or switch to nobody.
    if (!CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to create files of another user and to become nobody";
    }
    const std::string both = Parse("10.0.0.1 Ann \r\n10.0.0.2 Bob \r\n10.0.0.5 Eve \r\n");
    const std::vector<Case> cases = {
        {"logs and list of another user, read-only to this one", [](Tree&) {},
         [](Tree& t) {
             // Root's 0644 logs and 0444 list are readable to nobody, so all three players reach
             // old.log and the run ends with 0.
             return std::vector<std::string>{
                 "parse",    "--dir",           t.logs, "--import", t.lists + "/list.log",
                 "--output", t.out + "/old.log"};
         },
         0, [](Tree&) { return std::string(kFound); }, both},
        {"an import that is its own write-protected output",
         [](Tree& t) {
             // old.log becomes a 0444 copy of kList owned by nobody; the expected output is kList
             // again, so writing the import back onto itself must succeed despite the mode.
             Tree::File(t.out + "/old.log", kList, 0444);
             Tree::GiveToNobody(t.out + "/old.log");
         },
         [](Tree& t) {
             return std::vector<std::string>{"save-imported", "--import", t.out + "/old.log",
                                             "--output", t.out + "/old.log"};
         },
         0, [](Tree&) { return std::string(kFound); }, kList},
        {"a log directory this user may not list", [](Tree& t) { chmod(t.logs.c_str(), 0700); },
         [](Tree& t) {
             // With logs at 0700 and owned by root, nobody cannot list it: the run stops with 2
             // and old.log keeps kOldOutput.
             return std::vector<std::string>{"parse", "--dir", t.logs, "--output",
                                             t.out + "/old.log"};
         },
         2,
         [](Tree& t) {
             return "tovra: the log directory '" + t.logs +
                    "' cannot be read (Permission denied)\n";
         },
         kOldOutput},
        {"a log this user may not read", [](Tree& t) { chmod((t.logs + "/a.log").c_str(), 0600); },
         [](Tree& t) {
             // Only a.log is hidden, so the run still ends with 0, reports a.log, and writes Bob
             // alone with an empty Cheaters section, as no list is imported.
             return std::vector<std::string>{"parse", "--dir", t.logs, "--output",
                                             t.out + "/old.log"};
         },
         0,
         [](Tree& t) {
             return "File Error: Could not open a ZAKM log file. FileName: " + t.logs +
                    "/a.log (Permission denied)\n";
         },
         "**********Cheaters**********\r\n\r\n**********Players**********:\r\n"
         "10.0.0.2 Bob \r\n"},
        {"no log this user may read: the output is kept",
         [](Tree& t) {
             chmod((t.logs + "/a.log").c_str(), 0600);
             chmod((t.logs + "/b.log").c_str(), 0600);
         },
         [](Tree& t) {
             // With both logs unreadable the command ends with 1; the output it names is the given
             // path with .pkg appended, and old.log is left as it was.
             return std::vector<std::string>{"unknown-packages", "--dir", t.logs, "--output",
                                             t.out + "/old.log"};
         },
         1,
         [](Tree& t) {
             return "File Error: Could not open a ZAKM log file. FileName: " + t.logs +
                    "/a.log (Permission denied)\n"
                    "File Error: Could not open a ZAKM log file. FileName: " +
                    t.logs +
                    "/b.log (Permission denied)\n"
                    "tovra: none of the 2 log files could be read; " +
                    t.out + "/old.log.pkg was not written\n";
         },
         kOldOutput},
        {"an import this user may not read",
         [](Tree& t) { chmod((t.lists + "/list.log").c_str(), 0600); },
         [](Tree& t) {
             // An unreadable import ends the command with 2 before any output is written.
             return std::vector<std::string>{"save-imported", "--import", t.lists + "/list.log",
                                             "--output", t.out + "/old.log"};
         },
         2,
         [](Tree& t) {
             return "tovra: the player list '" + t.lists +
                    "/list.log' cannot be read (Permission denied)\n";
         },
         kOldOutput},
        {"an import that is a server log", [](Tree&) {},
         [](Tree& t) {
             // a.log holds neither list header, so it is refused as an import and the run ends
             // with 1.
             return std::vector<std::string>{"save-imported", "--import", t.logs + "/a.log",
                                             "--output", t.out + "/old.log"};
         },
         1,
         [](Tree& t) {
             return "Error: This file is not a player list: it holds neither "
                    "\"**********Cheaters**********\" nor \"**********Players**********:\". "
                    "FileName: " +
                    t.logs + "/a.log\n";
         },
         kOldOutput},
        {"an output folder this user may not write",
         [](Tree& t) { EXPECT_EQ(chown(t.out.c_str(), 0, 0), 0); },
         [](Tree& t) {
             // out goes back to root, so nobody can no longer create a file beside old.log; the
             // run fails with 1 and a general file error.
             return std::vector<std::string>{"parse", "--dir", t.logs, "--output",
                                             t.out + "/old.log"};
         },
         1,
         [](Tree&) {
             return std::string("File Error: Can't perform one of the following file "
                                "operations: Open, Seek, Read, Close. (Permission denied)\n");
         },
         kOldOutput},
    };
    // Every case builds its own Tree, so a change made by one setup never reaches the next;
    // SCOPED_TRACE adds the case name to any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.setup(tree);
        const auto result = RunTovraAsNobody(c.args(tree));
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err(tree));
        // An empty expected output stands for both, the list root would get from the two logs and
        // the import.
        EXPECT_EQ(ReadFile(tree.out + "/old.log"), c.output.empty() ? both : std::string(c.output));
        // ListNames gives one name per line, so a lone "old.log\n" shows that no other file,
        // temporary or not, stayed in out.
        EXPECT_EQ(testing::ListNames(tree.out), "old.log\n") << "a temporary file was left";
    }
}

TEST(Permissions, AnImportThatFailsWhenItIsReadEndsTheCommandBeforeAnythingIsWritten) {
    TempDir dir;
    WriteFile(dir / "list.log", std::string(kList));
    WriteFile(dir / "out.log", std::string(kOldOutput));
    // A writer holds the list exclusively: it can be opened, but not imported.
    const int writer = ::open((dir / "list.log").c_str(), O_RDWR | O_CLOEXEC);
    // The exclusive lock is held while the command runs and released only afterwards; this test
    // runs as the current user and needs no skip.
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    const auto result =
        RunTovra({"save-imported", "--import", dir / "list.log", "--output", dir / "out.log"});
    ::close(writer);
    // The expected message ends with the text for EAGAIN rather than a permission error, so the
    // import is refused because of the lock, not because the file cannot be opened.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "File Error: Can't perform one of the following file operations: Open, "
                          "Seek, Read, Close. (Resource temporarily unavailable)\n");
    EXPECT_EQ(result.out, "");
    // out.log still holds kOldOutput, so nothing was written before the failed read ended the run.
    EXPECT_EQ(ReadFile(dir / "out.log"), kOldOutput);
}

TEST(Permissions, TheProgramsOwnListInTheLogDirectoryIsPassedOver) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    WriteFile(logs + "/a.log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n");
    WriteFile(logs + "/players.log", std::string(kList));
    // The output is given as dir/out, yet the file checked is out.log, so the program adds .log to
    // a name without one.
    const auto result = RunTovra({"parse", "--dir", logs, "--output", dir / "out"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Only Ann appears and the Cheaters section is empty: Eve from players.log never reaches the
    // output.
    EXPECT_EQ(ReadFile(dir / "out.log"), "**********Cheaters**********\r\n\r\n"
                                         "**********Players**********:\r\n10.0.0.1 Ann \r\n");
    // The summary counts players.log among the files read but marks it as a passed-over list.
    EXPECT_EQ(result.out, "parse: 2 log files read (1 of them a player list, passed over), 1 "
                          "players, 0 cheaters; written to " +
                              dir / "out.log\n");
}

TEST(Permissions, ALogThatCannotBeReadToItsEndIsReportedAndNotCounted) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    WriteFile(logs + "/a.log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n");
    // Reading a process's memory from address 0 fails with an I/O error.
    ASSERT_EQ(symlink("/proc/self/mem", (logs + "/b.log").c_str()), 0);
    // The symlink can be opened, so this exercises a read that fails after a successful open.
    const auto result = RunTovra({"parse", "--dir", logs, "--output", dir / "out"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The failed read is still reported with the "Could not open" wording and the text for EIO.
    EXPECT_EQ(result.err, "File Error: Could not open a ZAKM log file. FileName: " + logs +
                              "/b.log (Input/output error)\n");
    // rfind(..., 0) == 0 checks only the start of stdout, so the rest of the summary line may
    // differ; the exit code is 0 because a.log was read.
    EXPECT_EQ(result.out.rfind("parse: 1 of 2 log files read, 1 players", 0), 0u) << result.out;
}

} // namespace
} // namespace tovra
