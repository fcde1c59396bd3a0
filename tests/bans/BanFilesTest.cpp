// Writing the merged ini: the backup first, the file replaced whole with its owner and
// permissions, nothing written when nothing changes or the file changed meanwhile.
#include "bans/BanFiles.h"

#include "support/Process.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::Exists;
using testing::ListNames;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

// The ini already has IPPolicies[0], so the added ban must land at index 1.
const std::string kIni = "[URL]\r\nPort=7777\r\n\r\n[Engine.GameInfo]\r\nAdminPassword=secret\r\n"
                         "IPPolicies[0]=ACCEPT,*\r\n";
const std::vector<std::string> kAddresses = {"1.2.3.4"};

// lstat reads a symbolic link's own mode, and 07777 keeps the permission bits including setuid,
// setgid and sticky.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(BanFiles, KeepsTheOldFileAsBackupAndReplacesTheIniWhole) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    // The backup must keep the same mode, since it holds the password too.
    chmod(ini.c_str(), 0600); // it holds the admin password
    ScriptedHost host;
    const std::optional<IniBanStep> step = PlanIniFile(host, ini, kAddresses, 50);
    ASSERT_TRUE(step && !step->Plan.Refused);
    EXPECT_EQ(WriteIniBans(host, *step), BanWrite::Written);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ReadFile(ini), kIni + "IPPolicies[1]=DENY,1.2.3.4\r\n");
    EXPECT_EQ(ReadFile(ini + ".bak"), kIni);
    EXPECT_EQ(ModeOf(ini), 0600u);
    EXPECT_EQ(ModeOf(ini + ".bak"), 0600u);
    // Only the ini and its backup remain, so no temporary file is left beside them.
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\nUnrealTournament.ini.bak\n");

    // The second run finds nothing to do and writes nothing, the backup included.
    WriteFile(ini + ".bak", "older");
    const std::optional<IniBanStep> again = PlanIniFile(host, ini, kAddresses, 50);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->Plan.Changed);
    EXPECT_EQ(WriteIniBans(host, *again), BanWrite::NoChange);
    EXPECT_EQ(ReadFile(ini + ".bak"), "older");
}

TEST(BanFiles, TheServersIniStaysTheServers) {
    // Giving the file to another user needs root, so the test is skipped without it.
    if (!testing::CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    const auto uid = static_cast<uid_t>(testing::NobodyUid());
    const auto gid = static_cast<gid_t>(testing::NobodyGid());
    ASSERT_EQ(chown(ini.c_str(), uid, gid), 0);
    ScriptedHost host;
    const std::optional<IniBanStep> step = PlanIniFile(host, ini, kAddresses, 50);
    ASSERT_TRUE(step);
    EXPECT_EQ(WriteIniBans(host, *step), BanWrite::Written);
    // Owner and group are kept on both the rewritten ini and its backup.
    for (const std::string& path : {ini, ini + ".bak"}) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, uid) << path;
        EXPECT_EQ(info.st_gid, gid) << path;
    }
}

TEST(BanFiles, ALinkedIniIsEditedWhereItLies) {
    TempDir dir;
    const std::string real = dir / "real.ini";
    const std::string link = dir / "UnrealTournament.ini";
    WriteFile(real, kIni);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ScriptedHost host;
    const std::optional<IniBanStep> step = PlanIniFile(host, link, kAddresses, 50);
    ASSERT_TRUE(step);
    EXPECT_EQ(WriteIniBans(host, *step), BanWrite::Written);
    // The link must still be a link after the write; the target file took the new content.
    EXPECT_TRUE(S_ISLNK([&] {
        struct stat info {};
        lstat(link.c_str(), &info);
        return info.st_mode;
    }()));
    EXPECT_EQ(ReadFile(real), kIni + "IPPolicies[1]=DENY,1.2.3.4\r\n");
    // The backup is named after the link's path, not after its target.
    EXPECT_EQ(ReadFile(link + ".bak"), kIni);
}

TEST(BanFiles, WritesNothingWhenTheIniChangedSinceItWasRead) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    ScriptedHost host;
    const std::optional<IniBanStep> step = PlanIniFile(host, ini, kAddresses, 50);
    ASSERT_TRUE(step);
    // The running server saved its configuration in between.
    const std::string saved = kIni + "IPPolicies[1]=DENY,5.5.5.5\r\n";
    // Changes the file after planning, so the plan no longer matches what is on disk.
    WriteFile(ini, saved);
    EXPECT_EQ(WriteIniBans(host, *step), BanWrite::Failed);
    EXPECT_EQ(ReadFile(ini), saved);
    // The failed write leaves no backup behind, and the one message says why.
    EXPECT_FALSE(Exists(ini + ".bak"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].Text.find("changed since it was read"), std::string::npos);
}

TEST(BanFiles, AnIniThatCannotBeReadIsReportedWithTheReason) {
    TempDir dir;
    ScriptedHost host;
    EXPECT_FALSE(PlanIniFile(host, dir / "missing.ini", kAddresses, 50));
    ASSERT_EQ(host.messages.size(), 1u);
    // dir.Path() ends with a separator, so it joins directly to the name. The system's error text
    // goes in Reason, apart from the message.
    EXPECT_EQ(host.messages[0].Text,
              "Could not read the server's ini. FileName: " + dir.Path() + "missing.ini");
    EXPECT_EQ(host.messages[0].Reason, "No such file or directory");

    // A directory named like the ini.
    EXPECT_FALSE(PlanIniFile(host, dir.Path(), kAddresses, 50));
}

TEST(BanFiles, EntriesToPasteReplaceTheFileOnlyWhenThereAreAny) {
    TempDir dir;
    const std::string out = dir / "bans.txt";
    WriteFile(out, "kept");
    ScriptedHost host;
    // With no addresses the plan is empty and the existing file stays as it was.
    EXPECT_EQ(WriteBanEntries(host, out, PlanBanEntries({}, 1, 50)), BanWrite::NoChange);
    EXPECT_EQ(ReadFile(out), "kept");
    EXPECT_EQ(WriteBanEntries(host, out, PlanBanEntries(kAddresses, 1, 50)), BanWrite::Written);
    // The entries start at the index given, 1, and the file is replaced whole.
    EXPECT_EQ(ReadFile(out), "IPPolicies[1]=DENY,1.2.3.4\r\n");
}

} // namespace
} // namespace tovra
