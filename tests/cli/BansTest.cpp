// `tovra bans` over the identities fixture: the server's ini edited in place with its
// backup, the entries to paste, the refusals and the usage errors.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovra {
namespace {

using testing::CanRunAsNobody;
using testing::Exists;
using testing::ListNames;
using testing::NobodyGid;
using testing::NobodyUid;
using testing::ReadFile;
using testing::RunTovra;
using testing::RunTovraAsNobody;
using testing::TempDir;
using testing::WriteFile;

// Paths are built by appending a file name to this value, so it has to end with a slash.
const std::string kFixtures = std::string(TOVRA_FIXTURES_DIR) + "/identities/";
const std::string kImported = "Information: 3 Player IP's were found.\n";
const std::string kReminder = "the server must be stopped while its ini is edited\n";
// A server's ini as the game writes it, with an admin's ACCEPT for one of the flagged
// identity's addresses.
const std::string kIni = "[URL]\r\nPort=7777\r\n\r\n[Engine.GameInfo]\r\nbLowGore=False\r\n"
                         "IPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,192.168.*\r\n"
                         "IPPolicies[2]=ACCEPT,172.16.0.5\r\n\r\n[Engine.Player]\r\nx=1\r\n";

// Builds every run's arguments: the fixture player list as an import, the fixture logs and
// --max-name-spread 2, followed by the test's own options. Because the import always happens,
// stderr always opens with kImported.
std::vector<std::string> Bans(std::vector<std::string> extra) {
    std::vector<std::string> args = {"bans",  "--import",         kFixtures + "players.log",
                                     "--dir", kFixtures + "logs", "--max-name-spread",
                                     "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(Bans, EditsTheIniInPlaceOnceAndKeepsABackup) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);

    auto result = RunTovra(Bans({"--linked", "--ini", ini}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "bans: 3 added, 1 already denied, 1 left out for an ACCEPT, 0 over the "
                          "limit; written to " +
                              ini + " (the old one kept as " + ini + ".bak); " + kReminder);
    EXPECT_EQ(result.err, kImported + "Ban List: left out for an ACCEPT: 172.16.0.5 (line 8: "
                                      "IPPolicies[2]=ACCEPT,172.16.0.5)\n");
    // The new DENY lines continue the numbering at 3 after the existing 0 to 2. They go right
    // after the section's last IPPolicies line and before the blank line that ends
    // [Engine.GameInfo]. The CRLF endings and every other line are kept byte for byte.
    EXPECT_EQ(ReadFile(ini), "[URL]\r\nPort=7777\r\n\r\n[Engine.GameInfo]\r\nbLowGore=False\r\n"
                             "IPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,192.168.*\r\n"
                             "IPPolicies[2]=ACCEPT,172.16.0.5\r\nIPPolicies[3]=DENY,10.0.0.7\r\n"
                             "IPPolicies[4]=DENY,10.0.0.9\r\nIPPolicies[5]=DENY,10.0.0.50\r\n"
                             "\r\n[Engine.Player]\r\nx=1\r\n");
    // The backup holds the ini exactly as it was before the edit.
    EXPECT_EQ(ReadFile(ini + ".bak"), kIni);

    // The second run finds every address denied or left out and writes nothing.
    WriteFile(ini + ".bak", "the first backup");
    // The backup was just replaced by a marker, so the check on the .bak below would catch a
    // second backup made by this run.
    result = RunTovra(Bans({"--linked", "--ini", ini}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The 4 already denied are the three added by the first run plus the one denied before it.
    // 0+4+1 again covers all five flagged addresses.
    EXPECT_EQ(result.out, "bans: 0 added, 4 already denied, 1 left out for an ACCEPT, 0 over the "
                          "limit; " +
                              ini + " needed no change; " + kReminder);
    EXPECT_EQ(ReadFile(ini + ".bak"), "the first backup");
    // Only the ini and its one backup exist, so the runs leave no temporary file behind.
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\nUnrealTournament.ini.bak\n");
}

// With --output there is no ini, so nothing is already denied or left out. --first 5 starts the
// numbering at IPPolicies[5] and --max 8 caps the index. That leaves room for indices 5, 6 and 7:
// three entries are written, and the two remaining flagged addresses are reported as over the
// limit.
TEST(Bans, WritesTheEntriesToPasteUpToTheLimit) {
    TempDir dir;
    const std::string out = dir / "bans.txt";
    const auto result = RunTovra(Bans({"--linked", "--first", "5", "--max", "8", "--output", out}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(out), "IPPolicies[5]=DENY,10.0.0.7\r\nIPPolicies[6]=DENY,10.0.0.9\r\n"
                             "IPPolicies[7]=DENY,10.0.0.50\r\n");
    // Each address over the limit gets its own stderr line, naming the limit.
    EXPECT_EQ(result.err, kImported + "Ban List: over the limit of 8 entries: 172.16.0.5\n"
                                      "Ban List: over the limit of 8 entries: 192.168.1.20\n");
    EXPECT_EQ(result.out, "bans: 3 added, 0 already denied, 0 left out for an ACCEPT, 2 over the "
                          "limit; written to " +
                              out + "; " + kReminder);
}

TEST(Bans, RefusesAnIniItCannotUnderstandOrReadAndWritesNothing) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    const std::string bad = "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[one]=DENY,"
                            "1.2.3.4\r\n";
    WriteFile(ini, bad);
    auto result = RunTovra(Bans({"--ini", ini}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kImported +
                              "Ban List: The server's ini was left as it is: line 3: "
                              "\"IPPolicies[one]=DENY,1.2.3.4\": the index is not a number as the "
                              "server reads it (IPPolicies[0], IPPolicies[1], ... without blanks "
                              "or leading zeros). FileName: " +
                              ini + "\n");
    // The refused ini is unchanged and no backup was made.
    EXPECT_EQ(ReadFile(ini), bad);
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\n");

    // A missing ini is also exit 1, with the system's reason in parentheses. dir.Path() already
    // ends with a slash, so the file name is appended directly.
    result = RunTovra(Bans({"--ini", dir / "missing.ini"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kImported + "File Error: Could not read the server's ini. FileName: " +
                              dir.Path() + "missing.ini (No such file or directory)\n");
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\n");
}

// Each case must exit 2 with a "tovra: " message. The cases are: neither --ini nor --output, both
// together, --first with --ini, --max values 0, 257 and "5x", --first 256, --ini twice, a path
// ending in a slash, and --ini without a value.
TEST(Bans, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--ini", "a.ini", "--output", "b.txt"},
        {"--ini", "a.ini", "--first", "2"},
        {"--output", "b.txt", "--max", "0"},
        {"--output", "b.txt", "--max", "257"},
        {"--output", "b.txt", "--max", "5x"},
        {"--output", "b.txt", "--first", "256"},
        {"--ini", "a.ini", "--ini", "b.ini"},
        {"--ini", "dir/"},
        {"--ini"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"bans"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = RunTovra(args);
        // The failing case is printed so a broken case can be identified in the loop.
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(extra) << result.err;
        EXPECT_TRUE(result.err.starts_with("tovra: ")) << result.err;
    }
}

// Runs bans as the nobody account against files owned by another account. This is only possible as
// root, hence the skip.
TEST(Bans, AnIniThisUserMayNotWriteIsLeftAsItIs) {
    if (!CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to create files of another user and to become nobody";
    }
    TempDir dir;
    // The temporary folder must be searchable by nobody, or every open would fail for the wrong
    // reason.
    chmod(dir.Path().c_str(), 0755);
    // The server's folder belongs to this user (nobody), its ini to the server's account.
    const std::string server = dir / "System";
    mkdir(server.c_str(), 0755);
    // The folder belongs to nobody, so the only barrier in this first part is the ini's own mode.
    ASSERT_EQ(
        chown(server.c_str(), static_cast<uid_t>(NobodyUid()), static_cast<gid_t>(NobodyGid())), 0);
    const std::string ini = server + "/UnrealTournament.ini";
    WriteFile(ini, kIni);
    // The ini is created by the running (root) user with mode 0644, so nobody can read it but not
    // write it. The expected failure is the ini's own "Permission denied", and it leaves the ini
    // untouched with no backup.
    chmod(ini.c_str(), 0644);

    const std::string failure =
        "File Error: Can't perform one of the following file operations: Open, Seek, Read, "
        "Close. FileName: ";
    auto result = RunTovraAsNobody(Bans({"--ini", ini}));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kImported + failure + ini + " (Permission denied)\n");
    EXPECT_EQ(ReadFile(ini), kIni);
    EXPECT_EQ(ListNames(server), "UnrealTournament.ini\n");

    // The ini is this user's but its folder is not: the backup cannot be made, so the
    // ini is not touched either.
    ASSERT_EQ(chown(server.c_str(), 0, 0), 0);
    // Now the ini belongs to nobody while the root-owned 0755 folder refuses new files. The run
    // fails on the .bak path and the ini is unchanged, so the backup is attempted before the ini
    // is rewritten.
    ASSERT_EQ(chown(ini.c_str(), static_cast<uid_t>(NobodyUid()), static_cast<gid_t>(NobodyGid())),
              0);
    result = RunTovraAsNobody(Bans({"--ini", ini}));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, kImported + failure + ini + ".bak (Permission denied)\n");
    EXPECT_EQ(ReadFile(ini), kIni);
    EXPECT_EQ(ListNames(server), "UnrealTournament.ini\n");
}

} // namespace
} // namespace tovra
