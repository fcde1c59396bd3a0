// The web admin's pages taken apart as the game writes them (names and masks not
// escaped), its text decoded by the declared charset, and the requests built as the game
// reads them.
#include "server/WebAdminPages.h"
#include "server/WebAdminClient.h"
#include "server/WebAdminText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

std::string HumanRow(int number, const std::string& name, const std::string& address,
                     const std::string& suffix = "") {
    const std::string n = std::to_string(number);
    return "<tr><td width=\"1%\"><div align=\"center\"><input type=\"checkbox\" "
           "name=\"KickPlayer" +
           n +
           "\" value=\"kick\"></div></td><td width=\"1%\"><div align=\"center\"><input "
           "type=\"checkbox\" name=\"BanPlayer" +
           n + "\" value=\"ban\"></div></td><td><div align=\"left\">" + name + suffix +
           "</div></td><td width=\"1%\"><div align=\"center\">Red&nbsp;</div></td><td "
           "width=\"1%\"><div align=\"center\">48</div></td><td width=\"1%\"><div "
           "align=\"center\">-3</div></td><td width=\"1%\"><div align=\"center\">" +
           address + "</div></td></tr>";
}

std::string BotRow(const std::string& name) {
    return "<tr><td width=\"1%\" colspan=2>&nbsp;</td><td><div align=\"left\">" + name +
           "&nbsp;(Bot)</div></td><td width=\"1%\"><div align=\"center\">&nbsp;</div></td><td "
           "width=\"1%\"><div align=\"center\">0</div></td><td width=\"1%\"><div "
           "align=\"center\">12</div></td><td width=\"1%\"><div align=\"center\"></div></td></tr>";
}

std::string PlayersPage(const std::string& rows) {
    return "<html>\n<head>\n<title>Player List</title>\n</head>\n<body>\n"
           "<form method=\"post\" action=\"current_players\">\n"
           "  <table width=\"400\" border=\"0\">\n    <tr>\n      <td width=\"1%\">Kick</td>\n"
           "      <td width=\"1%\">IP:</td>\n    </tr>\n" +
           rows +
           "\n  </table>\n  <input type=\"submit\" name=\"Kick\" value=\"Kick / Ban\">\n"
           "</form>\n</body>\n</html>\n";
}

std::string Shown(const OnlinePlayer& p) {
    return std::to_string(p.Number) + "|" + p.Name + "|" + p.Team + "|" + std::to_string(p.Ping) +
           "|" + std::to_string(p.Score) + "|" + p.Address + (p.Bot ? "|bot" : "") +
           (p.Spectator ? "|spectator" : "");
}

TEST(WebAdminPages, ReadsPlayerRowsWhateverTheNamesHold) {
    // A name may hold markup, and even the text that follows a name in a row.
    const std::string fakeTail = "</div></td><td width=\"1%\"><div align=\"center\">x";
    const std::string page =
        PlayersPage(HumanRow(3, "a<b>&amp;\"c'", "10.0.0.5") + BotRow("Loque") +
                    HumanRow(12, "Watch & co", "10.0.0.6", "&nbsp;(Spectator)") +
                    HumanRow(7, fakeTail, "10.0.0.7") + HumanRow(8, "</tr><tr>", "10.0.0.8"));
    std::string error;
    const auto players = ParsePlayersPage(page, error);
    ASSERT_TRUE(players) << error;
    std::vector<std::string> shown;
    for (const OnlinePlayer& p : *players) {
        shown.push_back(Shown(p));
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"3|a<b>&amp;\"c'|Red|48|-3|10.0.0.5", "-1|Loque||0|12||bot",
                                        "12|Watch & co|Red|48|-3|10.0.0.6|spectator",
                                        "7|" + fakeTail + "|Red|48|-3|10.0.0.7",
                                        "8|</tr><tr>|Red|48|-3|10.0.0.8"}));
}

TEST(WebAdminPages, NoPlayersConnected) {
    std::string error;
    const auto players = ParsePlayersPage(
        PlayersPage("<tr align=\"center\"><td colspan=\"5\">** No Players Connected **</td></tr>"),
        error);
    ASSERT_TRUE(players) << error;
    EXPECT_TRUE(players->empty());
}

TEST(WebAdminPages, RefusesWhatItCannotReadWhole) {
    const std::string row = HumanRow(3, "Ann", "10.0.0.5");
    const std::string whole = PlayersPage(row);
    std::string badBox = row;
    badBox.replace(badBox.find("BanPlayer3"), 10, "BanPlayer4");
    std::string badPing = row;
    badPing.replace(badPing.find(">48<"), 4, ">4x<");
    std::string badAddress = row;
    badAddress.replace(badAddress.find("10.0.0.5"), 8, "10.0.0.5 ");
    const struct {
        const char* name;
        std::string page;
        const char* says;
    } cases[] = {
        {"the game's reply for a page it does not have", "ERROR: Page not found or enabled.\r\n",
         "current_players: not the player list: the server answered \"ERROR: Page not found or "
         "enabled.\""},
        {"an empty reply", "", "the server answered an empty page"},
        {"cut off in a row", whole.substr(0, whole.find("Ann") + 2), "(cut off)"},
        {"cut off after the list", whole.substr(0, whole.find("</form>")), "(cut off)"},
        {"another layout",
         "<form method=\"post\" action=\"current_players\"><table><tr><th>Name</th></tr>"
         "<tr><td>Ann</td></tr></table></form>",
         "no player table it can read"},
        {"kick and ban boxes of two numbers", PlayersPage(badBox),
         "current_players: row 1 cannot be read whole: its kick and ban boxes"},
        {"a ping that is not a number", PlayersPage(badPing), "row 1 cannot be read whole"},
        {"an address with a blank", PlayersPage(badAddress), "row 1 cannot be read whole"},
        {"text between rows", PlayersPage(row + "junk" + row), "row 1 cannot be read whole"},
        {"a bot with an address",
         PlayersPage(
             BotRow("B").replace(BotRow("B").rfind("\"></div></td></tr>"), 1, "\">1.2.3.4")),
         "row 1 cannot be read whole"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParsePlayersPage(c.page, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(error.starts_with("current_players")) << c.name << ": " << error;
    }
}

std::string PolicyEntryForm(int index, bool deny, const std::string& mask) {
    return "<tr>\n  <form method=\"post\" action=\"defaults_ippolicy?PolicyNo=" +
           std::to_string(index) +
           "\">\n  <td>\n\t<input type=\"radio\" name=\"AcceptDeny\" value=\"ACCEPT\" " +
           (deny ? "" : "checked") +
           ">Accept<br>\n\t<input type=\"radio\" name=\"AcceptDeny\" value=\"DENY\" " +
           (deny ? "checked" : "") +
           ">Deny\n  </td>\n  <td>\n\t<input type=\"text\" name=\"IPMask\" size=\"11\" "
           "value=\"" +
           mask +
           "\">\n  </td>\n  <td>\n\t<input type=\"Submit\" name=\"Update\" "
           "Value=\"Update\"><br />\n\t<input type=\"Submit\" name=\"Delete\" Value=\"Delete\">\n"
           "  </td>\n  </form>\n</tr>\n";
}

std::string PolicyPage(const std::string& entries) {
    return "<html><body><table>\n<tr><th nowrap>Accept/Deny</th></tr>\n" + entries +
           "<tr>\n  <form method=\"post\" action=\"defaults_ippolicy\">\n  <td>\n    <input "
           "type=\"radio\" name=\"AcceptDeny\" value=\"ACCEPT\" checked>Accept<br>\n    <input "
           "type=\"radio\" name=\"AcceptDeny\" value=\"DENY\">Deny\n  </td>\n  <td>\n    <input "
           "type=\"text\" name=\"IPMask\" size=\"15\">\n  </td>\n  <td>\n    <input "
           "type=\"Submit\" name=\"Update\" value=\"New\">\n  </td>\n  </form>\n</table>\n"
           "</body></html>\n";
}

TEST(WebAdminPages, ReadsThePolicyList) {
    const std::string page =
        PolicyPage(PolicyEntryForm(0, false, "*") + PolicyEntryForm(1, true, "1.2.3.4") +
                   PolicyEntryForm(2, false, "odd\">mask") + PolicyEntryForm(3, true, ""));
    std::string error;
    const auto entries = ParsePolicyPage(page, error);
    ASSERT_TRUE(entries) << error;
    EXPECT_EQ(PolicyTexts(*entries),
              (std::vector<std::string>{"ACCEPT,*", "DENY,1.2.3.4", "ACCEPT,odd\">mask", "DENY,"}));

    std::string empty;
    const auto none = ParsePolicyPage(PolicyPage(""), empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty());
}

TEST(WebAdminPages, RefusesAPolicyListItCannotReadWhole) {
    const std::string whole =
        PolicyPage(PolicyEntryForm(0, false, "*") + PolicyEntryForm(1, true, "1.2.3.4"));
    std::string bothChecked = PolicyEntryForm(1, true, "1.2.3.4");
    bothChecked.replace(bothChecked.find("\"ACCEPT\" "), 9, "\"ACCEPT\" checked");
    const struct {
        const char* name;
        std::string page;
        const char* says;
    } cases[] = {
        {"the game's reply for a page it does not have", "ERROR: Page not found or enabled.",
         "defaults_ippolicy: not the IP policy list: the server answered \"ERROR: Page not "
         "found or enabled.\""},
        {"cut off among the entries", whole.substr(0, whole.find("1.2.3.4")), "(cut off)"},
        {"cut off in the last form", whole.substr(0, whole.rfind("value=\"New\"")), "(cut off)"},
        {"entries not numbered from 0",
         PolicyPage(PolicyEntryForm(0, false, "*") + PolicyEntryForm(2, true, "1.2.3.4")),
         "defaults_ippolicy: entry 1 cannot be read whole"},
        {"both choices checked", PolicyPage(PolicyEntryForm(0, false, "*") + bothChecked),
         "entry 1 cannot be read whole"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParsePolicyPage(c.page, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(WebAdminText, DecodesByTheDeclaredCharset) {
    const std::string utf8Meta =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=utf-8\"></head><body>";
    const std::string latinMeta =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=iso-8859-1\"></head><body>";
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
        std::string text; // after the head
    } cases[] = {
        {"UTF-8 as sent", "text/html", utf8Meta + "J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC",
         "J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC"},
        {"a byte that forms no character", "text/html", utf8Meta + "a\xE9z", "a\xEF\xBF\xBDz"},
        {"iso-8859-1 read as Windows-1252, as the game means it", "text/html",
         latinMeta + "J\xE9r\xF4me \x80", "J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC"},
        {"nothing declared: Windows-1252", "text/html", "<html><head></head><body>\x80\x9F",
         "\xE2\x82\xAC\xC5\xB8"},
        {"the header's charset before the page's", "text/html; charset=UTF-8",
         latinMeta + "\xC3\xA9", "\xC3\xA9"},
        {"a charset= in a name, after the head, is no declaration", "text/html",
         "<html><head></head><body>charset=utf-8 \xE9", "charset=utf-8 \xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<std::string> text = DecodePage(c.contentType, c.body, error);
        ASSERT_TRUE(text) << c.name << ": " << error;
        EXPECT_EQ(text->substr(text->find("<body>") + 6), c.text) << c.name;
    }
    std::string error;
    EXPECT_FALSE(DecodePage("text/html; charset=koi8-r", "x", error));
    EXPECT_NE(error.find("koi8-r"), std::string::npos) << error;
}

TEST(WebAdminRequests, FormsAreEncodedAsTheGameReadsThem) {
    const struct {
        const char* name;
        FormFields fields;
        std::optional<std::string> body;
    } cases[] = {
        {"plain",
         {{"AcceptDeny", "DENY"}, {"IPMask", "1.2.3.4"}, {"Update", "New"}},
         "AcceptDeny=DENY&IPMask=1.2.3.4&Update=New"},
        {"separators and spaces as bytes",
         {{"IPMask", "1.2.*&x=y?z+ %"}},
         "IPMask=1.2.%2A%26x%3Dy%3Fz%2B%20%25"},
        {"an empty value", {{"BanPlayer3", ""}}, "BanPlayer3="},
        {"a name given twice", {{"Update", "a"}, {"Update", "b"}}, std::nullopt},
        {"names differing in case are two names",
         {{"Update", "a"}, {"update", "b"}},
         "Update=a&update=b"},
        {"an empty name", {{"", "x"}}, std::nullopt},
        {"not ASCII", {{"IPMask", "J\xC3\xA9"}}, std::nullopt},
        {"a control byte", {{"IPMask", "a\r\nb"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeForm(c.fields), c.body) << c.name;
    }
}

TEST(WebAdminRequests, ReadsTheWebAdminAddress) {
    const struct {
        const char* text;
        const char* base; // nullptr: refused
        const char* user = "";
        const char* says = "";
    } cases[] = {
        {"http://game.example:8080/ServerAdmin/", "http://game.example:8080/ServerAdmin/"},
        {"http://game.example:8080", "http://game.example:8080/ServerAdmin/"},
        {"http://game.example:8080/", "http://game.example:8080/ServerAdmin/"},
        {"http://game.example/ServerAdmin", "http://game.example/ServerAdmin/"},
        {"http://admin@10.0.0.1:5080/ServerAdmin/", "http://10.0.0.1:5080/ServerAdmin/", "admin"},
        {"http://admin:secret@10.0.0.1:5080/", nullptr, "", "a password in the address"},
        {"ftp://game.example/", nullptr, "", "must start with http://"},
        {"http://game.example/ServerAdmin/?x=1", nullptr, "", "no query"},
        {"not a url at all", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<WebAdminUrl> url = ParseWebAdminUrl(c.text, error);
        if (c.base == nullptr) {
            EXPECT_FALSE(url) << c.text;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(url) << c.text << ": " << error;
        EXPECT_EQ(url->Base, c.base) << c.text;
        EXPECT_EQ(url->User, c.user) << c.text;
    }
}

TEST(WebAdminRequests, ReadsTheServerVersion) {
    EXPECT_EQ(UWebServerVersion("UnrealEngine UWeb Web Server Build 469"), 469);
    EXPECT_EQ(UWebServerVersion("UnrealEngine UWeb Web Server Build 451 "), 451);
    EXPECT_EQ(UWebServerVersion("UnrealEngine UWeb Web Server Build 469c"), std::nullopt);
    EXPECT_EQ(UWebServerVersion("Apache/2.4"), std::nullopt);
    EXPECT_EQ(UWebServerVersion("UnrealEngine UWeb Web Server Build "), std::nullopt);
}

} // namespace
} // namespace tovra
