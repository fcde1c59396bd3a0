// The server's IP policy rules as pure functions: the list's size by version, the
// server's matching of an address, and which DENY entries a push adds.
#include "server/IpPolicies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovra {
namespace {

using Strings = std::vector<std::string>;

TEST(IpPolicies, ListSizeFollowsTheServerVersion) {
    // Each row is a server version and the list size expected for it. Among the versions tried, no
    // version counts as 50, as do 400 to 450; sizes are 256 from 451 and 255 from 469.
    const struct {
        std::optional<int> version;
        int size;
    } cases[] = {{std::nullopt, 50}, {400, 50},  {436, 50},  {450, 50},
                 {451, 256},         {468, 256}, {469, 255}, {470, 255}};
    for (const auto& c : cases) {
        // A missing version prints as -1 in a failure.
        EXPECT_EQ(PolicyListSize(c.version), c.size) << c.version.value_or(-1);
    }
}

TEST(IpPolicies, MatchesAsTheServerDoes) {
    const struct {
        const char* name;
        Strings policies;
        const char* address;
        bool accepted;
        std::optional<std::size_t> deciding;
    } cases[] = {
        {"an empty list lets everyone in", {}, "1.2.3.4", true, std::nullopt},
        {"an exact DENY", {"ACCEPT,*", "DENY,1.2.3.4"}, "1.2.3.4", false, 1},
        {"the port is not part of the address", {"DENY,1.2.3.4"}, "1.2.3.4:7777", false, 0},
        {"an exact mask is the whole address", {"DENY,1.2.3.4"}, "1.2.3.45", true, std::nullopt},
        {"a mask with * is a prefix", {"DENY,1.2.*"}, "1.2.99.1", false, 0},
        {"the prefix is text, not a network", {"DENY,1.2*"}, "1.23.0.1", false, 0},
        {"text after the * is ignored", {"DENY,1.2.*.9"}, "1.2.3.4", false, 0},
        {"the last match decides", {"DENY,10.*", "ACCEPT,10.0.0.7"}, "10.0.0.7", true, 1},
        {"...either way", {"ACCEPT,10.0.0.7", "DENY,10.*"}, "10.0.0.7", false, 1},
        {"the policy word in any case", {"deny,1.2.3.4"}, "1.2.3.4", false, 0},
        {"the mask's case counts", {"DENY,host.EXAMPLE"}, "host.example", true, std::nullopt},
        {"reading stops at the first empty entry",
         {"ACCEPT,*", "", "DENY,1.2.3.4"},
         "1.2.3.4",
         true,
         0},
        {"an entry without a comma is skipped", {"DENY,1.2.3.4", "ACCEPT*"}, "1.2.3.4", false, 0},
        {"another word is skipped", {"DENY,1.2.3.4", "ALLOW,1.2.3.4"}, "1.2.3.4", false, 0},
        {"the mask is everything after the first comma",
         {"DENY,1.2.3.4,x"},
         "1.2.3.4",
         true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Both functions run on the same rows, so the verdict and the deciding index must agree.
        EXPECT_EQ(CheckIPPolicy(c.policies, c.address), c.accepted) << c.name;
        EXPECT_EQ(DecidingPolicy(c.policies, c.address), c.deciding) << c.name;
    }
}

TEST(IpPolicies, PlansTheEntriesToAdd) {
    // max caps how many entries the list may hold once the new ones are added, existing ones
    // included, and size is the list's length. In every row, each distinct wanted address lands in
    // exactly one of the five outcome lists.
    const struct {
        const char* name;
        Strings policies;
        Strings addresses;
        int max;
        int size;
        Strings add;
        Strings alreadyDenied = {};
        Strings accepted = {}; // "address@index"
        Strings overLimit = {};
        // Addresses with three parts, a port or a leading zero are refused.
        Strings notAddresses = {};
    } cases[] = {
        {"order kept, each once",
         {"ACCEPT,*"},
         {"5.6.7.8", "1.2.3.4", "5.6.7.8"},
         255,
         255,
         {"5.6.7.8", "1.2.3.4"}},
        {"an empty list needs no ACCEPT entry first", {}, {"1.2.3.4"}, 50, 50, {"1.2.3.4"}},
        {"already denied, exactly or by a prefix",
         {"ACCEPT,*", "DENY,1.2.3.4", "DENY,9.9.*"},
         {"1.2.3.4", "9.9.1.1", "2.2.2.2"},
         50,
         50,
         {"2.2.2.2"},
         {"1.2.3.4", "9.9.1.1"}},
        {"an ACCEPT of the admin's is respected; ACCEPT,* is not one",
         {"ACCEPT,*", "ACCEPT,10.0.*", "DENY,10.0.0.9"},
         {"10.0.0.1", "10.0.0.9", "11.0.0.1"},
         50,
         50,
         {"11.0.0.1"},
         {"10.0.0.9"},
         {"10.0.0.1@1"}},
        {"a later ACCEPT for everyone decides: the address is let in by no choice of the "
         "admin's",
         {"ACCEPT,10.0.*", "ACCEPT,*x"},
         {"10.0.0.1"},
         50,
         50,
         {"10.0.0.1"}},
        {"the maximum counts the entries already there",
         {"ACCEPT,*", "DENY,1.1.1.1"},
         {"2.2.2.2", "3.3.3.3", "4.4.4.4"},
         4,
         255,
         {"2.2.2.2", "3.3.3.3"},
         {},
         {},
         {"4.4.4.4"}},
        {"never past the list's size, whatever the maximum",
         {"ACCEPT,*"},
         {"2.2.2.2", "3.3.3.3"},
         256,
         2,
         {"2.2.2.2"},
         {},
         {},
         {"3.3.3.3"}},
        {"entries past a gap are not read, nor counted",
         {"ACCEPT,*", "", "DENY,2.2.2.2"},
         {"2.2.2.2"},
         2,
         50,
         {"2.2.2.2"}},
        {"not an address: never planned",
         {},
         {"1.2.3", "1.2.3.4:7777", "01.2.3.4", "1.2.3.4"},
         50,
         50,
         {"1.2.3.4"},
         {},
         {},
         {},
         {"1.2.3", "1.2.3.4:7777", "01.2.3.4"}},
    };
    for (const auto& c : cases) {
        const PolicyPlan plan = PlanPolicyBans(c.policies, c.addresses, c.max, c.size);
        EXPECT_EQ(plan.Add, c.add) << c.name;
        EXPECT_EQ(plan.AlreadyDenied, c.alreadyDenied) << c.name;
        Strings accepted;
        // Each accepted address also names the index of the ACCEPT entry behind it, printed here
        // as "address@index".
        for (const PolicyAccepted& a : plan.Accepted) {
            accepted.push_back(a.Address + "@" + std::to_string(a.Index));
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(plan.OverLimit, c.overLimit) << c.name;
        EXPECT_EQ(plan.NotAddresses, c.notAddresses) << c.name;
    }
}

TEST(IpPolicies, CountsThePlan) {
    PolicyPlan plan;
    plan.Add = {"1.1.1.1", "2.2.2.2"};
    plan.Accepted = {{"3.3.3.3", 1, "ACCEPT,3.*"}};
    // The counts come in a fixed order, each printed even when it is 0.
    EXPECT_EQ(PolicyPlanCounts(plan),
              "2 added, 0 already denied, 1 left out for an ACCEPT, 0 over the limit");
    // The not-an-address count is appended only once it is non-zero.
    plan.NotAddresses = {"x"};
    EXPECT_EQ(PolicyPlanCounts(plan), "2 added, 0 already denied, 1 left out for an ACCEPT, 0 "
                                      "over the limit, 1 not an address");
}

} // namespace
} // namespace tovra
