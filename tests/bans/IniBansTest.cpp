// The merge of addresses into a server's IPPolicies list, on whole ini files: what is
// added, where, how it is numbered, and that every other byte stays.
#include "bans/IniBans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

using Strings = std::vector<std::string>;

// One row of the merge table: the ini text, addresses and entry limit handed to PlanIniBans, and
// every list the plan must report back. The trailing lists default to empty, so a row names only
// the lists it expects to be filled.
struct Case {
    const char* name;
    std::string ini;
    Strings addresses;
    int max;
    std::string expected; // the file afterwards
    Strings added = {};
    Strings alreadyDenied = {};
    Strings accepted = {}; // left out for an ACCEPT: "address@line"
    // Addresses that were not written because the list had no room left.
    Strings overLimit = {};
};

// A section other than the server's, with CR LF ends. When no server section exists, the appended
// one follows a blank line in the same line-end style.
const std::string kUrl = "[URL]\r\nPort=7777\r\n";

// Each case is checked on the resulting text, the Changed flag and every reported list. Each case
// is then run again on its own output, to show the merge reaches a fixed point.
TEST(IniBans, MergesTheAddressesIntoTheList) {
    const std::vector<Case> cases = {
        {"no section: appended after a blank line, ACCEPT,* first",
         kUrl,
         {"1.2.3.4"},
         50,
         kUrl + "\r\n[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.2.3.4\r\n",
         {"1.2.3.4"}},
        {"an empty file gets the section alone",
         "",
         {"1.2.3.4"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.2.3.4\r\n",
         {"1.2.3.4"}},
        {"no section and nothing to deny: nothing changes", kUrl, {}, 50, kUrl},
        {"a last line without its end gets one before the appended section",
         "[URL]\nPort=7777",
         {"1.2.3.4"},
         50,
         "[URL]\nPort=7777\n\n[Engine.GameInfo]\nIPPolicies[0]=ACCEPT,*\nIPPolicies[1]=DENY,1.2.3."
         "4\n",
         {"1.2.3.4"}},
        {"ACCEPT,* only, LF file: added after it, other sections kept",
         "; the admin's "
         "note\n[Engine.GameInfo]\nbLowGore=False\nIPPolicies[0]=ACCEPT,*\n\n[X]\na=1\n",
         {"5.6.7.8", "1.2.3.4", "5.6.7.8"},
         50,
         "; the admin's note\n[Engine.GameInfo]\nbLowGore=False\nIPPolicies[0]=ACCEPT,*\n"
         "IPPolicies[1]=DENY,5.6.7.8\nIPPolicies[2]=DENY,1.2.3.4\n\n[X]\na=1\n",
         {"5.6.7.8", "1.2.3.4"}},
        {"existing DENY entries, exact and wildcard, in any case",
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nipPolicies[1]=deny,1.2.3.4\r\n"
         "IPPolicies[2]=Deny,10.0.*\r\nAdminPassword=secret\r\n",
         {"1.2.3.4", "10.0.5.6", "9.9.9.9", "10.1.0.1"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nipPolicies[1]=deny,1.2.3.4\r\n"
         "IPPolicies[2]=Deny,10.0.*\r\nIPPolicies[3]=DENY,9.9.9.9\r\n"
         "IPPolicies[4]=DENY,10.1.0.1\r\nAdminPassword=secret\r\n",
         {"9.9.9.9", "10.1.0.1"},
         {"1.2.3.4", "10.0.5.6"}},
        {"an explicit ACCEPT after a DENY lets the address in: left out and named",
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,10.0.0.*\r\n"
         "IPPolicies[2]=accept,10.0.0.7\r\n",
         {"10.0.0.7", "10.0.0.8"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,10.0.0.*\r\n"
         "IPPolicies[2]=accept,10.0.0.7\r\n",
         {},
         {"10.0.0.8"},
         {"10.0.0.7@4"}},
        {"a DENY after the admin's ACCEPT prefix decides",
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,10.0.*\r\nIPPolicies[1]=DENY,10.0.0.9\r\n",
         {"10.0.0.9", "10.0.0.10"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,10.0.*\r\nIPPolicies[1]=DENY,10.0.0.9\r\n",
         {},
         {"10.0.0.9"},
         {"10.0.0.10@2"}},
        {"an ACCEPT,* after a DENY lets everyone in again: the DENY goes after it",
         "[Engine.GameInfo]\r\nIPPolicies[0]=DENY,1.2.3.4\r\nIPPolicies[1]=ACCEPT,*\r\n",
         {"1.2.3.4"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=DENY,1.2.3.4\r\nIPPolicies[1]=ACCEPT,*\r\n"
         "IPPolicies[2]=DENY,1.2.3.4\r\n",
         {"1.2.3.4"}},
        {"a gap is closed even when nothing is added",
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[2]=DENY,1.1.1.1\r\n",
         {"1.1.1.1"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.1.1.1\r\n",
         {},
         {"1.1.1.1"}},
        {"entries in the server's order, one block where the first stood, empty slots gone",
         "[Engine.GameInfo]\r\nIPPolicies[3]=DENY,3.3.3.3 \r\nbA=1\r\nIPPolicies[0]=ACCEPT,*\r\n"
         "IPPolicies[1]=\r\n\r\n[Engine.GameInfo]\r\nIPPolicies[2]=DENY,2.2.2.2\r\n",
         {"4.4.4.4"},
         50,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,2.2.2.2\r\n"
         "IPPolicies[2]=DENY,3.3.3.3 \r\nIPPolicies[3]=DENY,4.4.4.4\r\nbA=1\r\n\r\n"
         "[Engine.GameInfo]\r\n",
         {"4.4.4.4"}},
        {"a full list adds nothing and counts what did not fit",
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.1.1.1\r\n"
         "IPPolicies[2]=DENY,2.2.2.2\r\n",
         {"3.3.3.3", "4.4.4.4"},
         3,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.1.1.1\r\n"
         "IPPolicies[2]=DENY,2.2.2.2\r\n",
         {},
         {},
         {},
         {"3.3.3.3", "4.4.4.4"}},
        {"the limit counts the ACCEPT,* a new list starts with",
         "[Engine.GameInfo]\r\n",
         {"1.1.1.1", "2.2.2.2"},
         2,
         "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.1.1.1\r\n",
         {"1.1.1.1"},
         {},
         {},
         {"2.2.2.2"}},
        {"mixed line ends: each line keeps its own, new ones follow the file's",
         "[URL]\nPort=7777\r\n[engine.gameinfo]\r\nIPPolicies[0]=ACCEPT,*\n\r\n[X]\r\n",
         {"1.2.3.4"},
         50,
         "[URL]\nPort=7777\r\n[engine.gameinfo]\r\nIPPolicies[0]=ACCEPT,*\n"
         "IPPolicies[1]=DENY,1.2.3.4\r\n\r\n[X]\r\n",
         {"1.2.3.4"}},
        {"a section without entries gets them after its last line",
         "[Engine.GameInfo]\r\nbA=1\r\n\r\n[X]\r\nb=2",
         {"1.2.3.4"},
         50,
         "[Engine.GameInfo]\r\nbA=1\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.2.3.4\r\n"
         "\r\n[X]\r\nb=2",
         {"1.2.3.4"}},
        {"a byte order mark before the section, and a last entry without its end",
         "\xEF\xBB\xBF[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*",
         {"1.2.3.4"},
         50,
         "\xEF\xBB\xBF[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.2.3."
         "4\r\n",
         {"1.2.3.4"}},
        {"entries of other sections and comments are not the server's list",
         "[Botpack.Other]\r\nIPPolicies[0]=DENY,1.2.3.4\r\n[Engine.GameInfo]\r\n"
         ";IPPolicies[1]=DENY,1.2.3.4\r\nIPPolicies[0]=ACCEPT,*\r\nIPPoliciesNote=x\r\n",
         {"1.2.3.4"},
         50,
         "[Botpack.Other]\r\nIPPolicies[0]=DENY,1.2.3.4\r\n[Engine.GameInfo]\r\n"
         ";IPPolicies[1]=DENY,1.2.3.4\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[1]=DENY,1.2.3.4\r\n"
         "IPPoliciesNote=x\r\n",
         {"1.2.3.4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BanPlan plan = PlanIniBans(c.ini, c.addresses, c.max);
        // A refusal stops the case here, with its reason shown, before any empty text is compared.
        ASSERT_FALSE(plan.Refused) << plan.Reason;
        EXPECT_EQ(plan.Text, c.expected);
        // Changed is expected exactly when the bytes differ. The gap case changes the text through
        // renumbering alone, even though it adds nothing.
        EXPECT_EQ(plan.Changed, c.expected != c.ini);
        EXPECT_EQ(plan.Added, c.added);
        EXPECT_EQ(plan.AlreadyDenied, c.alreadyDenied);
        Strings accepted;
        for (const AcceptedAddress& a : plan.Accepted) {
            // Each accepted address is flattened to "address@line", so that a single comparison
            // checks both fields.
            accepted.push_back(a.Address + "@" + std::to_string(a.Line));
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(plan.OverLimit, c.overLimit);

        // A second run over its own output changes nothing.
        const BanPlan again = PlanIniBans(plan.Text, c.addresses, c.max);
        ASSERT_FALSE(again.Refused) << again.Reason;
        // On the second run, every address is already covered and the numbering has no gap, so the
        // text must come back unchanged.
        EXPECT_FALSE(again.Changed) << again.Text;
        EXPECT_TRUE(again.Added.empty());
    }
}

// The gap at index 1 forces renumbering. The entry at [2] is removed and written again as [1], the
// new address takes [2], and the preview marks removals with "- " and additions with "+ ".
TEST(IniBans, ShowsTheLinesThatChange) {
    const BanPlan plan =
        PlanIniBans("[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\nIPPolicies[2]=DENY,1.1.1.1\r\n",
                    Strings{"2.2.2.2"}, 50);
    EXPECT_EQ(plan.RemovedLines, Strings{"IPPolicies[2]=DENY,1.1.1.1"});
    EXPECT_EQ(plan.AddedLines,
              (Strings{"IPPolicies[1]=DENY,1.1.1.1", "IPPolicies[2]=DENY,2.2.2.2"}));
    EXPECT_TRUE(plan.Renumbered);
    // With a limit of 50 and only valid addresses, the renumbering note is the only detail. It
    // gives the new range, 0 to 2.
    EXPECT_EQ(BanDetails(plan, 50),
              Strings{"the list was not numbered 0, 1, 2, ... without a gap: renumbered 0 to 2"});

    EXPECT_EQ(BanPreviewLines(plan),
              (Strings{"- IPPolicies[2]=DENY,1.1.1.1", "+ IPPolicies[1]=DENY,1.1.1.1",
                       "+ IPPolicies[2]=DENY,2.2.2.2"}));

    // In an empty file, the section header itself counts among the added lines, and nothing is
    // removed.
    const BanPlan appended = PlanIniBans("", Strings{"2.2.2.2"}, 50);
    EXPECT_TRUE(appended.SectionAppended);
    EXPECT_EQ(appended.AddedLines, (Strings{"[Engine.GameInfo]", "IPPolicies[0]=ACCEPT,*",
                                            "IPPolicies[1]=DENY,2.2.2.2"}));
    EXPECT_TRUE(appended.RemovedLines.empty());
}

TEST(IniBans, RefusesLinesItCannotUnderstandAndNamesThem) {
    struct Refused {
        std::string entry; // the third line of the file
        std::string reason;
    };
    // Indexes must be plain decimal numbers, without spaces, signs or leading zeros. The key must
    // start its line with nothing around the "=", and the value must be ACCEPT or DENY followed by
    // a non-empty mask. A repeated index names the line where it was first given.
    const std::vector<Refused> cases = {
        {"IPPolicies[x]=DENY,1.2.3.4", "not a number"},
        {"IPPolicies[ 3 ]=DENY,1.2.3.4", "not a number"},
        {"IPPolicies[03]=DENY,1.2.3.4", "leading zeros"},
        {"IPPolicies[-1]=DENY,1.2.3.4", "not a number"},
        {"IPPolicies[1=DENY,1.2.3.4", "not a number"},
        {"IPPolicies=DENY,1.2.3.4", "needs an index"},
        {"IPPolicies[1] = DENY,1.2.3.4", "nothing around the \"=\""},
        {"  IPPolicies[1]=DENY,1.2.3.4", "beginning of its line"},
        {"IPPolicies[1]=BAN,1.2.3.4", "neither ACCEPT nor DENY"},
        {"IPPolicies[1]= DENY,1.2.3.4", "neither ACCEPT nor DENY"},
        {"IPPolicies[1]=DENY", "no address mask"},
        {"IPPolicies[1]=DENY,", "no address mask"},
        {"IPPolicies[0]=DENY,1.2.3.4", "index 0 is given twice (also on line 2)"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.entry);
        // No limit is passed here, so PlanIniBans uses its default limit.
        const BanPlan plan =
            PlanIniBans("[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\n" + c.entry + "\r\n",
                        Strings{"9.9.9.9"});
        ASSERT_TRUE(plan.Refused);
        EXPECT_TRUE(plan.Reason.starts_with("line 3: ")) << plan.Reason;
        EXPECT_NE(plan.Reason.find(c.reason), std::string::npos) << plan.Reason;
        EXPECT_TRUE(plan.Added.empty());
        EXPECT_TRUE(plan.Text.empty());
    }
    // The explicit length of 6 keeps the embedded NUL bytes, which a plain literal would cut off.
    // Either input is refused as not single-byte text.
    for (const std::string& ini : {std::string("\xFF\xFE[\0E\0", 6), std::string("[a]\r\n\0", 6)}) {
        const BanPlan plan = PlanIniBans(ini, Strings{"9.9.9.9"});
        ASSERT_TRUE(plan.Refused);
        EXPECT_NE(plan.Reason.find("not single-byte text"), std::string::npos) << plan.Reason;
    }
}

// Only four dot-separated decimal parts, each between 0 and 255 and without leading zeros, are
// ever written. An address carrying CR LF and a section header, a wildcard, 256, 01, three parts
// and the empty string all go to NotAddresses, in the order given.
TEST(IniBans, OnlyDottedAddressesAreEverWritten) {
    const std::string ini = "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\n";
    const Strings addresses = {
        "1.2.3.4", "1.2.3.4\r\n[Evil]", "10.0.0.*", "256.1.1.1", "01.2.3.4", "1.2.3", "",
        "0.0.0.0"};
    const BanPlan plan = PlanIniBans(ini, addresses);
    EXPECT_EQ(plan.Added, (Strings{"1.2.3.4", "0.0.0.0"}));
    EXPECT_EQ(plan.NotAddresses,
              (Strings{"1.2.3.4\r\n[Evil]", "10.0.0.*", "256.1.1.1", "01.2.3.4", "1.2.3", ""}));
    EXPECT_EQ(plan.Text, ini + "IPPolicies[1]=DENY,1.2.3.4\r\nIPPolicies[2]=DENY,0.0.0.0\r\n");
    // BanCounts reports the counts in a fixed order: added, already denied, accepted, over the
    // limit, not an address.
    EXPECT_EQ(BanCounts(plan),
              "2 added, 0 already denied, 0 left out for an ACCEPT, 0 over the limit, 6 not an "
              "address");
}

TEST(IniBans, EntriesToPasteAreNumberedFromTheFirstIndexUpToTheLimit) {
    const BanPlan plan =
        PlanBanEntries(Strings{"1.1.1.1", "2.2.2.2", "1.1.1.1", "x", "3.3.3.3"}, 1, 3);
    EXPECT_EQ(plan.Text, "IPPolicies[1]=DENY,1.1.1.1\r\nIPPolicies[2]=DENY,2.2.2.2\r\n");
    EXPECT_EQ(plan.OverLimit, Strings{"3.3.3.3"});
    EXPECT_EQ(plan.NotAddresses, Strings{"x"});
    // The details list the over-limit addresses before the ones that are not addresses, each
    // followed by the addresses it concerns.
    EXPECT_EQ(BanDetails(plan, 3),
              (Strings{"over the limit of 3 entries: 3.3.3.3", "not an address, left out: x"}));
}

} // namespace
} // namespace tovra
