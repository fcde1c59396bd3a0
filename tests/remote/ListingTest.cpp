/*
 * Checks the parsers that turn server directory listings into RemoteEntry values: single MLSD
 * lines, Unix and DOS style LIST lines, and whole MLSD listings. It also checks the .log extension
 * test and the check that refuses names which could write outside the target directory.
 */
#include "remote/Listing.h"

#include <gtest/gtest.h>

namespace tovra::remote {
namespace {

// One listing line and what it must parse to. name, size and isFile are checked only when entry is
// true.
struct LineCase {
    const char* line;
    bool entry;
    const char* name;
    std::uint64_t size;
    bool isFile;
};

TEST(Listing, MlsdLines) {
    // Fact names match in any case. Only the single space after the facts separates them from the
    // name, so leading spaces and semicolons stay in the name. A file needs a size, and a negative
    // or overflowing size rejects the line; a directory without one gets size 0.
    const LineCase cases[] = {
        {"type=file;size=1234;modify=20261214120000; Server.log", true, "Server.log", 1234, true},
        {"Type=File;Size=7;Modify=20261214120000;perm=r;  two  spaces ;x.log", true,
         " two  spaces ;x.log", 7, true},
        {"type=dir;modify=20261214120000; Logs", true, "Logs", 0, false},
        {"type=cdir; .", true, ".", 0, false},
        {"type=file;modify=20261214120000; nosize.log", false, "", 0, false},
        {"type=file;size=-1; bad.log", false, "", 0, false},
        {"type=file;size=99999999999999999999999; huge.log", false, "", 0, false},
        {"no facts at all", false, "", 0, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<RemoteEntry> entry = ParseMlsdLine(c.line);
        ASSERT_EQ(entry.has_value(), c.entry);
        if (entry) {
            EXPECT_EQ(entry->Name, c.name);
            EXPECT_EQ(entry->Size, c.size);
            EXPECT_EQ(entry->IsFile, c.isFile);
        }
    }
}

TEST(Listing, ListLines) {
    // The name starts one space after the time or year column, so its leading and trailing spaces
    // survive. A line with no group column still parses. A link counts as no file and loses its "
    // -> target" part, and DOS lines use <DIR> in place of a size.
    const LineCase cases[] = {
        {"-rw-r--r--    1 ut       ut           5120 Dec 14 12:00 Server.log", true, "Server.log",
         5120, true},
        {"-rw-r--r--    1 ut       ut             12 Jan  2  2025  lead and trail .log", true,
         " lead and trail .log", 12, true},
        {"-rw-r--r--   1 ftp 42 Dec 14 12:00 nogroup.log", true, "nogroup.log", 42, true},
        {"drwxr-xr-x    2 ut       ut           4096 Dec 14 12:00 Logs", true, "Logs", 4096, false},
        {"lrwxrwxrwx    1 ut       ut             10 Dec 14 12:00 link.log -> /etc/passwd", true,
         "link.log", 10, false},
        {"12-14-26  01:05PM               2048 Dos Server.log", true, "Dos Server.log", 2048, true},
        {"12-14-26  01:05PM       <DIR>          Sub", true, "Sub", 0, false},
        {"total 12", false, "", 0, false},
        {"-rw-r--r-- 1 a b notanumber Dec 14 12:00 x.log", false, "", 0, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<RemoteEntry> entry = ParseListLine(c.line);
        ASSERT_EQ(entry.has_value(), c.entry);
        if (entry) {
            EXPECT_EQ(entry->Name, c.name);
            EXPECT_EQ(entry->Size, c.size);
            EXPECT_EQ(entry->IsFile, c.isFile);
            EXPECT_FALSE(entry->Time.empty());
        }
    }
}

TEST(Listing, WholeListingsWithMixedLineEnds) {
    // Both CRLF and LF end a line, and a last line without a line end still counts. The line with
    // no facts is skipped, leaving three entries.
    const std::vector<RemoteEntry> entries =
        ParseMlsd("type=file;size=1; a.log\r\ngarbage\ntype=file;size=2; b.LOG\n"
                  "type=file;size=3; c.log");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].Name, "b.LOG");
    EXPECT_EQ(entries[2].Size, 3u);
    // An over-long line is dropped, not cut into a name.
    const std::string longLine = "type=file;size=1; " + std::string(kMaxListingLine, 'x') + ".log";
    EXPECT_TRUE(ParseMlsd(longLine + "\n").empty());
}

TEST(Listing, LogExtensionInAnyCase) {
    EXPECT_TRUE(HasLogExtension("a.log"));
    EXPECT_TRUE(HasLogExtension("A.LOG"));
    EXPECT_TRUE(HasLogExtension("x.Log"));
    EXPECT_FALSE(HasLogExtension(".log"));
    EXPECT_FALSE(HasLogExtension("a.log.gz"));
    EXPECT_FALSE(HasLogExtension("alog"));
}

TEST(Listing, NamesThatWouldLeaveTheDirectory) {
    const char* refused[] = {"../x.log", "/etc/x.log", "..\\x.log", "sub/x.log",
                             "C:x.log",  "c:\\x.log",  "..",        ".",
                             "",         "a\tb.log",   "a\x7f.log"};
    for (const char* name : refused) {
        EXPECT_FALSE(UnsafeNameReason(name).empty()) << name;
    }
    // The explicit length keeps the embedded NUL; a plain literal would end at it.
    EXPECT_FALSE(UnsafeNameReason(std::string("nul\0.log", 8)).empty());
    // Dots that are not exactly "..", and a colon after a digit rather than a drive letter, are
    // allowed.
    const char* kept[] = {"Server.log", "a b.log", "Caf\xE9.log", "..x.log", "1:2.log"};
    for (const char* name : kept) {
        EXPECT_TRUE(UnsafeNameReason(name).empty()) << name;
    }
}

} // namespace
} // namespace tovra::remote
