// The alert's written forms.
#include "watch/Alert.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Join builds a join alert matched by address whose three flagged entries span two addresses and
// repeat one cheat type, so the text form can be checked for naming each type once, in the order
// first seen.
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
    // With no match the " by ..." part is dropped, and with no time the text starts with "-".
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
    // resize(1) keeps only the first flagged entry, so the expected flagged_by array holds one
    // object.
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
    // The first 34 bytes cover the kind and the null time; the rest is found by searching, for a
    // null match and an empty flagged_by array.
    EXPECT_EQ(AlertJson(alert).substr(0, 34), R"({"kind":"finding","time":null,"add)");
    EXPECT_NE(AlertJson(alert).find(R"("matched":null,"flagged_by":[],)"), std::string::npos);
}

} // namespace
} // namespace tovra
