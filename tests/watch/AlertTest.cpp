// The alert's written forms and the time of a line.
#include "watch/Alert.h"
#include "watch/LineTime.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(LineTime, TheStampsAServerWrites) {
    struct Case {
        std::string line;
        std::optional<std::string> time;
    };
    const std::vector<Case> cases = {
        {"Log: Log file open, 01/14/06 20:11:02\r\n", "2006-01-14 20:11:02"},
        {"Log: Log file open, 12/31/1999 23:59:59\n", "1999-12-31 23:59:59"},
        {"Log: Log file open, 01/14/70 00:00:00", "1970-01-14 00:00:00"},
        {"Log: Log file open, 01/14/69 00:00:00", "2069-01-14 00:00:00"},
        {"Log: Log file open, Wed Feb  1 08:48:57 2006\n", "2006-02-01 08:48:57"},
        {"Log: Log file open, Tue Feb 28 08:48:57 2006\n", "2006-02-28 08:48:57"},
        {"NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 82.113.5.20:7778\r\n",
         "2006-01-14 20:12:40"},
        {"NetComeGo: Close DM-Deck16][ 01/14/06 20:12:41 82.113.5.20:7778\r\n",
         "2006-01-14 20:12:41"},
        {"NetComeGo: Open CTF-Face 2 01/14/06 20:12:40 82.113.5.20:7778", "2006-01-14 20:12:40"},
        // Impossible dates and times, other lines, stamps not at their place.
        {"Log: Log file open, 02/30/06 20:11:02\n", std::nullopt},
        {"Log: Log file open, 02/29/06 20:11:02\n", std::nullopt},
        {"Log: Log file open, 02/29/04 20:11:02\n", "2004-02-29 20:11:02"},
        {"Log: Log file open, 01/14/06 24:00:00\n", std::nullopt},
        {"Log: Log file open, 01/14/06 20:11:02x\n", std::nullopt},
        {"Log: Log file open, Wed Fex  1 08:48:57 2006\n", std::nullopt},
        {"ScriptLog: Log: Log file open, 01/14/06 20:11:02\n", std::nullopt},
        {"Log: Log file open, \n", std::nullopt},
        {"NetComeGo: Open \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineTime(c.line), c.time) << c.line;
    }
}

Alert Join() {
    Alert alert;
    alert.Time = "2006-01-15 20:13:05";
    alert.Address = "192.168.1.20";
    alert.Name = "Kilo2";
    alert.Identity = 3;
    alert.Matched = Alert::Match::Address;
    alert.FlaggedBy = {{"192.168.1.20", "Kilo", "Aimbot - UTPureMenu"},
                       {"192.168.1.21", "Kilo", "Aimbot - UTPureMenu"},
                       {"192.168.1.21", "Kilo", "[Cheat Package]Wall.u"}};
    alert.File = "Server-2006-01-15.log";
    alert.Line = 7;
    return alert;
}

TEST(AlertForms, TextNamesEachKindOfCheatOnce) {
    Alert alert = Join();
    EXPECT_EQ(AlertText(alert), "2006-01-15 20:13:05  JOIN  Kilo2  192.168.1.20  identity 3 by "
                                "address, flagged: Aimbot - UTPureMenu, [Cheat Package]Wall.u  "
                                "Server-2006-01-15.log:7\n");
    alert.What = Alert::Kind::Finding;
    alert.Matched = Alert::Match::None;
    alert.Time.reset();
    EXPECT_EQ(AlertText(alert), "-  FINDING  Kilo2  192.168.1.20  identity 3, flagged: Aimbot - "
                                "UTPureMenu, [Cheat Package]Wall.u  Server-2006-01-15.log:7\n");
}

TEST(AlertForms, JsonIsOneValidLineWhateverTheNameHolds) {
    Alert alert = Join();
    alert.Matched = Alert::Match::Name;
    alert.Name = "K\"i\\l\x01o\xe9\x80"; // a quote, a backslash, a control byte, é and €
    alert.FlaggedBy.resize(1);
    EXPECT_EQ(AlertJson(alert),
              R"({"kind":"join","time":"2006-01-15T20:13:05","address":"192.168.1.20",)"
              R"("name":"K\"i\\l\u0001o)"
              "\xc3\xa9\xe2\x82\xac"
              R"(","identity":3,"matched":"name","flagged_by":[{"address":"192.168.1.20",)"
              R"("name":"Kilo","type":"Aimbot - UTPureMenu"}],"file":"Server-2006-01-15.log",)"
              R"("line":7})"
              "\n");
    alert.What = Alert::Kind::Finding;
    alert.Matched = Alert::Match::None;
    alert.Time.reset();
    alert.FlaggedBy.clear();
    EXPECT_EQ(AlertJson(alert).substr(0, 34), R"({"kind":"finding","time":null,"add)");
    EXPECT_NE(AlertJson(alert).find(R"("matched":null,"flagged_by":[],)"), std::string::npos);
}

} // namespace
} // namespace tovra
