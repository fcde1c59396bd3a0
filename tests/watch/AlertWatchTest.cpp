// Which lines raise which alerts, fed line by line as the follower hands them over.
#include "watch/AlertWatch.h"

#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

class Feeder {
  public:
    explicit Feeder(int maxNameSpread = kDefaultMaxNameSpread)
        : watch_(store_, host_, maxNameSpread,
                 [this](const Alert& alert) { texts_.push_back(AlertText(alert)); }) {}
    void Line(std::string text, bool initial = false) {
        text += "\r\n";
        ++number_;
        watch_.OnLine({text, "logs/s.log", "s.log", number_, 0, initial});
    }
    std::vector<std::string> Take() { return std::exchange(texts_, {}); }
    AlertWatch& Watch() { return watch_; }

  private:
    DataStore store_;
    testing::ScriptedHost host_;
    AlertWatch watch_;
    std::vector<std::string> texts_;
    std::uint64_t number_ = 0;
};

TEST(AlertWatch, NoAlertForTheLinesThereAtTheStart) {
    Feeder feed;
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u", true);
    feed.Line("Log: Kilo] Client IP 10.0.0.7:7777", true);
    EXPECT_TRUE(feed.Take().empty());
    feed.Line("Log: Kilo] Client IP 10.0.0.7:7777");
    EXPECT_EQ(feed.Take(), (std::vector<std::string>{
                               "-  JOIN  Kilo  10.0.0.7  identity 1 by address, flagged: [Cheat "
                               "Package]Aimbot.u  s.log:3\n"}));
}

TEST(AlertWatch, ACommonNameLinksNothingAndAFindingCountsOnce) {
    Feeder feed(2);
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u", true);
    feed.Line("Log: Player] Client IP 10.0.0.7:7777", true);
    feed.Line("Log: Player] Client IP 10.0.0.8:7777", true);
    feed.Line("Log: Rare] Client IP 10.0.0.7:7777", true);
    // "Player" now seen from a third address: common, so the new address links to nobody.
    feed.Line("Log: Player] Client IP 10.0.0.9:7777");
    EXPECT_TRUE(feed.Take().empty());
    // A name that is not common links the new address: a join by name.
    feed.Line("Log: Rare] Client IP 10.0.1.1:7777");
    EXPECT_EQ(feed.Take(), (std::vector<std::string>{
                               "-  JOIN  Rare  10.0.1.1  identity 1 by name, flagged: [Cheat "
                               "Package]Aimbot.u  s.log:6\n"}));
    // The same finding again is a duplicate; another cheat of the address is new.
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u");
    EXPECT_TRUE(feed.Take().empty());
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Wall.u");
    EXPECT_EQ(feed.Take(),
              (std::vector<std::string>{"-  FINDING  Kilo  10.0.0.7  identity 1, flagged: [Cheat "
                                        "Package]Aimbot.u, [Cheat Package]Wall.u  s.log:8\n"}));
}

// Past the player list's capacity a finding is kept among the extra findings: it
// alerts as any other, once, and flags its player's joins.
TEST(AlertWatch, FindingsPastTheListsCapacityAlertOnce) {
    Feeder feed;
    for (int i = 0; i < kMaxCheaters; ++i) {
        feed.Line("[Cheat Package] P" + std::to_string(i) + ", 10.1." + std::to_string(i / 250) +
                      "." + std::to_string(i % 250) + ":7777, Pack: Aimbot.u",
                  true);
    }
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u");
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u");
    feed.Line("Log: Kilo] Client IP 10.0.0.7:7777");
    EXPECT_EQ(feed.Take(),
              (std::vector<std::string>{
                  "-  FINDING  Kilo  10.0.0.7  identity 1, flagged: [Cheat Package]Aimbot.u  "
                  "s.log:1001\n",
                  "-  JOIN  Kilo  10.0.0.7  identity 1 by address, flagged: [Cheat "
                  "Package]Aimbot.u  s.log:1003\n"}));
}

TEST(AlertWatch, TheIdentitiesAreBuiltOnlyWhenTheTablesChanged) {
    Feeder feed;
    feed.Line("[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u", true);
    for (int i = 0; i < 50; ++i) {
        feed.Line("Log: Kilo] Client IP 10.0.0.7:7777");
        feed.Line("Log: Other] Client IP 10.0.0.9:7777");
        feed.Line("ScriptLog: nothing to see");
    }
    EXPECT_EQ(feed.Take().size(), 50u);
    // Once at the first look, then once after each line that added to the players: Kilo
    // (known only from the finding) and 10.0.0.9.
    EXPECT_EQ(feed.Watch().IdentityBuilds(), 3);
}

TEST(AlertWatch, NoFindingAnywhereNoIdentityBuilt) {
    Feeder feed;
    for (int i = 0; i < 20; ++i) {
        feed.Line("Log: P" + std::to_string(i) + "] Client IP 10.0.0." + std::to_string(i) +
                  ":7777");
    }
    EXPECT_TRUE(feed.Take().empty());
    EXPECT_EQ(feed.Watch().IdentityBuilds(), 0);
}

} // namespace
} // namespace tovra
