// The fetch against a real FTP and FTPS server on 127.0.0.1 (pyftpdlib).
#include "remote/Fetch.h"
#include "remote/FetchRun.h"
#include "remote/RemoteServers.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace tovra::remote {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// Every file of the server's directory ending in .log has its local copy, the whole of
// it; when complete is not set, a prefix of it or none (a file never fetched whole).
void ExpectMirrored(const std::string& root, const std::string& dir, bool complete = true) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (!HasLogExtension(name) || !entry.is_regular_file()) {
            continue;
        }
        SCOPED_TRACE(name);
        if (!complete && !Exists(dir + name)) {
            continue;
        }
        ASSERT_TRUE(Exists(dir + name));
        const std::string server = ReadFile(root + name);
        const std::string local = ReadFile(dir + name);
        if (complete) {
            EXPECT_EQ(local, server);
        } else {
            EXPECT_EQ(server.substr(0, local.size()), local);
        }
    }
}

void Append(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Moves a file's time on, as a server's write would.
void Touch(const std::string& path, int minutesLater) {
    const auto now = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, now + std::chrono::minutes(minutesLater));
}

class FtpFetchTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(home);
        environment.NetrcPath = home + ".netrc";
        environment.SshFolder = home + ".ssh";
        environment.MayAsk = false;
        WriteFile(environment.NetrcPath,
                  "machine 127.0.0.1 login admin password \"s3cret pass\"\n");
        if (Tls()) {
            ASSERT_TRUE(testing::MakeCertificates(temp.Path()));
            serverOptions.Cert = temp / "server.pem";
            serverOptions.Key = temp / "server.key";
        }
        serverOptions.Root = root;
    }

    bool Tls() const { return GetParam(); }

    void StartServer() {
        server.Stop();
        ASSERT_TRUE(testing::StartFtpServer(server, serverOptions, port, temp / "server.log"))
            << ReadFile(temp / "server.log");
    }

    std::string Url() const {
        return std::string(Tls() ? "ftps" : "ftp") + "://admin@127.0.0.1:" + std::to_string(port) +
               "/";
    }

    FetchRun Fetch(FetchOptions options = {}) {
        if (options.From.empty()) {
            options.From = Url();
        }
        options.Dir = dir;
        if (Tls() && options.CaFile.empty()) {
            options.CaFile = temp / "ca.pem";
        }
        options.ConnectSeconds = 10;
        options.LowSpeedSeconds = 10;
        return RunFetchForTest(options, environment);
    }

    testing::TempDir temp;
    std::string root = temp / "server/";
    std::string dir = temp / "local/";
    std::string home = temp / "home/";
    FetchEnvironment environment;
    testing::FtpServerOptions serverOptions;
    testing::ServerProcess server;
    int port = 0;
};

TEST_P(FtpFetchTest, FirstFetchThenEachChangeOfTheServersFiles) {
    WriteFile(root + "Server.log", "Log: Log file open\nline 1\n");
    WriteFile(root + "Rotated.LOG", "Log: old start\nold line\n");
    WriteFile(root + "Truncated.log", "Log: start\nmany lines here\nand more\n");
    WriteFile(root + "Deleted.log", "Log: evidence\n");
    WriteFile(root + "readme.txt", "not a log\n");
    std::filesystem::create_directories(root + "Sub.log");
    StartServer();

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* summary;
    };
    const Step steps[] = {
        {"first fetch", [] {}, "4 new, 0 grown, 0 replaced, 0 unchanged, 0 failed"},
        {"growth, rotation, truncation, deletion",
         [&] {
             Append(root + "Server.log", "line 2\n");
             Touch(root + "Server.log", 1);
             WriteFile(root + "Rotated.LOG", "Log: new start\nnew line, a longer one\n");
             Touch(root + "Rotated.LOG", 2);
             WriteFile(root + "Truncated.log", "Log: start\n");
             Touch(root + "Truncated.log", 3);
             std::filesystem::remove(root + "Deleted.log");
         },
         "0 new, 1 grown, 2 replaced, 0 unchanged, 0 failed"},
        {"nothing new", [] {}, "0 new, 0 grown, 0 replaced, 3 unchanged, 0 failed; 0 bytes read"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const FetchRun run = Fetch();
        EXPECT_EQ(run.status, 0) << run.Messages();
        EXPECT_EQ(run.out.substr(0, std::string_view(step.summary).size()), step.summary)
            << run.out;
        ExpectMirrored(root, dir);
    }
    // The deleted file stays: it is the evidence.
    EXPECT_EQ(ReadFile(dir + "Deleted.log"), "Log: evidence\n");
    EXPECT_FALSE(Exists(dir + "readme.txt"));
    EXPECT_FALSE(Exists(dir + "Sub.log"));
}

TEST_P(FtpFetchTest, NamesWithSpacesAndWindows1252BytesAreKeptAsBytes) {
    const std::string name = "Caf\xE9 Server \x80 log.log";
    WriteFile(root + name, "Log: bytes\n");
    StartServer();
    const FetchRun run = Fetch();
    EXPECT_EQ(run.status, 0) << run.Messages();
    EXPECT_EQ(ReadFile(dir + name), "Log: bytes\n");
}

TEST_P(FtpFetchTest, ABadPasswordFailsWithTheServersReply) {
    WriteFile(root + "a.log", "x\n");
    StartServer();
    WriteFile(environment.NetrcPath, "machine 127.0.0.1 login admin password wrong\n");
    const FetchRun run = Fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.Messages().find("530"), std::string::npos) << run.Messages();
    EXPECT_EQ(run.Messages().find("wrong"), std::string::npos);
    EXPECT_FALSE(Exists(dir + "a.log"));
}

TEST_P(FtpFetchTest, ThePasswordFromTheEnvironmentWhenNetrcHasNone) {
    WriteFile(root + "a.log", "x\n");
    StartServer();
    WriteFile(environment.NetrcPath, "machine elsewhere login admin password wrong\n");
    environment.PasswordVariable = "s3cret pass";
    EXPECT_EQ(Fetch().status, 0);
    // With neither and no terminal to ask on, nothing is tried.
    environment.PasswordVariable.reset();
    const FetchRun run = Fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.Messages().find("TOVRA_PASSWORD"), std::string::npos);
}

TEST_P(FtpFetchTest, AHostileListingNameIsRefusedAndNamed) {
    WriteFile(root + "good.log", "fine\n");
    serverOptions.Hostile = "../x.log";
    StartServer();
    const FetchRun run = Fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.Messages().find("Could not fetch ../x.log (refused"), std::string::npos)
        << run.Messages();
    EXPECT_EQ(ReadFile(dir + "good.log"), "fine\n");
    EXPECT_FALSE(Exists(temp / "x.log"));
}

TEST_P(FtpFetchTest, AFileAppendedDuringTheFetchEndsAsAPrefix) {
    const std::string body = "Log: start\n" + std::string(300 * 1024, 'a') + "\n";
    WriteFile(root + "busy.log", body);
    serverOptions.Rate = 256 * 1024;
    StartServer();
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) {
            Append(root + "busy.log", "appended line " + std::to_string(i) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const FetchRun first = Fetch();
    writer.join();
    EXPECT_EQ(first.status, 0) << first.Messages();
    ExpectMirrored(root, dir, false);
    Touch(root + "busy.log", 1);
    const FetchRun second = Fetch();
    EXPECT_EQ(second.status, 0) << second.Messages();
    ExpectMirrored(root, dir);
}

TEST_P(FtpFetchTest, TheServerKilledMidTransferThenTheFetchAgain) {
    WriteFile(root + "small.log", "Log: small\n");
    WriteFile(root + "big.log", "Log: big\n" + std::string(2 * 1024 * 1024, 'b') + "\n");
    FetchRun first;
    StartServer();
    Fetch(); // small.log and big.log whole
    Append(root + "big.log", std::string(1024 * 1024, 'c'));
    WriteFile(root + "rotated.log", "Log: new\n" + std::string(1024 * 1024, 'r'));
    serverOptions.Rate = 128 * 1024;
    StartServer();
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.Kill();
    });
    first = Fetch();
    killer.join();
    EXPECT_EQ(first.status, 1);
    ExpectMirrored(root, dir, false);
    // What the first fetch had is still there.
    EXPECT_EQ(ReadFile(dir + "small.log"), "Log: small\n");
    EXPECT_GE(ReadFile(dir + "big.log").size(), 2u * 1024 * 1024);
    // No temporary file left, nothing but the logs and the state.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(HasLogExtension(name) || name == ".tovra-fetch") << name;
    }
    serverOptions.Rate = 0;
    StartServer();
    const FetchRun again = Fetch();
    EXPECT_EQ(again.status, 0) << again.Messages();
    ExpectMirrored(root, dir);
}

TEST_P(FtpFetchTest, ADirectoryOfFiveThousandFiles) {
    // 4990 of them fetched before (their copies and what that fetch saw of them, all of
    // one time), 10 new: only the new ones are read.
    constexpr int kFiles = 5000;
    constexpr std::time_t kTime = 1767225600; // 2026-01-01 00:00:00 UTC
    std::filesystem::create_directories(dir);
    std::string seen;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "Log" + std::to_string(i) + ".log";
        const std::string bytes = "Log: " + std::to_string(i) + "\n";
        WriteFile(root + name, bytes);
        const utimbuf times{kTime, kTime};
        ASSERT_EQ(utime((root + name).c_str(), &times), 0);
        if (i >= 10) {
            WriteFile(dir + name, bytes);
            seen += std::to_string(bytes.size()) + "\t20260101000000\t" + name + "\n";
        }
    }
    StartServer();
    WriteFile(dir + ".tovra-fetch", "tovra-fetch 1\t" + std::string(Tls() ? "ftps" : "ftp") +
                                        "://127.0.0.1:" + std::to_string(port) + "/\n" + seen);
    const auto start = std::chrono::steady_clock::now();
    const FetchRun first = Fetch();
    EXPECT_EQ(first.status, 0) << first.Messages();
    EXPECT_EQ(first.out.substr(0, 48), "10 new, 0 grown, 0 replaced, 4990 unchanged, 0 f");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const auto again = std::chrono::steady_clock::now();
    const FetchRun second = Fetch();
    EXPECT_EQ(second.out, "0 new, 0 grown, 0 replaced, 5000 unchanged, 0 failed; 0 bytes read\n");
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
    ExpectMirrored(root, dir);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpFetchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ftps" : "Ftp"; });

class FtpsCertificateTest : public FtpFetchTest {};

TEST_P(FtpsCertificateTest, AnUntrustedCertificateIsRefused) {
    WriteFile(root + "a.log", "x\n");
    StartServer();
    struct Case {
        std::string caFile;
        int status;
    };
    const Case cases[] = {{temp / "other-ca.pem", 1}, {temp / "ca.pem", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caFile);
        FetchOptions options;
        options.CaFile = c.caFile;
        const FetchRun run = Fetch(options);
        EXPECT_EQ(run.status, c.status) << run.Messages();
        EXPECT_EQ(Exists(dir + "a.log"), c.status == 0);
        if (c.status != 0) {
            EXPECT_NE(run.Messages().find("certificate"), std::string::npos) << run.Messages();
        }
    }
}

TEST_P(FtpsCertificateTest, PlainFtpToAServerThatRequiresTlsFails) {
    WriteFile(root + "a.log", "x\n");
    StartServer();
    FetchOptions options;
    options.From = "ftp://admin@127.0.0.1:" + std::to_string(port) + "/";
    options.CaFile.clear();
    options.Dir = dir;
    const FetchRun run = RunFetchForTest(options, environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(Exists(dir + "a.log"));
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpsCertificateTest, ::testing::Values(true),
                         [](const auto&) { return "Ftps"; });

TEST(FtpFetchListTest, AServerWithoutMlsdIsListedWithList) {
    testing::TempDir temp;
    const std::string root = temp / "server/";
    std::filesystem::create_directories(root);
    WriteFile(root + "a b.log", "Log: one\n");
    WriteFile(root + "c.LOG", "Log: two\n");
    testing::FtpServerOptions serverOptions;
    serverOptions.Root = root;
    serverOptions.NoMlsd = true;
    testing::ServerProcess server;
    int port = 0;
    ASSERT_TRUE(testing::StartFtpServer(server, serverOptions, port, temp / "server.log"));
    FetchEnvironment environment;
    environment.MayAsk = false;
    environment.PasswordVariable = serverOptions.Password;
    FetchOptions options;
    options.From = "ftp://admin@127.0.0.1:" + std::to_string(port) + "/";
    options.Dir = temp / "local";
    const FetchRun run = RunFetchForTest(options, environment);
    EXPECT_EQ(run.status, 0) << run.Messages();
    EXPECT_EQ(run.out.substr(0, 6), "2 new,");
    EXPECT_EQ(ReadFile(temp / "local/a b.log"), "Log: one\n");
    EXPECT_EQ(ReadFile(temp / "local/c.LOG"), "Log: two\n");
}

} // namespace
} // namespace tovra::remote
