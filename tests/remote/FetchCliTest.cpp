// `tovra fetch` as a program: its options, its summary on stdout, its exit status.
#include "remote/RemoteServers.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tovra::remote {
namespace {

using testing::ReadFile;
using testing::RunTovra;
using testing::WriteFile;

// Sets an environment variable for the programs a test runs, and puts it back after.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FetchCli, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"fetch", "--from", "ftp://admin:hunter2@127.0.0.1/L/", "--dir", "x"},
         "the address holds a password"},
        {{"fetch", "--from", "ftp://127.0.0.1/L/"}, "--dir DIR is required"},
        {{"fetch", "--dir", "x"}, "--from URL (or --server NAME) is required"},
        {{"fetch", "--from", "ftp://127.0.0.1/L/", "--dir", "x", "--bogus"},
         "unknown option --bogus"},
        {{"fetch", "--from=", "--dir", "x"}, "--from needs a non-empty value"},
        {{"fetch", "--from", "ftp://127.0.0.1/L/", "--dir", "x", "--accept-new-host"},
         "--accept-new-host is for sftp://"},
        {{"fetch", "--from", "sftp://u@127.0.0.1/L/", "--dir", "x", "--ca-file", "ca.pem"},
         "--ca-file is for ftps://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.message);
        const testing::ProcessResult result = RunTovra(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Usage: tovra fetch"), std::string::npos);
        EXPECT_EQ(result.err.find("hunter2"), std::string::npos);
    }
}

TEST(FetchCli, FetchesWithTheNetrcOfHomeAndByServerProfile) {
    testing::TempDir temp;
    const std::string root = temp / "server/";
    const std::string home = temp / "home/";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(home + ".config/tovra");
    WriteFile(root + "Server.log", "Log: one\n");
    testing::FtpServerOptions options;
    options.Root = root;
    testing::ServerProcess server;
    int port = 0;
    ASSERT_TRUE(testing::StartFtpServer(server, options, port, temp / "server.log"));
    WriteFile(home + ".netrc", "machine 127.0.0.1 login admin password \"s3cret pass\"\n");
    const std::string url = "ftp://admin@127.0.0.1:" + std::to_string(port) + "/";
    WriteFile(home + ".config/tovra/servers.ini",
              "[main]\nlogs = " + url + "\ndir = " + temp / "by-profile" + "\n");
    ScopedVariable homeVariable("HOME", home);
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    ScopedVariable password("TOVRA_PASSWORD", std::nullopt);

    const testing::ProcessResult direct =
        RunTovra({"fetch", "--from", url, "--dir", temp / "direct"});
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(direct.out, "1 new, 0 grown, 0 replaced, 0 unchanged, 0 failed; 9 bytes read\n");
    EXPECT_EQ(ReadFile(temp / "direct/Server.log"), "Log: one\n");

    const testing::ProcessResult profile = RunTovra({"fetch", "--server", "main"});
    EXPECT_EQ(profile.exitCode, 0) << profile.err;
    EXPECT_EQ(ReadFile(temp / "by-profile/Server.log"), "Log: one\n");
    EXPECT_EQ(profile.err.find("s3cret"), std::string::npos);

    // A wrong password: named with the server's reply, status 1, nothing written.
    WriteFile(home + ".netrc", "machine 127.0.0.1 login admin password wrong\n");
    const testing::ProcessResult denied =
        RunTovra({"fetch", "--from", url, "--dir", temp / "denied"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_EQ(denied.out, "");
    EXPECT_NE(denied.err.find("Fetch: Could not list the remote directory"), std::string::npos)
        << denied.err;
    EXPECT_EQ(denied.err.find("wrong"), std::string::npos);
}

} // namespace
} // namespace tovra::remote
