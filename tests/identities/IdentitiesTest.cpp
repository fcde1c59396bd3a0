#include "identities/Identities.h"
#include "identities/Cp1252.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"

#include "text/IPToValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tovra {
namespace {

void AddPlayer(DataStore& store, const std::string& ip, std::vector<std::string> names) {
    store.Players.Add(PlayerRecord{std::move(names), ip, IPToValue(ip)});
}

// The addresses of the identity that holds ip, as text.
std::vector<std::string> IdentityAddressesOf(const Identities& ids, const std::string& ip) {
    const int address = ids.FindAddress(IPToValue(ip));
    EXPECT_GE(address, 0) << ip;
    std::vector<std::string> texts;
    if (address >= 0) {
        for (const int a : ids.AddressesOfIdentity(ids.IdentityOf(address))) {
            texts.push_back(ids.AddressText(a));
        }
    }
    return texts;
}

std::vector<std::string> NamesOf(const Identities& ids, const std::string& ip) {
    std::vector<std::string> names;
    for (const int name : ids.NamesOf(ids.FindAddress(IPToValue(ip)))) {
        names.emplace_back(ids.NameText(name));
    }
    return names;
}

using Texts = std::vector<std::string>;

// Two imported records (the first slot a whole name list), three from a parse run,
// imported and found cheaters.
DataStore SampleStore() {
    DataStore store;
    AddPlayer(store, "10.0.0.7", {"Vex Vexy  Vex", "Zed"}); // imported: a name list
    AddPlayer(store, "200.1.1.1", {"Player Lone"});         // imported
    store.Players.TakeAddedIntoImported();                  // the first two are imported
    AddPlayer(store, "192.168.1.20", {"Vexy", "Player"});   // linked to 10.0.0.7 by Vexy
    AddPlayer(store, "10.0.0.9", {"Kilo", "Player"});       // linked by Kilo to 172...
    AddPlayer(store, "172.16.0.1", {"Kilo Two", "Player"}); // a found name keeps its blank
    AddPlayer(store, "172.16.0.2", {"Kilo"});
    store.ImportedCheaters.Add({"Kilo                 ", "Aimbot\r\n", "172.16.0.2", 0});
    store.Cheaters.Add({"Ghost", "Wallhack\r\n", "10.9.9.9", IPToValue("10.9.9.9")});
    return store;
}

TEST(Identities, LinkThroughSharedNamesButNotThroughCommonOnes) {
    const DataStore store = SampleStore();
    // "Player" is seen from 4 addresses: common with a spread of 3, a link with 4.
    const Identities ids = Identities::Build(store, {.MaxNameSpread = 3});

    EXPECT_EQ(IdentityAddressesOf(ids, "192.168.1.20"), (Texts{"10.0.0.7", "192.168.1.20"}));
    EXPECT_EQ(IdentityAddressesOf(ids, "10.0.0.9"), (Texts{"10.0.0.9", "172.16.0.2"}));
    EXPECT_EQ(IdentityAddressesOf(ids, "172.16.0.1"), (Texts{"172.16.0.1"}));
    EXPECT_EQ(IdentityAddressesOf(ids, "200.1.1.1"), (Texts{"200.1.1.1"}));
    // A cheater's address with no player record is an address of its own.
    EXPECT_EQ(IdentityAddressesOf(ids, "10.9.9.9"), (Texts{"10.9.9.9"}));
    EXPECT_EQ(ids.IdentityCount(), 5);

    const int player = ids.NameAt(ids.FoldedNames().find("player"));
    EXPECT_EQ(ids.NameText(player), "Player");
    EXPECT_TRUE(ids.IsCommon(player));
    EXPECT_EQ(ids.Spread(player), 4);
    EXPECT_EQ(ShownName(ids, player), "Player (common name: 4 addresses)");

    const Identities wider = Identities::Build(store, {.MaxNameSpread = 4});
    EXPECT_EQ(
        IdentityAddressesOf(wider, "200.1.1.1"),
        (Texts{"10.0.0.7", "10.0.0.9", "172.16.0.1", "172.16.0.2", "192.168.1.20", "200.1.1.1"}));
}

// The role of the name with this text.
NameRole RoleOf(const Identities& ids, std::string_view text) {
    for (int name = 0; name < ids.NameCount(); ++name) {
        if (ids.NameText(name) == text) {
            return ids.Role(name);
        }
    }
    ADD_FAILURE() << "no name " << text;
    return NameRole::Own;
}

TEST(Identities, NamesLinkRarestFirstWithinTheBoundAndTheShareOfWhatTheyJoin) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> players;
        IdentityRules rules;
        std::vector<std::pair<std::string, NameRole>> roles;
        Texts identityOfFirst;
    };
    const std::vector<Case> cases = {
        {"the rarer name links first; the wider one would pass the bound",
         {{"10.0.0.1", {"Rare"}},
          {"10.0.0.2", {"Rare", "Wide"}},
          {"10.0.0.3", {"Wide"}},
          {"10.0.0.4", {"Wide"}}},
         {.MaxIdentity = 3},
         {{"Rare", NameRole::Links}, {"Wide", NameRole::TooWidespread}},
         {"10.0.0.1", "10.0.0.2"}},
        {"two strangers of three addresses each share a popular name from one",
         {{"10.0.1.1", {"Xen", "Neo"}},
          {"10.0.1.2", {"Xen"}},
          {"10.0.1.3", {"Xen"}},
          {"10.0.2.1", {"Yor", "Neo"}},
          {"10.0.2.2", {"Yor"}},
          {"10.0.2.3", {"Yor"}},
          {"10.0.4.1", {"Neo"}},
          {"10.0.5.1", {"Neo"}}},
         {},
         {{"Xen", NameRole::Links}, {"Yor", NameRole::Links}, {"Neo", NameRole::TooFew}},
         {"10.0.1.1", "10.0.1.2", "10.0.1.3"}},
        {"a renamed player: the new name joins the old identity and its own addresses",
         {{"10.0.3.1", {"Old"}},
          {"10.0.3.2", {"Old"}},
          {"10.0.3.3", {"Old", "New"}},
          {"10.0.3.4", {"New"}},
          {"10.0.3.5", {"New"}},
          {"10.0.3.6", {"New"}}},
         {},
         {{"Old", NameRole::Links}, {"New", NameRole::Links}},
         {"10.0.3.1", "10.0.3.2", "10.0.3.3", "10.0.3.4", "10.0.3.5", "10.0.3.6"}},
        // Names of one spread link in the order of their bytes, taken as unsigned and
        // compared past the eighth: only the first of two can link here.
        {"of two names alike but for their last byte, the lower links",
         {{"10.0.6.1", {"LongClanName_b"}},
          {"10.0.6.2", {"LongClanName_b", "LongClanName_a"}},
          {"10.0.6.3", {"LongClanName_a"}}},
         {.MaxIdentity = 2},
         {{"LongClanName_a", NameRole::Links}, {"LongClanName_b", NameRole::TooWidespread}},
         {"10.0.6.1"}},
        {"a byte past 0x7F sorts after the ASCII ones",
         {{"10.0.7.1", {"Clanz"}}, {"10.0.7.2", {"Clanz", "Clan\xE9"}}, {"10.0.7.3", {"Clan\xE9"}}},
         {.MaxIdentity = 2},
         {{"Clanz", NameRole::Links}, {"Clan\xE9", NameRole::TooWidespread}},
         {"10.0.7.1", "10.0.7.2"}},
        {"a name sorts before the longer ones it begins",
         {{"10.0.8.1", {"Clan"}}, {"10.0.8.2", {"Clan", "Clan\x01"}}, {"10.0.8.3", {"Clan\x01"}}},
         {.MaxIdentity = 2},
         {{"Clan", NameRole::Links}, {"Clan\x01", NameRole::TooWidespread}},
         {"10.0.8.1", "10.0.8.2"}},
    };
    for (const Case& c : cases) {
        DataStore store;
        for (const auto& [ip, names] : c.players) {
            AddPlayer(store, ip, names);
        }
        const Identities ids = Identities::Build(store, c.rules);
        for (const auto& [name, role] : c.roles) {
            EXPECT_EQ(RoleOf(ids, name), role) << c.what << ": " << name;
        }
        EXPECT_EQ(IdentityAddressesOf(ids, c.players[0].first), c.identityOfFirst) << c.what;
    }
}

TEST(Identities, NamesOfAnAddress) {
    const Identities ids = Identities::Build(SampleStore());
    // The imported list is split, repeats and empty names dropped; a found name is kept
    // whole, blanks and all.
    EXPECT_EQ(NamesOf(ids, "10.0.0.7"), (Texts{"Vex", "Vexy", "Zed"}));
    EXPECT_EQ(NamesOf(ids, "200.1.1.1"), (Texts{"Player", "Lone"}));
    EXPECT_EQ(NamesOf(ids, "172.16.0.1"), (Texts{"Kilo Two", "Player"}));
    // A cheater's name is a name of its address, without the fill blanks of the list.
    EXPECT_EQ(NamesOf(ids, "172.16.0.2"), (Texts{"Kilo"}));
    EXPECT_EQ(NamesOf(ids, "10.9.9.9"), (Texts{"Ghost"}));
}

TEST(Identities, ImportedNameListsSplitAtEveryBlank) {
    // Blanks on either side of an eight-byte boundary, runs of them, at the ends, bytes
    // past 0x7F and none at all in a long name.
    const std::pair<std::string, Texts> cases[] = {
        {"", {}},
        {"   ", {}},
        {"Abcdefg Hijklmno", {"Abcdefg", "Hijklmno"}},
        {"Abcdefgh Ijklmnop", {"Abcdefgh", "Ijklmnop"}},
        {"Abcdefghi  J", {"Abcdefghi", "J"}},
        {" A  B   C ", {"A", "B", "C"}},
        {"\xE9t\xE9\xA0\xFF Zz", {"\xE9t\xE9\xA0\xFF", "Zz"}},
        {"OneLongNameWithoutAnyBlankInItAtAll", {"OneLongNameWithoutAnyBlankInItAtAll"}},
        {"x                  y", {"x", "y"}},
    };
    for (const auto& [list, expected] : cases) {
        Texts imported;
        ForEachRecordName(PlayerRecord{{list, "Slot Two"}, "1.2.3.4", 0}, true,
                          [&imported](std::string_view name) { imported.emplace_back(name); });
        Texts wanted = expected;
        wanted.emplace_back("Slot Two"); // later slots are whole names
        EXPECT_EQ(imported, wanted) << list;
        Texts found;
        ForEachRecordName(PlayerRecord{{list}, "1.2.3.4", 0}, false,
                          [&found](std::string_view name) { found.emplace_back(name); });
        EXPECT_EQ(found, list.empty() ? Texts{} : Texts{list}) << list;
    }
}

TEST(Identities, EachNameHasItsAddressesOnceAscending) {
    const Identities ids = Identities::Build(SampleStore());
    // Names are numbered in the order first seen going through the addresses; a name
    // repeated by one address (Vex in a list, Kilo as a record's and a cheater's name)
    // lists that address once.
    const std::vector<std::pair<std::string, Texts>> expected = {
        {"Vex", {"10.0.0.7"}},
        {"Vexy", {"10.0.0.7", "192.168.1.20"}},
        {"Zed", {"10.0.0.7"}},
        {"Kilo", {"10.0.0.9", "172.16.0.2"}},
        {"Player", {"10.0.0.9", "172.16.0.1", "192.168.1.20", "200.1.1.1"}},
        {"Ghost", {"10.9.9.9"}},
        {"Kilo Two", {"172.16.0.1"}},
        {"Lone", {"200.1.1.1"}},
    };
    std::vector<std::pair<std::string, Texts>> found;
    for (int name = 0; name < ids.NameCount(); ++name) {
        Texts addresses;
        for (const int address : ids.AddressesOf(name)) {
            addresses.push_back(ids.AddressText(address));
        }
        found.emplace_back(ids.NameText(name), addresses);
    }
    EXPECT_EQ(found, expected);
}

TEST(Identities, NamesWhoseHashesAgreeStayApart) {
    // These two names were picked because their hashes agree in every bit the numbering
    // of the names looks at first: only their bytes tell them apart.
    const std::string first = "Twin601375";
    const std::string second = "Twin950255";
    DataStore store;
    AddPlayer(store, "10.0.0.1", {first});
    AddPlayer(store, "10.0.0.2", {second});
    AddPlayer(store, "10.0.0.3", {second, first});
    AddPlayer(store, "10.0.0.4", {second});
    AddPlayer(store, "10.0.0.5", {first});
    const Identities ids = Identities::Build(store, {.MaxNameSpread = 3});
    ASSERT_EQ(ids.NameCount(), 2);
    EXPECT_EQ(NamesOf(ids, "10.0.0.3"), (Texts{second, first}));
    const std::vector<std::pair<std::string, Texts>> expected = {
        {first, {"10.0.0.1", "10.0.0.3", "10.0.0.5"}},
        {second, {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
    };
    for (int name = 0; name < ids.NameCount(); ++name) {
        Texts addresses;
        for (const int address : ids.AddressesOf(name)) {
            addresses.push_back(ids.AddressText(address));
        }
        EXPECT_EQ((std::pair{std::string(ids.NameText(name)), addresses}), expected[name]);
        EXPECT_EQ(ids.Role(name), NameRole::Links) << ids.NameText(name);
    }
}

TEST(Identities, AddressesAscendByValueAndRecordsOfOneValueMerge) {
    DataStore store;
    AddPlayer(store, "192.168.1.1", {"A"});
    AddPlayer(store, "10.0.0.10", {"B"});
    AddPlayer(store, "10.0.0.9", {"A"});
    AddPlayer(store, "10.0.0.10", {"C"}); // the same address again, in a second record
    AddPlayer(store, "9.255.255.255", {"C"});
    const Identities ids = Identities::Build(store);
    ASSERT_EQ(ids.AddressCount(), 4);
    EXPECT_EQ(IdentityAddressesOf(ids, "10.0.0.10"), (Texts{"9.255.255.255", "10.0.0.10"}));
    EXPECT_EQ(NamesOf(ids, "10.0.0.10"), (Texts{"B", "C"}));
    EXPECT_EQ(IdentityAddressesOf(ids, "192.168.1.1"), (Texts{"10.0.0.9", "192.168.1.1"}));
    // Identities are numbered by their lowest address.
    EXPECT_EQ(ids.IdentityOf(ids.FindAddress(IPToValue("9.255.255.255"))), 0);
    EXPECT_EQ(ids.IdentityOf(ids.FindAddress(IPToValue("10.0.0.9"))), 1);
}

TEST(Identities, FindingsAndLinksOfAnIdentity) {
    const Identities ids = Identities::Build(SampleStore(), {.MaxNameSpread = 3});
    const int identity = ids.IdentityOf(ids.FindAddress(IPToValue("10.0.0.9")));
    // The cheater flag reaches 10.0.0.9 through Kilo, seen from the cheater's address.
    EXPECT_TRUE(ids.Flagged(identity));
    EXPECT_FALSE(ids.Flagged(ids.IdentityOf(ids.FindAddress(IPToValue("172.16.0.1")))));
    EXPECT_EQ(DescribeIdentity(ids, identity),
              "Identity 2: 2 addresses, flagged\n"
              "  10.0.0.9          Kilo, Player (common name: 4 addresses)\n"
              "  172.16.0.2        Kilo\n"
              "  finding 172.16.0.2      Kilo: Aimbot (imported)\n"
              "  linked by Kilo (2 addresses): 10.0.0.9, 172.16.0.2\n");
    const int ghost = ids.IdentityOf(ids.FindAddress(IPToValue("10.9.9.9")));
    EXPECT_EQ(DescribeIdentity(ids, ghost), "Identity 3: 1 address, flagged\n"
                                            "  10.9.9.9          Ghost\n"
                                            "  finding 10.9.9.9        Ghost: Wallhack (found)\n");
}

TEST(Identities, EmptyTablesHaveNoIdentity) {
    const Identities ids = Identities::Build(DataStore{});
    EXPECT_EQ(ids.AddressCount(), 0);
    EXPECT_EQ(ids.IdentityCount(), 0);
    EXPECT_TRUE(SearchIdentities(ids, "*").Identities.empty());
    EXPECT_EQ(IdentitiesCsv(ids, {}), "identity,address,names,findings\r\n");
}

TEST(IdentitySearch, QueriesFindTheIdentitiesThatHoldAMatch) {
    DataStore store;
    AddPlayer(store, "10.0.0.7", {"Vex"});
    AddPlayer(store, "10.0.1.8", {"xXSniperXx"});
    AddPlayer(store, "100.0.0.1", {"Zed"});
    AddPlayer(store, "192.168.1.20", {"Ab?c"});
    AddPlayer(store, "10.0.0.70", {"\xc9lan"}); // É in Windows-1252
    AddPlayer(store, "1.2.3.4", {"10.0.0.7"});  // a name that looks like an address
    const Identities ids = Identities::Build(store);

    struct Case {
        const char* query;
        Texts addresses; // the lowest address of each identity found
    };
    const std::vector<Case> cases = {
        {"10.0.0.7", {"10.0.0.7"}},                     // a whole address, not the name
        {"10.0.0.", {"10.0.0.7", "10.0.0.70"}},         // a prefix ending in "."
        {"10.", {"10.0.0.7", "10.0.0.70", "10.0.1.8"}}, // 100.0.0.1 is not under 10.
        {"10.0.0.77", {}},                              // no such address
        // Two or three numbers without the final ".": the prefix, and a name pattern too.
        {"10.0.0", {"1.2.3.4", "10.0.0.7", "10.0.0.70"}},
        {"10.0", {"1.2.3.4", "10.0.0.7", "10.0.0.70", "10.0.1.8"}},
        {"192.168.1", {"192.168.1.20"}},
        {"10", {"1.2.3.4"}},      // one number: a name pattern only
        {"10.0.0.7.", {}},        // too long for an address: a name
        {"300.0.0.1", {}},        // not an address: a name pattern
        {"vex", {"10.0.0.7"}},    // ASCII letters in either case
        {"SNIPER", {"10.0.1.8"}}, // anywhere in the name
        {"x*x", {"10.0.1.8"}},    // "*" any run
        {"v?x", {"10.0.0.7"}},    // "?" exactly one character
        {"v??x", {}},
        {"?????????", {"10.0.1.8"}}, // only wildcards: a character each
        {"ab?c", {"192.168.1.20"}},  // "?" also matches a "?" itself
        {"\xe9lan", {}},             // only ASCII letters fold
        {"\xc9LAN", {"10.0.0.70"}},
        {"*", {"1.2.3.4", "10.0.0.7", "10.0.0.70", "10.0.1.8", "100.0.0.1", "192.168.1.20"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const SearchResult result = SearchIdentities(ids, c.query);
        Texts found;
        for (const int identity : result.Identities) {
            found.push_back(ids.AddressText(ids.AddressesOfIdentity(identity)[0]));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.addresses) << "query: " << c.query;
    }
}

TEST(IdentitySearch, CommonNamesAreStillFound) {
    DataStore store;
    for (const char* ip : {"1.0.0.1", "1.0.0.2", "1.0.0.3"}) {
        AddPlayer(store, ip, {"Player"});
    }
    const Identities ids = Identities::Build(store, {.MaxNameSpread = 2});
    EXPECT_EQ(ids.IdentityCount(), 3);
    EXPECT_EQ(SearchIdentities(ids, "player").Identities.size(), 3u);
}

TEST(Cp1252, ConvertsEveryByteAndBack) {
    struct Case {
        std::string cp1252;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"Vex", "Vex"},
        {"\x80", "\xe2\x82\xac"}, // euro sign
        {"\x9f", "\xc5\xb8"},     // Y with diaeresis
        {"\x81", "\xc2\x81"},     // undefined: the control character of that number
        {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
        {"\xff", "\xc3\xbf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
    EXPECT_EQ(Utf8ToCp1252("\xe4\xb8\xad"), std::nullopt); // a character it cannot write
    EXPECT_EQ(Utf8ToCp1252("\xe9"), std::nullopt);         // not UTF-8
    EXPECT_EQ(Utf8ToCp1252("\xc0\xa9"), std::nullopt);     // overlong
}

TEST(IdentitiesCsv, OneRowPerAddressQuotedWhereNeeded) {
    DataStore store;
    AddPlayer(store, "10.0.0.7", {"Vex", "A,\"B\""});
    AddPlayer(store, "10.0.0.8", {"Vex", "\xe9"});
    store.Cheaters.Add({"Vex", "Aimbot\r\n", "10.0.0.8", IPToValue("10.0.0.8")});
    const Identities ids = Identities::Build(store);
    EXPECT_EQ(IdentitiesCsv(ids, {0}), "identity,address,names,findings\r\n"
                                       "1,10.0.0.7,\"Vex; A,\"\"B\"\"\",\r\n"
                                       "1,10.0.0.8,Vex; \xc3\xa9,Vex: Aimbot (found)\r\n");
}

// Everything the identities hold, numbering included: a line per address, name and
// identity.
std::vector<std::string> Dump(const Identities& ids) {
    std::vector<std::string> lines;
    auto list = [&lines](const char* what, std::span<const int> items) {
        lines.back() += what;
        for (const int item : items) {
            lines.back() += ' ';
            lines.back() += std::to_string(item);
        }
    };
    for (int address = 0; address < ids.AddressCount(); ++address) {
        lines.push_back(ids.AddressText(address));
        lines.back() += " identity ";
        lines.back() += std::to_string(ids.IdentityOf(address));
        list(" names", ids.NamesOf(address));
        list(" findings", ids.FindingsOf(address));
    }
    for (int name = 0; name < ids.NameCount(); ++name) {
        lines.emplace_back(ids.NameText(name));
        lines.back() += " role ";
        lines.back() += std::to_string(static_cast<int>(ids.Role(name)));
        list(" addresses", ids.AddressesOf(name));
    }
    for (int identity = 0; identity < ids.IdentityCount(); ++identity) {
        lines.emplace_back("identity");
        list("", ids.AddressesOfIdentity(identity));
    }
    return lines;
}

TEST(Identities, TwoThreadsBuildWhatOneBuilds) {
    // Imported name lists and found names; names each address repeats, names shared by
    // neighbours, by addresses of both halves of the table and by many (common); the two
    // names whose hashes agree, one in each half first; cheaters with names.
    DataStore store;
    const int count = 400;
    std::vector<std::string> ips;
    for (int i = 0; i < count; ++i) {
        std::string ip = "10.1.";
        ip += std::to_string(i / 200);
        ip += '.';
        ip += std::to_string(i % 200 + 1);
        ips.push_back(ip);
    }
    for (int i = 0; i < count; ++i) {
        std::string own = "Own";
        own += std::to_string(i);
        std::string pair = "Pair";
        pair += std::to_string(i / 2);
        std::string across = "Across";
        across += std::to_string(i % (count / 2)); // i and i + 200
        std::vector<std::string> names = {own, pair, across, i % 7 == 0 ? "Twin601375" : own};
        if (i % 5 == 0) {
            names.emplace_back("Common");
        }
        if (i == count - 3) {
            names.emplace_back("Twin950255");
        }
        if (i < count / 4) {
            std::string line;
            for (const std::string& name : names) {
                line += line.empty() ? "" : " ";
                line += name;
            }
            names = {line};
        }
        AddPlayer(store, ips[static_cast<std::size_t>(i)], names);
        if (i + 1 == count / 4) {
            store.Players.TakeAddedIntoImported();
        }
    }
    // A second record of some addresses, later in the table.
    for (int i = 0; i < count; i += 9) {
        AddPlayer(store, ips[static_cast<std::size_t>(i)], {"Later", "Twin950255"});
    }
    store.Cheaters.Add({"Ghost", "Aimbot\r\n", "10.1.0.9", IPToValue("10.1.0.9")});
    store.Cheaters.Add({"Across7", "Aimbot\r\n", "10.9.9.9", IPToValue("10.9.9.9")});

    struct Restore {
        ~Restore() { Identities::SetTwoThreadsFrom(0); }
    } restore;
    Identities::SetTwoThreadsFrom(std::numeric_limits<std::size_t>::max());
    const Identities one = Identities::Build(store, {.MaxNameSpread = 40});
    Identities::SetTwoThreadsFrom(1);
    const Identities two = Identities::Build(store, {.MaxNameSpread = 40});
    const std::vector<std::string> expected = Dump(one);
    const std::vector<std::string> got = Dump(two);
    ASSERT_EQ(got.size(), expected.size());
    const auto at = std::mismatch(expected.begin(), expected.end(), got.begin()).first;
    EXPECT_TRUE(at == expected.end())
        << got[static_cast<std::size_t>(at - expected.begin())] << " instead of " << *at;
    // Both twins are names of their own; links join addresses of both halves.
    EXPECT_EQ(one.NameCount(), count + count / 2 + count / 2 + 5);
    EXPECT_EQ(IdentityAddressesOf(one, "10.1.0.1"),
              (Texts{"10.1.0.1", "10.1.0.2", "10.1.1.1", "10.1.1.2"}));
}

} // namespace
} // namespace tovra
