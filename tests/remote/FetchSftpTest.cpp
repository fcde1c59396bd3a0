// The fetch against OpenSSH's sshd on 127.0.0.1: keys, the host key check, the mirror.
#include "remote/FetchRun.h"
#include "remote/HostKey.h"
#include "remote/Listing.h"
#include "remote/RemoteServers.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovra::remote {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class SftpFetchTest : public ::testing::Test {
  protected:
    // Runs before every test. sshd gets fresh host and user keys under home/.ssh, and its log is
    // printed if it does not start. MayAsk false means the fetch cannot prompt, so an unknown host
    // is refused rather than asked about.
    void SetUp() override {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(home);
        ASSERT_TRUE(testing::StartSshServer(sshd, temp.Path(), home + ".ssh"))
            << ReadFile(temp / "sshd.log");
        environment.NetrcPath = home + ".netrc";
        environment.SshFolder = home + ".ssh";
        environment.MayAsk = false;
        environment.LocalUser = testing::CurrentUserName();
    }

    // The known_hosts line that ssh would write for the test's server.
    std::string KnownLine() const {
        return "[127.0.0.1]:" + std::to_string(sshd.Port) + " ssh-ed25519 " +
               sshd.HostKeyBlobBase64 + "\n";
    }

    FetchRun Fetch(bool acceptNew = false) {
        FetchOptions options;
        // root ends in a slash, so the URL names the served directory itself.
        options.From = "sftp://" + testing::CurrentUserName() +
                       "@127.0.0.1:" + std::to_string(sshd.Port) + root;
        options.Dir = dir;
        options.AcceptNewHost = acceptNew;
        options.ConnectSeconds = 10;
        options.LowSpeedSeconds = 10;
        return RunFetchForTest(options, environment);
    }

    // temp comes first because the path members below are built from it as the fixture is
    // constructed.
    testing::TempDir temp;
    std::string root = temp / "server/";
    std::string dir = temp / "local/";
    std::string home = temp / "home/";
    testing::SshServer sshd;
    FetchEnvironment environment;
};

TEST_F(SftpFetchTest, AKnownHostIsFetchedWithTheUsersKeyThenIncrementally) {
    WriteFile(home + ".ssh/known_hosts", "# my hosts\n" + KnownLine());
    WriteFile(root + "Server.log", "Log: start\nline 1\n");
    // A name with a byte above 0x7F, spaces and an upper-case extension must be listed and stored
    // unchanged.
    WriteFile(root + "Caf\xE9 two words.LOG", "Log: other\n");
    WriteFile(root + "Rotated.log", "Log: old\nold body\n");
    const FetchRun first = Fetch();
    ASSERT_EQ(first.status, 0) << first.Messages() << ReadFile(temp / "sshd.log");
    EXPECT_EQ(first.out.substr(0, 6), "3 new,");
    EXPECT_EQ(ReadFile(dir + "Caf\xE9 two words.LOG"), "Log: other\n");

    // Append mode keeps the fetched bytes as a prefix, so the second fetch sees growth.
    // Rotated.log gets a new first line, so it counts as replaced.
    std::FILE* file = std::fopen((root + "Server.log").c_str(), "ab");
    std::fputs("line 2\n", file);
    std::fclose(file);
    WriteFile(root + "Rotated.log", "Log: new\nanother body\n");
    const FetchRun second = Fetch();
    EXPECT_EQ(second.status, 0) << second.Messages();
    // Only the first 50 characters are compared, which are the counts. The byte total after the
    // semicolon is not checked.
    EXPECT_EQ(second.out.substr(0, 50), "0 new, 1 grown, 1 replaced, 1 unchanged, 0 failed;");
    EXPECT_EQ(ReadFile(dir + "Server.log"), "Log: start\nline 1\nline 2\n");
    EXPECT_EQ(ReadFile(dir + "Rotated.log"), "Log: new\nanother body\n");
    // known_hosts is read, never rewritten.
    EXPECT_EQ(ReadFile(home + ".ssh/known_hosts"), "# my hosts\n" + KnownLine());
}

TEST_F(SftpFetchTest, AnUnknownHostIsRefusedWithItsFingerprintUntilAccepted) {
    WriteFile(root + "a.log", "Log: a\n");
    const testing::ProcessResult keygen =
        testing::RunProcess({"/usr/bin/ssh-keygen", "-l", "-f", temp / "host_ed25519.pub"});
    ASSERT_EQ(keygen.exitCode, 0);
    // ssh-keygen -l prints the fingerprint as one space-separated token that starts with SHA256:.
    // It is cut out here so the refusal can be searched for it.
    const std::string fingerprint = keygen.out.substr(
        keygen.out.find("SHA256:"),
        keygen.out.find(' ', keygen.out.find("SHA256:")) - keygen.out.find("SHA256:"));

    const FetchRun refused = Fetch();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.Messages().find(fingerprint), std::string::npos)
        << refused.Messages() << fingerprint;
    EXPECT_NE(refused.Messages().find("--accept-new-host"), std::string::npos);
    EXPECT_FALSE(Exists(dir + "a.log"));
    EXPECT_FALSE(Exists(home + ".ssh/known_hosts"));

    // An existing file without a final line end keeps its lines.
    const std::string other = "other.example ssh-ed25519 " + sshd.HostKeyBlobBase64;
    WriteFile(home + ".ssh/known_hosts", other);
    const FetchRun accepted = Fetch(true);
    EXPECT_EQ(accepted.status, 0) << accepted.Messages();
    EXPECT_EQ(ReadFile(dir + "a.log"), "Log: a\n");
    // A line end is added first, so the old last line is not joined to the appended one.
    EXPECT_EQ(ReadFile(home + ".ssh/known_hosts"), other + "\n" + KnownLine());

    // Known from now on, without the option.
    const FetchRun again = Fetch();
    EXPECT_EQ(again.status, 0) << again.Messages();
}

TEST_F(SftpFetchTest, AChangedHostKeyIsAlwaysRefused) {
    WriteFile(root + "a.log", "Log: a\n");
    ASSERT_TRUE(testing::RunQuiet(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", temp / "impostor"}));
    const std::string impostor = ReadFile(temp / "impostor.pub");
    // The blob is the middle field of the public key file, between the type and the comment.
    const std::string blob =
        impostor.substr(impostor.find(' ') + 1, impostor.rfind(' ') - impostor.find(' ') - 1);
    const std::string name = "[127.0.0.1]:" + std::to_string(sshd.Port);
    // Another key of a type the SSH library reads, and one of a type it cannot read.
    struct Case {
        std::string known;
        const char* message;
    };
    // The same blob under a security-key type makes the refusal name the host key rather than the
    // known_hosts entry.
    const Case cases[] = {{name + " ssh-ed25519 " + blob + "\n", "known_hosts holds for it"},
                          {name + " sk-ssh-ed25519@openssh.com " + blob + "\n", "host key"}};
    for (const auto& [known, message] : cases) {
        WriteFile(home + ".ssh/known_hosts", known);
        // Accepting new hosts changes nothing for a host that known_hosts names with another key.
        // Each run fails and leaves the file as it was.
        for (const bool acceptNew : {false, true}) {
            SCOPED_TRACE(known + (acceptNew ? " accept-new" : ""));
            const FetchRun run = Fetch(acceptNew);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.Messages().find(message), std::string::npos) << run.Messages();
            EXPECT_FALSE(Exists(dir + "a.log"));
            EXPECT_EQ(ReadFile(home + ".ssh/known_hosts"), known);
        }
    }
}

TEST_F(SftpFetchTest, NoKeyTheServerTakesAndNoPasswordFails) {
    WriteFile(home + ".ssh/known_hosts", KnownLine());
    WriteFile(root + "a.log", "Log: a\n");
    // The authorized user key is replaced by a new one, and sshd_config turns password login off,
    // so authentication cannot succeed.
    std::filesystem::remove(home + ".ssh/id_ed25519");
    ASSERT_TRUE(testing::RunQuiet(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", home + ".ssh/id_ed25519"}));
    const FetchRun run = Fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(Exists(dir + "a.log"));
    EXPECT_FALSE(run.Messages().empty());
}

} // namespace
} // namespace tovra::remote
