#include "text/TimeStamp.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct Case {
    std::string_view line;
    std::string_view expected; // FormatTime, or empty for no time
};

TEST(TimeStampTest, ReadsTheTimeOfTheLinesThatCarryOne) {
    const Case cases[] = {
        // the three forms
        {"Log: Log file open, 01/14/06 20:11:02\r\n", "2006-01-14 20:11:02"},
        {"Log: Log file open, 01/14/2006 20:11:02\n", "2006-01-14 20:11:02"},
        {"Log: Log file open, Wed Feb  1 08:48:57 2006\r\n", "2006-02-01 08:48:57"},
        {"Log: Log file open, Sat Jan 14 20:11:02 2006", "2006-01-14 20:11:02"},
        {"NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 82.113.5.20:7778\r\n",
         "2006-01-14 20:12:40"},
        {"NetComeGo: Close CTF-Face 01/14/06 23:59:59 82.113.5.20:7778\n", "2006-01-14 23:59:59"},
        {"NetComeGo: Open DM Two Words 12/31/1999 00:00:00 1.2.3.4:7778\n", "1999-12-31 00:00:00"},
        {"NetComeGo: Close DM-Deck16 Wed Feb  1 08:48:57 2006 1.2.3.4:7778\n",
         "2006-02-01 08:48:57"},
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
    for (const Case& c : cases) {
        const auto time = LineTimeStamp(c.line);
        EXPECT_EQ(time ? FormatTime(*time) : std::string(), c.expected) << c.line;
        // The cheap test never turns away a line that carries a time.
        if (time) {
            EXPECT_TRUE(MayCarryTime(c.line)) << c.line;
        }
    }
}

TEST(TimeStampTest, IsoFormRoundTripsAndKeysOrderAsTheCalendar) {
    const LocalTime a{1999, 12, 31, 23, 59, 59};
    const LocalTime b{2000, 1, 1, 0, 0, 0};
    EXPECT_LT(a.Key(), b.Key());
    EXPECT_EQ(LocalTime::FromKey(a.Key()), a);
    EXPECT_EQ(FormatIsoTime(b), "2000-01-01T00:00:00");
    EXPECT_EQ(ParseIsoTime("2000-01-01T00:00:00"), b);
    EXPECT_FALSE(ParseIsoTime("2000-01-01 00:00:00"));
    EXPECT_FALSE(ParseIsoTime("2000-02-30T00:00:00"));
}

} // namespace
} // namespace tovra
