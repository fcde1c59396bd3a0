/*
 * Tests reading the time stamp at the start of log lines. LineTimeStamp is run on a table of lines
 * in three date forms, after both line starts that carry one, and in broken variants. MayCarryTime
 * must never reject a line with a time. LineTimeReader, which keeps the date it read last, is
 * checked against LineTimeStamp over every pair of lines, and LocalTime keys and the ISO form are
 * checked last.
 */
#include "text/TimeStamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

struct Case {
    std::string_view line;
    std::string_view expected; // FormatTime, or empty for no time
};

// Shared by both tests below; the second uses every line here both as the one read before and as
// the one read.
const Case kCases[] = {
    // the three forms
    {"Log: Log file open, 01/14/06 20:11:02\r\n", "2006-01-14 20:11:02"},
    {"Log: Log file open, 01/14/2006 20:11:02\n", "2006-01-14 20:11:02"},
    {"Log: Log file open, Wed Feb  1 08:48:57 2006\r\n", "2006-02-01 08:48:57"},
    {"Log: Log file open, Sat Jan 14 20:11:02 2006", "2006-01-14 20:11:02"},
    {"NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 82.113.5.20:7778\r\n", "2006-01-14 20:12:40"},
    {"NetComeGo: Close CTF-Face 01/14/06 23:59:59 82.113.5.20:7778\n", "2006-01-14 23:59:59"},
    {"NetComeGo: Open DM Two Words 12/31/1999 00:00:00 1.2.3.4:7778\n", "1999-12-31 00:00:00"},
    {"NetComeGo: Close DM-Deck16 Wed Feb  1 08:48:57 2006 1.2.3.4:7778\n", "2006-02-01 08:48:57"},
    // two-digit years: 70-99 are 19xx, 00-69 20xx
    {"Log: Log file open, 12/31/69 23:59:59", "2069-12-31 23:59:59"},
    {"Log: Log file open, 01/01/70 00:00:00", "1970-01-01 00:00:00"},
    {"Log: Log file open, 06/15/99 12:00:00", "1999-06-15 12:00:00"},
    {"Log: Log file open, 01/01/00 00:00:00", "2000-01-01 00:00:00"},
    // leap days
    {"Log: Log file open, 02/29/04 10:00:00", "2004-02-29 10:00:00"},
    {"Log: Log file open, 02/29/2000 10:00:00", "2000-02-29 10:00:00"},
    {"Log: Log file open, 02/29/1900 10:00:00", ""},
    {"Log: Log file open, 02/29/05 10:00:00", ""},
    // no stamp, or not at the start of the line
    {"Log: Log file open, \r\n", ""},
    {"Log: Log file open,01/14/06 20:11:02", ""},
    {"ScriptLog: NetComeGo: Open DM 01/14/06 20:12:40 1.2.3.4:7778", ""},
    {" Log: Log file open, 01/14/06 20:11:02", ""},
    {"NetComeGo: Opened DM 01/14/06 20:12:40", ""},
    {"Client IP 1.2.3.4:7777 01/14/06 20:12:40", ""},
    {"", ""},
    // garbage
    {"Log: Log file open, 13/14/06 20:11:02", ""},
    {"Log: Log file open, 00/14/06 20:11:02", ""},
    {"Log: Log file open, 01/32/06 20:11:02", ""},
    {"Log: Log file open, 04/31/06 20:11:02", ""},
    {"Log: Log file open, 01/14/06 24:00:00", ""},
    {"Log: Log file open, 01/14/06 20:60:00", ""},
    {"Log: Log file open, 01/14/06 20:11:60", ""},
    {"Log: Log file open, 01/14/06 20:11:0", ""},
    {"Log: Log file open, 01/14/06 20:11:021", ""},
    {"Log: Log file open, 01/14/06 20-11-02", ""},
    {"Log: Log file open, 1/14/06 20:11:02", ""},
    {"Log: Log file open, 01/14/206 20:11:02", ""},
    {"Log: Log file open, 0x/14/06 20:11:02", ""},
    {"Log: Log file open, Wed Foo  1 08:48:57 2006", ""},
    {"Log: Log file open, Xyz Feb  1 08:48:57 2006", ""},
    {"Log: Log file open, Wed Feb 30 08:48:57 2006", ""},
    {"Log: Log file open, Wed Feb  1 08:48:57 06", ""},
    {"Log: Log file open, Wed Feb  1 08:48:57 2006x", ""},
    {"Log: Log file open, Wed Feb   1 08:48:57 2006", ""},
    {"Log: Log file open, Wed Feb  0 08:48:57 2006", ""},
    {"NetComeGo: Open DM-Deck16 no time here\n", ""},
};

TEST(TimeStampTest, ReadsTheTimeOfTheLinesThatCarryOne) {
    for (const Case& c : kCases) {
        const auto time = LineTimeStamp(c.line);
        EXPECT_EQ(time ? FormatTime(*time) : std::string(), c.expected) << c.line;
        // The cheap test never turns away a line that carries a time.
        if (time) {
            // The check runs one way only: MayCarryTime may still accept a line that has no time.
            EXPECT_TRUE(MayCarryTime(c.line)) << c.line;
        }
    }
}

// The first line of text, with its LF.
std::string FirstLine(const std::string& text) {
    const std::size_t lf = text.find('\n');
    // Without an LF the whole text is the first line: "a\nb" gives "a\n" and "ab" gives "ab".
    return lf == std::string::npos ? text : text.substr(0, lf + 1);
}

std::int64_t KeyOf(std::string_view line) {
    const auto time = LineTimeStamp(line);
    // 0 stands for no time, so the test expects 0 from the reader for a line without one.
    return time ? time->Key() : 0;
}

// The reader of a log's stamps keeps the date it read last: whatever line came before,
// each line gets the time LineTimeStamp gives it, also with the next line's bytes in
// the range after its LF, and with the date kept and a clock or an end no stamp has.
TEST(TimeStampTest, TheLineTimeReaderReadsEachLineAsAloneWhateverCameBefore) {
    std::vector<std::string> lines;
    for (const Case& c : kCases) {
        lines.emplace_back(c.line);
    }
    // These hold stamps with text after them, a one-digit hour, bad digits, a clock cut short, a
    // date given twice, and stamps split by an LF. Several share 01/14/06 with different clocks,
    // so a date kept from before would show.
    for (const std::string_view extra : {
             "Log: Log file open, 01/14/06 20:11:02 junk",
             "Log: Log file open, 01/14/06 7:11:02",
             "Log: Log file open, 01/14/06 2x:11:02",
             "Log: Log file open, 01/14/06 20:11:02x",
             "Log: Log file open, 01/14/06 20:11:0",
             "Log: Log file open, 01/14/06 19:59:59\r\n",
             "Log: Log file open, 01/14/2006 23:11:02",
             "Log: Log file open, 01/14/2006 20:11:/2",
             "Log: Log file open, Sat Jan 14 00:00:00 2006",
             "Log: Log file open, Sat Jan 14 23:59:59 2006 ",
             "Log: Log file open, Sat Jan 14 23:59:59 2007",
             "NetComeGo: Open DM 01/14/06 01/14/06 20:12:40 1.2.3.4:7778",
             "NetComeGo: Close DM 01/14/06 25:12:40 01/14/06 21:12:40",
             "NetComeGo: Close DM-Deck16][\n01/14/06 20:12:40 1.2.3.4:7778\n",
             "Log: Log file open, 01/14/06 20:1\n1:02\n",
             "Log: Log file open, 01/14/06",
         }) {
        lines.emplace_back(extra);
    }
    // Every ordered pair gets a fresh reader, so the only state the reader carries comes from
    // before.
    for (const std::string& before : lines) {
        for (const std::string& line : lines) {
            LineTimeReader reader;
            const std::int64_t first = reader.Key(before.data(), before.data() + before.size());
            // Only the first line of before counts, even when the text holds an LF after it.
            ASSERT_EQ(first, KeyOf(FirstLine(before))) << before;
            // The line's own bytes, then with more lines after it.
            std::string own = FirstLine(line);
            const std::int64_t expected = KeyOf(own);
            EXPECT_EQ(reader.Key(line.data(), line.data() + line.size()), expected)
                << before << " | " << line;
            // An LF is added where the line had none, so the lines appended below start a line of
            // their own.
            if (own.empty() || own.back() != '\n') {
                own += '\n';
            }
            // The appended lines carry no time by LineTimeStamp's rule, yet hold a date and a
            // clock; the key must stay that of the line before them.
            const std::string more = own + "01/14/06 20:11:02 2006\nSat Jan 14 00:00:00 2006\n";
            EXPECT_EQ(reader.Key(more.data(), more.data() + more.size()), expected)
                << before << " | " << line << " | with lines after it";
        }
    }
}

TEST(TimeStampTest, IsoFormRoundTripsAndKeysOrderAsTheCalendar) {
    const LocalTime a{1999, 12, 31, 23, 59, 59};
    const LocalTime b{2000, 1, 1, 0, 0, 0};
    // The last second of 1999 keys below the first second of 2000, and a key converts back to the
    // same time.
    EXPECT_LT(a.Key(), b.Key());
    EXPECT_EQ(LocalTime::FromKey(a.Key()), a);
    EXPECT_EQ(FormatIsoTime(b), "2000-01-01T00:00:00");
    EXPECT_EQ(ParseIsoTime("2000-01-01T00:00:00"), b);
    // The ISO form needs the T separator and a real calendar date, so February 30 is refused.
    EXPECT_FALSE(ParseIsoTime("2000-01-01 00:00:00"));
    EXPECT_FALSE(ParseIsoTime("2000-02-30T00:00:00"));
}

} // namespace
} // namespace tovra
