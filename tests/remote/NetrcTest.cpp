/*
 * Checks ParseNetrc and FindNetrcEntry on one netrc text, then on truncated and empty input. The
 * text holds quoting, a multi-line entry, a macro, unknown tokens and a default entry. Each case
 * gives the host and user asked for and the expected login and password, or nothing.
 */
#include "remote/Netrc.h"

#include <gtest/gtest.h>

namespace tovra::remote {
namespace {

// The quoted password keeps its space, and CRLF ends a token as LF does. The macdef body runs to
// the blank line, so the machine line inside it is no entry.
constexpr std::string_view kNetrc = "# my servers\n"
                                    "machine ftp.example.org login admin password \"s3cret pass\"\n"
                                    "machine ftp.example.org\n"
                                    "  login other\n"
                                    "  password two\r\n"
                                    "macdef init\n"
                                    "cd /logs\n"
                                    "machine inside.macro login x password y\n"
                                    "\n"
                                    "machine sftp.example.org account acct login ut port 22\n"
                                    "unknowntoken\n"
                                    "default login anonymous password me@example.org\n";

struct Case {
    const char* host;
    const char* user;
    const char* login;    // nullptr: nothing found
    const char* password; // nullptr: no password
};

TEST(Netrc, FindsTheEntryOfTheHostAndUser) {
    const std::vector<NetrcEntry> entries = ParseNetrc(kNetrc);
    // Host names match in any case, and an empty user takes the host's first entry. A host with no
    // entry falls to default. A user named by neither the host's entries nor default finds
    // nothing.
    const Case cases[] = {
        {"ftp.example.org", "admin", "admin", "s3cret pass"},
        {"FTP.Example.ORG", "", "admin", "s3cret pass"},
        {"ftp.example.org", "other", "other", "two"},
        {"sftp.example.org", "ut", "ut", nullptr},
        // The macro's lines are no entries.
        {"inside.macro", "", "anonymous", "me@example.org"},
        {"elsewhere.org", "", "anonymous", "me@example.org"},
        {"ftp.example.org", "nobody", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.user);
        const std::optional<NetrcEntry> entry = FindNetrcEntry(entries, c.host, c.user);
        if (c.login == nullptr) {
            EXPECT_FALSE(entry);
            continue;
        }
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Login, c.login);
        EXPECT_EQ(entry->HasPassword, c.password != nullptr);
        EXPECT_EQ(entry->Password, c.password == nullptr ? "" : c.password);
    }
}

TEST(Netrc, ATruncatedFileGivesWhatItHolds) {
    // A password token with no value still yields the entry, marked as having none. A password
    // before any machine gives no entry.
    const std::vector<NetrcEntry> entries =
        ParseNetrc("machine a login u password p\nmachine b login v password");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Password, "p");
    EXPECT_FALSE(entries[1].HasPassword);
    EXPECT_TRUE(ParseNetrc("").empty());
    EXPECT_TRUE(ParseNetrc("password lonely").empty());
}

} // namespace
} // namespace tovra::remote
