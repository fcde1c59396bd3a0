#include "remote/RemoteUrl.h"

#include <gtest/gtest.h>

namespace tovra::remote {
namespace {

struct GoodCase {
    const char* text;
    Scheme scheme;
    const char* user;
    const char* host;
    int port;
    const char* path;
    const char* curl; // the address libcurl is given for the file "a b.log"
};

TEST(RemoteUrl, ParsesEachForm) {
    const GoodCase cases[] = {
        {"ftp://example.org/Logs/", Scheme::Ftp, "", "example.org", 0, "/Logs/",
         "ftp://example.org:21/Logs/a%20b.log"},
        {"FTPS://admin@10.0.0.1:2121/ut/Logs/", Scheme::Ftps, "admin", "10.0.0.1", 2121,
         "/ut/Logs/", "ftp://10.0.0.1:2121/ut/Logs/a%20b.log"},
        {"sftp://ut%40host@[::1]:2222/home/ut/", Scheme::Sftp, "ut@host", "::1", 2222, "/home/ut/",
         "sftp://[::1]:2222/home/ut/a%20b.log"},
        {"sftp://u@h/", Scheme::Sftp, "u", "h", 0, "/", "sftp://h:22/a%20b.log"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlResult result = ParseRemoteUrl(c.text);
        ASSERT_TRUE(result.Url) << result.Error;
        EXPECT_EQ(result.Url->Protocol, c.scheme);
        EXPECT_EQ(result.Url->User, c.user);
        EXPECT_EQ(result.Url->Host, c.host);
        EXPECT_EQ(result.Url->Port, c.port);
        EXPECT_EQ(result.Url->Path, c.path);
        EXPECT_EQ(result.Url->CurlUrl("a b.log"), c.curl);
    }
}

struct BadCase {
    const char* text;
    const char* reasonPart;
};

TEST(RemoteUrl, RefusesWithTheReason) {
    const BadCase cases[] = {
        {"ftp://admin:hunter2@example.org/Logs/", "process list"},
        {"sftp://admin:@example.org/Logs/", "~/.netrc"},
        {"http://example.org/Logs/", "unknown protocol"},
        {"example.org/Logs/", "must start with"},
        {"ftp://example.org", "names no directory"},
        {"ftp://example.org/Logs", "end it with \"/\""},
        {"ftp:///Logs/", "no host"},
        {"ftp://example.org:0/Logs/", "1 to 65535"},
        {"ftp://example.org:99999/Logs/", "1 to 65535"},
        {"ftp://example.org:21x/Logs/", "1 to 65535"},
        {"ftp://example.org:/Logs/", "port"},
        {"ftp://example.org/Logs%0a/", "control character"},
        {"ftp://example.org/Logs%zz/", "malformed"},
        {"ftp://exa mple.org/Logs/", "space"},
        {"ftp://example.org/Logs/?x", "query"},
        {"ftp://@example.org/Logs/", "user name"},
        {"ftp://ex;ample.org/Logs/", "host name"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlResult result = ParseRemoteUrl(c.text);
        EXPECT_FALSE(result.Url);
        EXPECT_NE(result.Error.find(c.reasonPart), std::string::npos) << result.Error;
    }
}

TEST(RemoteUrl, APasswordIsNeverRepeatedInTheMessage) {
    const UrlResult result = ParseRemoteUrl("ftp://admin:hunter2@example.org/Logs/");
    ASSERT_FALSE(result.Url);
    EXPECT_EQ(result.Error.find("hunter2"), std::string::npos);
    EXPECT_NE(result.Error.find("TOVRA_PASSWORD"), std::string::npos);
}

TEST(RemoteUrl, ShownWithoutTheUser) {
    const UrlResult result = ParseRemoteUrl("ftps://admin@example.org:990/a%20b/");
    ASSERT_TRUE(result.Url);
    EXPECT_EQ(result.Url->Shown(), "ftps://example.org:990/a%20b/");
}

TEST(RemoteUrl, PercentEncodesEveryByteButTheUnreserved) {
    EXPECT_EQ(PercentEncode(std::string("Caf\xE9 #1/..;%.log", 16)),
              "Caf%E9%20%231%2F..%3B%25.log");
}

} // namespace
} // namespace tovra::remote
