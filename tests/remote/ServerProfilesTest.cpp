#include "remote/ServerProfiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tovra::remote {
namespace {

TEST(ServerProfiles, ReadsEachServer) {
    const ProfilesResult result = ParseServerProfiles("; my servers\r\n"
                                                      "[main]\r\n"
                                                      "logs = sftp://admin@example.org/ut/Logs/\r\n"
                                                      "dir=/home/admin/logs/main\r\n"
                                                      "webadmin = http://example.org:8080/\r\n"
                                                      "\n"
                                                      "[ctf server]\n"
                                                      "Logs = ftp://example.net/Logs/\n");
    ASSERT_EQ(result.Error, "");
    ASSERT_EQ(result.Profiles.size(), 2u);
    EXPECT_EQ(result.Profiles[0].Name, "main");
    EXPECT_EQ(result.Profiles[0].Logs, "sftp://admin@example.org/ut/Logs/");
    EXPECT_EQ(result.Profiles[0].Dir, "/home/admin/logs/main");
    EXPECT_EQ(result.Profiles[0].WebAdmin, "http://example.org:8080/");
    EXPECT_EQ(result.Profiles[1].Name, "ctf server");
    EXPECT_EQ(result.Profiles[1].Dir, "");
}

TEST(ServerProfiles, RefusesWithTheLineAndWhy) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[a]\npassword = x\n", "line 2: a password has no place"},
        {"[a]\nPass=x\n", "line 2: a password has no place"},
        {"[a]\nlogs = ftp://u:pw@h/L/\n", "line 2: logs: the address holds a password"},
        {"[a]\nwebadmin = http://u:pw@h/\n", "line 2: webadmin: the address holds a password"},
        {"logs = ftp://h/L/\n", "line 1: \"logs\" comes before any [server] section"},
        {"[a]\nfrom = ftp://h/L/\n", "line 2: unknown key \"from\""},
        {"[a]\ndir = x\ndir = y\n", "line 3: \"dir\" is given twice"},
        {"[a]\n[a]\n", "line 2: the server \"a\" is given twice"},
        {"[a\n", "line 1: a section's name ends with \"]\""},
        {"[ ]\n", "line 1: a section needs a name"},
        {"[a]\njust text\n", "line 2: expected"},
        {"[a]\ndir =\n", "line 2: \"dir\" has no value"},
        {"[a]\nlogs = ftp://h/L\n", "line 2: logs: the address must name a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProfilesResult result = ParseServerProfiles(c.text);
        EXPECT_TRUE(result.Profiles.empty());
        EXPECT_EQ(result.Error.substr(0, std::string_view(c.error).size()), c.error)
            << result.Error;
        EXPECT_EQ(result.Error.find("pw@"), std::string::npos);
    }
}

TEST(ServerProfiles, FindsAServerInTheFile) {
    testing::TempDir temp;
    const std::string path = temp / "servers.ini";
    testing::WriteFile(path, "[main]\nlogs = ftp://h/L/\ndir = /x\n");
    EXPECT_EQ(FindServerProfile(path, "main").Profile->Dir, "/x");
    EXPECT_NE(FindServerProfile(path, "other").Error.find("no server \"other\""),
              std::string::npos);
    EXPECT_NE(FindServerProfile(temp / "missing.ini", "main").Error.find("No such file"),
              std::string::npos);
}

} // namespace
} // namespace tovra::remote
