// The web admin's client and actions against a stand-in of the game's web admin on
// 127.0.0.1 (tests/server/webadmin_standin.py), which keeps players and IPPolicies as
// the game does, saves them to a file and records every request it was sent.
#include "server/WebAdmin.h"

#include "support/Background.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace tovra {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "Admin";
constexpr const char* kPassword = "Hunter2-secret";

// A stand-in started with config (players, policies, version, charset, faults, events);
// it stops when the test ends, or by itself after 30 s.
class StandIn {
  public:
    explicit StandIn(Json config) {
        config["user"] = kUser;
        config["password"] = kPassword;
        config["state"] = dir_ / "state.json";
        if (!config.contains("lifetime")) {
            config["lifetime"] = 30;
        }
        testing::WriteFile(dir_ / "config.json", config.dump());
        server_ = std::make_unique<testing::Background>(
            Strings{TOVRA_PYTHON3, TOVRA_WEBADMIN_STANDIN, dir_ / "config.json"});
        if (!server_->WaitForOutLines(1, 10000)) {
            ADD_FAILURE() << "the stand-in did not start: " << server_->Err();
            return;
        }
        port_ = std::stoi(server_->Out());
    }

    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/ServerAdmin/";
    }

    std::unique_ptr<WebAdminClient> Client(std::string password = kPassword,
                                           WebAdminLimits limits = {}) const {
        std::string error;
        std::optional<WebAdminUrl> url = ParseWebAdminUrl(Url(), error);
        EXPECT_TRUE(url) << error;
        return std::make_unique<WebAdminClient>(*url, WebAdminCredentials{"admin", password},
                                                limits);
    }

    // Ends the stand-in: its port refuses connections from then on.
    void Stop() {
        server_->Signal(SIGKILL);
        server_->Wait();
    }

    Json State() const { return Json::parse(testing::ReadFile(dir_ / "state.json")); }

    // The active entries of the saved IPPolicies, and where the array's first empty one is.
    Strings Policies() const {
        Strings policies;
        const Json state = State();
        for (const auto& entry : state["policies"]) {
            policies.push_back(entry.get<std::string>());
        }
        return policies;
    }

    // "METHOD page body" of every request the stand-in was sent.
    Strings Requests() const {
        Strings requests;
        const Json state = State();
        for (const auto& r : state["requests"]) {
            std::string page = r["path"].get<std::string>();
            page = page.substr(page.rfind('/') + 1);
            // Built by append: GCC 12 sees a false overlap in "?" + string.
            std::string request = r["method"].get<std::string>();
            request += ' ';
            request += page;
            if (const std::string query = r["query"].get<std::string>(); !query.empty()) {
                request += '?';
                request += query;
            }
            if (r["method"] == "POST") {
                request += ' ';
                request += r["body"].get<std::string>();
            }
            requests.push_back(request);
        }
        return requests;
    }

  private:
    testing::TempDir dir_;
    std::unique_ptr<testing::Background> server_;
    int port_ = 0;
};

Json Player(int number, const std::string& name, const std::string& address) {
    return {{"number", number}, {"name", name}, {"team", "Red"},
            {"ping", 50},       {"score", 4},   {"address", address}};
}

Json ThreePlayers() {
    Json bot = {{"name", "Loque"}, {"bot", true}, {"team", "Blue"}, {"ping", 0}, {"score", 9}};
    Json spectator = Player(9, "Watcher", "10.0.0.9");
    spectator["spectator"] = true;
    return Json::array({Player(3, "Cheater", "10.0.0.3"), bot, spectator});
}

TEST(WebAdminStandIn, AWrongPasswordIsNamedAndNeverShown) {
    StandIn server(Json{{"version", 469}, {"charset", "utf-8"}, {"players", ThreePlayers()}});
    const PlayersResult result = PlayersOnline(*server.Client("wrong-password-xyz"));
    EXPECT_EQ(result.Error.Kind, WebAdminFailure::Unauthorized);
    EXPECT_NE(result.Error.Message.find("wrong user or password"), std::string::npos)
        << result.Error.Message;
    EXPECT_EQ(result.Error.Message.find("wrong-password-xyz"), std::string::npos);
    EXPECT_TRUE(result.Players.empty());

    // The user and password are compared without regard to case, as the game does.
    const PlayersResult right = PlayersOnline(*server.Client("HUNTER2-SECRET"));
    EXPECT_FALSE(right.Error) << right.Error.Message;
    EXPECT_EQ(right.ServerVersion, 469);
}

TEST(WebAdminStandIn, ReadsPlayersWithAnyNameInBothEncodings) {
    // "<", "&", quotes and Windows-1252 letters (é, the euro sign at 0x80, Ÿ at 0x9F).
    const std::string name = "<b>J\xC3\xA9r\xC3\xB4me & \"\xE2\x82\xAC\xC5\xB8\"";
    for (const char* charset : {"utf-8", "iso-8859-1", ""}) {
        Json players = ThreePlayers();
        players[0]["name"] = name;
        StandIn server(Json{{"version", 451}, {"charset", charset}, {"players", players}});
        const PlayersResult result = PlayersOnline(*server.Client());
        ASSERT_FALSE(result.Error) << charset << ": " << result.Error.Message;
        ASSERT_EQ(result.Players.size(), 3u) << charset;
        const OnlinePlayer& first = result.Players[0];
        EXPECT_EQ(first.Name, name) << charset;
        EXPECT_EQ(first.Number, 3);
        EXPECT_EQ(first.Address, "10.0.0.3");
        EXPECT_EQ(first.Team, "Red");
        EXPECT_EQ(first.Ping, 50);
        EXPECT_EQ(first.Score, 4);
        EXPECT_TRUE(result.Players[1].Bot);
        EXPECT_EQ(result.Players[1].Name, "Loque");
        EXPECT_TRUE(result.Players[2].Spectator);
        EXPECT_EQ(result.Players[2].Name, "Watcher");
        EXPECT_EQ(server.Requests(), Strings{"GET current_players"});
    }
}

TEST(WebAdminStandIn, KickBanLandsInTheFirstEmptyEntry) {
    // A gap at 2: the server writes the ban there, and the entry after the gap is read
    // from then on.
    StandIn server(Json{{"version", 469},
                        {"charset", "utf-8"},
                        {"players", ThreePlayers()},
                        {"policies", {"ACCEPT,*", "DENY,1.1.1.1", "", "DENY,2.2.2.2"}}});
    auto client = server.Client();
    const PlayersResult before = PlayersOnline(*client);
    ASSERT_FALSE(before.Error) << before.Error.Message;

    const KickBanResult result = KickBan(*client, before.Players[0]);
    EXPECT_FALSE(result.Error) << result.Error.Message;
    EXPECT_TRUE(result.Sent);
    EXPECT_TRUE(result.Removed);
    EXPECT_EQ(result.AddressDenied, true);
    EXPECT_EQ(result.PolicyEntries, 4);
    EXPECT_EQ(result.ListSize, 255);

    const Strings policies = server.Policies();
    ASSERT_EQ(policies.size(), 255u);
    EXPECT_EQ(Strings(policies.begin(), policies.begin() + 5),
              (Strings{"ACCEPT,*", "DENY,1.1.1.1", "DENY,10.0.0.3", "DENY,2.2.2.2", ""}));
    // Read just before, one ban, exactly as the game reads it, then the list read back.
    EXPECT_EQ(server.Requests(),
              (Strings{"GET current_players", "GET current_players",
                       "POST current_players BanPlayer3=ban", "GET defaults_ippolicy"}));
    const Json state = server.State();
    for (const auto& r : state["requests"]) {
        if (r["method"] == "POST") {
            EXPECT_EQ(r["content_type"], "application/x-www-form-urlencoded");
        }
    }
}

TEST(WebAdminStandIn, KickBanWithAFullListKicksAndSaysTheAddressIsNotDenied) {
    Json policies = Json::array({"ACCEPT,*"});
    for (int i = 1; i < 50; ++i) {
        policies.push_back("DENY,1.1.1." + std::to_string(i));
    }
    // No version said: the smallest list, 50 entries, all taken.
    StandIn server(Json{{"version", nullptr}, {"players", ThreePlayers()}, {"policies", policies}});
    auto client = server.Client();
    const PlayersResult before = PlayersOnline(*client);
    ASSERT_FALSE(before.Error) << before.Error.Message;
    const KickBanResult result = KickBan(*client, before.Players[0]);
    EXPECT_FALSE(result.Error) << result.Error.Message;
    EXPECT_TRUE(result.Removed);
    EXPECT_EQ(result.AddressDenied, false);
    EXPECT_EQ(result.PolicyEntries, 50);
    EXPECT_EQ(result.ListSize, 50);
}

TEST(WebAdminStandIn, KickBanSendsNothingWhenThePlayerChangedSinceTheRead) {
    const struct {
        const char* name;
        Json event;
        const char* says;
    } cases[] = {
        {"the player left",
         {{"page", "current_players"}, {"after", 1}, {"action", "leave"}, {"number", 3}},
         "player 3 (Cheater, 10.0.0.3) is no longer on the server: nothing sent"},
        {"his number went to someone else (a new match)",
         {{"page", "current_players"},
          {"after", 1},
          {"action", "reuse"},
          {"number", 3},
          {"name", "Innocent"},
          {"address", "10.0.0.77"}},
         "player number 3 is now Innocent (10.0.0.77), not Cheater (10.0.0.3): nothing sent"},
        {"same number and name, another address",
         {{"page", "current_players"},
          {"after", 1},
          {"action", "reuse"},
          {"number", 3},
          {"name", "Cheater"},
          {"address", "10.0.0.78"}},
         "not Cheater (10.0.0.3): nothing sent"},
    };
    for (const auto& c : cases) {
        StandIn server(Json{{"version", 469},
                            {"players", ThreePlayers()},
                            {"policies", {"ACCEPT,*"}},
                            {"events", Json::array({c.event})}});
        auto client = server.Client();
        const PlayersResult before = PlayersOnline(*client);
        ASSERT_FALSE(before.Error) << before.Error.Message;
        const KickBanResult result = KickBan(*client, before.Players[0]);
        EXPECT_EQ(result.Error.Kind, WebAdminFailure::Refused) << c.name;
        EXPECT_NE(result.Error.Message.find(c.says), std::string::npos)
            << c.name << ": " << result.Error.Message;
        EXPECT_FALSE(result.Sent) << c.name;
        EXPECT_EQ(server.Requests(), (Strings{"GET current_players", "GET current_players"}))
            << c.name;
        EXPECT_EQ(server.Policies()[1], "") << c.name;
    }
}

TEST(WebAdminStandIn, KickBanRefusesABotWithoutAsking) {
    StandIn server(Json{{"version", 469}, {"players", ThreePlayers()}});
    auto client = server.Client();
    const PlayersResult before = PlayersOnline(*client);
    ASSERT_FALSE(before.Error) << before.Error.Message;
    const KickBanResult result = KickBan(*client, before.Players[1]);
    EXPECT_EQ(result.Error.Kind, WebAdminFailure::Refused);
    EXPECT_EQ(server.Requests(), Strings{"GET current_players"});
}

TEST(WebAdminStandIn, BrokenRepliesAreErrorsNamingThePage) {
    const struct {
        const char* name;
        const char* page;
        const char* kind;
        WebAdminFailure failure;
        const char* says;
    } cases[] = {
        {"a reply cut off mid-page", "current_players", "cut", WebAdminFailure::Page,
         "current_players: "},
        {"another layout", "current_players", "layout", WebAdminFailure::Page,
         "current_players: not the player list"},
        {"the game's answer for a page it does not have", "current_players", "unknown",
         WebAdminFailure::Page, "the server answered \"ERROR: Page not found or enabled.\""},
        {"a redirect to another page", "current_players", "redirect", WebAdminFailure::Http,
         "not followed"},
        {"the policy list cut off", "defaults_ippolicy", "cut", WebAdminFailure::Page,
         "defaults_ippolicy: "},
        {"the policy list in another layout", "defaults_ippolicy", "layout", WebAdminFailure::Page,
         "defaults_ippolicy: not the IP policy list"},
    };
    Json policies = Json::array({"ACCEPT,*"});
    for (int i = 1; i < 40; ++i) {
        policies.push_back("DENY,1.1.1." + std::to_string(i));
    }
    for (const auto& c : cases) {
        StandIn server(Json{{"version", 469},
                            {"players", ThreePlayers()},
                            {"policies", policies},
                            {"faults", {{{"page", c.page}, {"from", 1}, {"kind", c.kind}}}}});
        auto client = server.Client();
        WebAdminError error;
        if (std::string(c.page) == "current_players") {
            error = PlayersOnline(*client).Error;
        } else {
            const Strings addresses = {"5.5.5.5"};
            error = PushBans(*client, addresses).Error;
        }
        EXPECT_EQ(error.Kind, c.failure) << c.name << ": " << error.Message;
        EXPECT_NE(error.Message.find(c.says), std::string::npos) << c.name << ": " << error.Message;
        EXPECT_EQ(server.Requests().size(), 1u) << c.name;
    }
}

TEST(WebAdminStandIn, AServerThatNeverAnswersIsANamedTimeOut) {
    StandIn server(
        Json{{"version", 469},
             {"players", ThreePlayers()},
             {"faults", {{{"page", "current_players"}, {"from", 1}, {"kind", "silent"}}}}});
    WebAdminLimits limits;
    limits.TotalMs = 1500;
    const PlayersResult result = PlayersOnline(*server.Client(kPassword, limits));
    EXPECT_EQ(result.Error.Kind, WebAdminFailure::TimedOut);
    EXPECT_NE(result.Error.Message.find("current_players at " + server.Url() +
                                        ": timed out: the server did not answer within 1500 ms"),
              std::string::npos)
        << result.Error.Message;
}

TEST(WebAdminStandIn, NoServerAndAnOversizedReplyAreNamed) {
    StandIn server(Json{{"version", 469}, {"players", ThreePlayers()}});
    WebAdminLimits small;
    small.MaxReplyBytes = 1024;
    const PlayersResult large = PlayersOnline(*server.Client(kPassword, small));
    EXPECT_EQ(large.Error.Kind, WebAdminFailure::TooLarge);
    EXPECT_NE(large.Error.Message.find("current_players at " + server.Url() +
                                       ": the reply is larger than 1 KiB"),
              std::string::npos)
        << large.Error.Message;

    auto client = server.Client();
    server.Stop();
    const PlayersResult none = PlayersOnline(*client);
    EXPECT_EQ(none.Error.Kind, WebAdminFailure::Connect);
    EXPECT_NE(none.Error.Message.find("current_players at " + server.Url() + ": cannot connect"),
              std::string::npos)
        << none.Error.Message;
}

TEST(WebAdminStandIn, ARedirectIsFollowedOnlyToTheSamePage) {
    StandIn server(Json{{"version", 469}});
    std::string error;
    // The web admin's address without its final "/": the game redirects to it.
    WebAdminUrl url = *ParseWebAdminUrl(server.Url(), error);
    url.Base = url.Base.substr(0, url.Base.size() - std::string("ServerAdmin/").size());
    WebAdminClient client(url, {"admin", kPassword});
    HttpReply reply;
    const WebAdminError result = client.Get("ServerAdmin", reply);
    EXPECT_FALSE(result) << result.Message;
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(server.Requests(), (Strings{"GET ServerAdmin", "GET "}));
}

TEST(WebAdminStandIn, PushBansAddsWhatIsMissingAndReadsItBack) {
    // A gap at 3 hides DENY,4.4.4.4; an ACCEPT of the admin's lets 10.0.0.* in.
    StandIn server(
        {{"version", 469},
         {"policies", {"ACCEPT,*", "ACCEPT,10.0.*", "DENY,1.1.1.1", "", "DENY,4.4.4.4"}}});
    const Strings addresses = {"5.5.5.5", "1.1.1.1", "10.0.0.5", "6.6.6.6", "5.5.5.5", "x"};
    const PushBansResult result = PushBans(*server.Client(), addresses);
    EXPECT_FALSE(result.Error) << result.Error.Message;
    EXPECT_EQ(result.ServerVersion, 469);
    EXPECT_EQ(result.ListSize, 255);
    EXPECT_EQ(result.MaxEntries, 255);
    EXPECT_EQ(result.Plan.Add, (Strings{"5.5.5.5", "6.6.6.6"}));
    EXPECT_EQ(result.Plan.AlreadyDenied, Strings{"1.1.1.1"});
    ASSERT_EQ(result.Plan.Accepted.size(), 1u);
    EXPECT_EQ(result.Plan.Accepted[0].Address, "10.0.0.5");
    EXPECT_EQ(result.Plan.NotAddresses, Strings{"x"});
    EXPECT_EQ(result.Added, (Strings{"5.5.5.5", "6.6.6.6"}));
    EXPECT_TRUE(result.NotTaken.empty());
    ASSERT_EQ(result.Revealed.size(), 1u);
    EXPECT_EQ(result.Revealed[0].Text(), "DENY,4.4.4.4");
    EXPECT_EQ(PolicyTexts(result.After), (Strings{"ACCEPT,*", "ACCEPT,10.0.*", "DENY,1.1.1.1",
                                                  "DENY,5.5.5.5", "DENY,4.4.4.4", "DENY,6.6.6.6"}));
    // No PolicyNo is ever sent and nothing deleted: the "New" form only.
    EXPECT_EQ(server.Requests(),
              (Strings{"GET defaults_ippolicy",
                       "POST defaults_ippolicy AcceptDeny=DENY&IPMask=5.5.5.5&Update=New",
                       "POST defaults_ippolicy AcceptDeny=DENY&IPMask=6.6.6.6&Update=New",
                       "GET defaults_ippolicy"}));
}

TEST(WebAdminStandIn, PushBansJudgesALostReplyByTheListReadBack) {
    // The reply to the first entry sent is cut off: the push stops there, and the list
    // read back shows that the server took it.
    StandIn server(Json{
        {"version", 469},
        {"policies", {"ACCEPT,*"}},
        {"faults", {{{"page", "defaults_ippolicy"}, {"from", 2}, {"to", 2}, {"kind", "cut"}}}}});
    const Strings addresses = {"5.5.5.1", "5.5.5.2"};
    const PushBansResult result = PushBans(*server.Client(), addresses);
    EXPECT_EQ(result.Error.Kind, WebAdminFailure::Page);
    EXPECT_NE(result.Error.Message.find("(sent: DENY,5.5.5.1)"), std::string::npos)
        << result.Error.Message;
    EXPECT_EQ(result.Added, Strings{"5.5.5.1"});
    EXPECT_TRUE(result.NotTaken.empty());
    EXPECT_EQ(result.NotSent, Strings{"5.5.5.2"});
    EXPECT_EQ(PolicyTexts(result.After), (Strings{"ACCEPT,*", "DENY,5.5.5.1"}));
}

TEST(WebAdminStandIn, PushBansDryRunSendsNothing) {
    StandIn server(Json{{"version", 451}, {"policies", {"ACCEPT,*"}}});
    const Strings addresses = {"5.5.5.5"};
    PushBansOptions options;
    options.DryRun = true;
    const PushBansResult result = PushBans(*server.Client(), addresses, options);
    EXPECT_FALSE(result.Error) << result.Error.Message;
    EXPECT_EQ(result.ListSize, 256);
    EXPECT_EQ(result.Plan.Add, Strings{"5.5.5.5"});
    EXPECT_TRUE(result.Added.empty());
    EXPECT_EQ(server.Requests(), Strings{"GET defaults_ippolicy"});
}

TEST(WebAdminStandIn, PushBansStopsAtAFullListAndNamesWhatWasNotTaken) {
    // The version says 469 (255 entries) but --max allows more: the server's own size is
    // the limit. With 253 entries there is room for two.
    Json policies = Json::array({"ACCEPT,*"});
    for (int i = 1; i < 253; ++i) {
        policies.push_back("DENY,1.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    StandIn server(Json{{"version", 469}, {"policies", policies}});
    const Strings addresses = {"5.5.5.1", "5.5.5.2", "5.5.5.3", "5.5.5.4"};
    PushBansOptions options;
    options.MaxEntries = 300;
    const PushBansResult result = PushBans(*server.Client(), addresses, options);
    EXPECT_EQ(result.MaxEntries, 255);
    EXPECT_EQ(result.Plan.Add, (Strings{"5.5.5.1", "5.5.5.2"}));
    EXPECT_EQ(result.Plan.OverLimit, (Strings{"5.5.5.3", "5.5.5.4"}));
    EXPECT_EQ(result.Added, (Strings{"5.5.5.1", "5.5.5.2"}));
    EXPECT_FALSE(result.Error) << result.Error.Message;
    EXPECT_EQ(server.Policies()[254], "DENY,5.5.5.2");
}

TEST(WebAdminStandIn, PushBansNamesAnEntryTheServerDidNotTake) {
    // A list of 50 (no version said) with a gap at 10: the page shows 10 entries, the
    // first new one fills the gap and the 39 entries behind it count again, the list is
    // full and the second is not taken; the third is not sent.
    Json policies = Json::array({"ACCEPT,*"});
    for (int i = 1; i < 50; ++i) {
        policies.push_back(i == 10 ? "" : "DENY,1.1.1." + std::to_string(i));
    }
    StandIn server(Json{{"version", nullptr}, {"policies", policies}});
    const Strings addresses = {"5.5.5.1", "5.5.5.2", "5.5.5.3"};
    const PushBansResult result = PushBans(*server.Client(), addresses);
    EXPECT_EQ(result.Plan.Add, addresses);
    EXPECT_EQ(result.Added, Strings{"5.5.5.1"});
    EXPECT_EQ(result.Revealed.size(), 39u);
    EXPECT_EQ(result.NotTaken, Strings{"5.5.5.2"});
    EXPECT_EQ(result.NotSent, Strings{"5.5.5.3"});
    EXPECT_EQ(result.Error.Kind, WebAdminFailure::NotTaken);
    EXPECT_NE(result.Error.Message.find("defaults_ippolicy: the server did not take "
                                        "DENY,5.5.5.2 (its list holds 50 entries"),
              std::string::npos)
        << result.Error.Message;
    EXPECT_EQ(result.After.size(), 50u);
    EXPECT_EQ(server.Policies()[10], "DENY,5.5.5.1");
    EXPECT_EQ(server.Requests().size(), 4u); // read, two sent, read back
}

} // namespace
} // namespace tovra
