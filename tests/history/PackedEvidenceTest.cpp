// The packed evidence of an address: what goes in comes out, a name or finding seen
// again keeps the right first and last place, and damaged bytes are told apart from
// the end without reading past them.
#include "history/PackedEvidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

// Reads entries until Next returns false, which it does both at a clean end and on damage; only
// Damaged, asked after the loop, tells the two apart. Callers that pass no pointer ignore the
// difference.
std::vector<PackedName> Names(std::string_view bytes, bool* damaged = nullptr) {
    PackedReader reader(bytes);
    std::vector<PackedName> names;
    PackedName name;
    while (reader.Next(name)) {
        names.push_back(name);
    }
    if (damaged != nullptr) {
        *damaged = reader.Damaged();
    }
    return names;
}

// Entries are appended back to back with no count or header, so packing just the first entry gives
// the offset where the second one begins.
std::string Pack(const std::vector<PackedName>& names) {
    std::string bytes;
    for (const PackedName& name : names) {
        name.AppendTo(bytes);
    }
    return bytes;
}

// Compares all four fields of a place one by one, so every test can check a whole place in one
// expression.
bool Same(const StoredPlace& a, const StoredPlace& b) {
    return a.Time == b.Time && a.Log == b.Log && a.Line == b.Line && a.Offset == b.Offset;
}

TEST(PackedEvidence, NamesAndFindingsComeOutAsTheyWentIn) {
    const std::string big(300, '\xE9'); // longer than one length byte, Windows-1252
    const std::vector<PackedName> names = {
        {"", 1, {0, 1, 1, 0}, {0, 1, 1, 0}},
        {"Kilo", 3, {20060114201102, 7, 2, 41}, {20060115090000, 9, 1u << 31, 1ull << 40}},
        {big, ~0ull, {~0ull, ~0ull, ~0ull, ~0ull}, {1, 2, 3, 4}},
    };
    // The three entries cover an empty name, ordinary values, and all-ones numbers with a 300-byte
    // name, so the smallest and largest encodings both round-trip.
    const std::string packed = Pack(names);
    const std::vector<PackedName> out = Names(packed);
    ASSERT_EQ(out.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(out[i].Name, names[i].Name);
        EXPECT_EQ(out[i].Count, names[i].Count);
        EXPECT_TRUE(Same(out[i].First, names[i].First) && Same(out[i].Last, names[i].Last)) << i;
    }

    std::string bytes;
    // The blanks around the name must survive packing unchanged, and an empty name must stay empty
    // rather than vanish.
    PackedFinding{"[Cheat Package]Aimbot.u", " Kilo ", {5, 1, 2, 3}, {6, 4, 5, 6}}.AppendTo(bytes);
    PackedFinding{"Keybind", "", {0, 1, 2, 3}, {0, 1, 2, 3}}.AppendTo(bytes);
    PackedReader reader(bytes);
    PackedFinding finding;
    ASSERT_TRUE(reader.Next(finding));
    EXPECT_EQ(finding.Type, "[Cheat Package]Aimbot.u");
    EXPECT_EQ(finding.Name, " Kilo ");
    EXPECT_TRUE(Same(finding.Last, StoredPlace{6, 4, 5, 6}));
    ASSERT_TRUE(reader.Next(finding));
    EXPECT_EQ(finding.Type, "Keybind");
    EXPECT_EQ(finding.Name, "");
    // After the last entry Next returns false and Damaged stays false: running out of bytes
    // exactly at an entry's end is a clean end.
    EXPECT_FALSE(reader.Next(finding));
    EXPECT_FALSE(reader.Damaged());
}

TEST(PackedEvidence, FindingsOfEveryTextLengthComeOutAsTheyWentIn) {
    // Short texts and long ones are packed each their own way; the largest numbers take
    // the most bytes.
    const StoredPlace most{~0ull, ~0ull, ~0ull, ~0ull};
    // The lengths put texts on each side of 127 and 128 bytes, plus empty texts and one of several
    // thousand bytes, so each packing way is crossed.
    for (const auto& [typeLength, nameLength] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {127, 33}, {128, 32}, {100, 61}, {300, 0}, {0, 300}, {5000, 70}}) {
        const std::string type(typeLength, 'T');
        const std::string name(nameLength, '\xE9');
        std::string bytes;
        PackedFinding{type, name, most, {1, 2, 3, 4}}.AppendTo(bytes);
        // A second finding follows the first, so a length misread in the first would shift the
        // second and show up in its fields.
        PackedFinding{"Keybind", "Kilo", {5, 6, 7, 8}, most}.AppendTo(bytes);
        PackedReader reader(bytes);
        PackedFinding finding;
        ASSERT_TRUE(reader.Next(finding)) << typeLength << ", " << nameLength;
        EXPECT_EQ(finding.Type, type);
        EXPECT_EQ(finding.Name, name);
        EXPECT_TRUE(Same(finding.First, most) && Same(finding.Last, StoredPlace{1, 2, 3, 4}));
        ASSERT_TRUE(reader.Next(finding)) << typeLength << ", " << nameLength;
        EXPECT_EQ(finding.Type, "Keybind");
        EXPECT_EQ(finding.Name, "Kilo");
        EXPECT_TRUE(Same(finding.First, StoredPlace{5, 6, 7, 8}) && Same(finding.Last, most));
        EXPECT_FALSE(reader.Next(finding));
        EXPECT_FALSE(reader.Damaged());
    }
}

// Each case holds the kept first and last, the newly seen first and last, and the pair the merge
// must leave.
struct MergeCase {
    StoredPlace heldFirst, heldLast, seenFirst, seenLast;
    StoredPlace first, last; // what the merge keeps
    const char* what;
};

TEST(PackedEvidence, ANameSeenAgainKeepsTheEarlierFirstAndTheLaterLast) {
    const StoredPlace early{20060101100000, 1, 10, 100};
    const StoredPlace late{20060301100000, 2, 20, 200};
    // A Time of 0 counts as having no time. In the case where the new entry has no time, held
    // early..late merged with none1..none1 keeps first early and takes last none1.
    const StoredPlace none1{0, 3, 30, 300};
    const StoredPlace none2{0, 4, 40, 400};
    const MergeCase cases[] = {
        {early, early, late, late, early, late, "a later run"},
        {late, late, early, early, early, late, "an older log read later"},
        {none1, none1, none2, none2, none1, none2, "no times: the held first, the new last"},
        {early, late, none1, none1, early, none1, "new without a time: its last replaces"},
        {none1, none1, early, late, none1, late, "held without a time: its first stays"},
        {early, late, early, early, early, late, "equal first times: the held one"},
    };
    for (const MergeCase& c : cases) {
        PackedName held{"Kilo", 2, c.heldFirst, c.heldLast};
        MergeSeen(held, PackedName{"Kilo", 5, c.seenFirst, c.seenLast});
        EXPECT_TRUE(Same(held.First, c.first)) << c.what;
        EXPECT_TRUE(Same(held.Last, c.last)) << c.what;
        // Counts add on every merge: the held 2 plus the seen 5 gives 7, whatever the places.
        EXPECT_EQ(held.Count, 7u) << c.what;

        PackedFinding finding{"Aimbot", "Kilo", c.heldFirst, c.heldLast};
        // A finding merges places the same way as a name, but keeps its own Name even when the
        // seen one differs.
        MergeSeen(finding, PackedFinding{"Aimbot", "Other", c.seenFirst, c.seenLast});
        EXPECT_TRUE(Same(finding.First, c.first) && Same(finding.Last, c.last)) << c.what;
        EXPECT_EQ(finding.Name, "Kilo") << "the name it was first counted with";
    }
}

TEST(PackedEvidence, MergedValuesHoldEveryNameOnceInOrder) {
    const StoredPlace p{20060101100000, 1, 1, 0};
    const std::string held = Pack({{"Alpha", 1, p, p}, {"Kilo", 2, p, p}, {"Zed", 1, p, p}});
    const std::string seen = Pack({{"Bravo", 4, p, p}, {"Kilo", 3, p, p}, {"Zulu", 1, p, p}});
    std::string merged;
    // Both inputs are in name order, and the result interleaves them in that order. The shared
    // Kilo appears once, with 2 + 3 = 5.
    ASSERT_TRUE(MergePackedNames(held, seen, merged));
    const std::vector<PackedName> out = Names(merged);
    std::vector<std::string> text;
    for (const PackedName& name : out) {
        text.push_back(std::string(name.Name) + "=" + std::to_string(name.Count));
    }
    EXPECT_EQ(text, (std::vector<std::string>{"Alpha=1", "Bravo=4", "Kilo=5", "Zed=1", "Zulu=1"}));
    std::string alone;
    // With nothing held, the merge gives back the seen bytes exactly.
    ASSERT_TRUE(MergePackedNames("", seen, alone));
    EXPECT_EQ(alone, seen);
}

TEST(PackedEvidence, DamagedBytesAreToldAndNeverReadPast) {
    // The large field values make each entry span many bytes, so the cut loop tries many positions
    // inside an entry.
    const StoredPlace p{20060101100000, 300, 70000, 1ull << 35};
    const std::string bytes = Pack({{"Kilo", 2, p, p}, {"Vex", 1, p, p}});
    const std::size_t firstEnd = Pack({{"Kilo", 2, p, p}}).size();
    // Cut anywhere: whole entries come out, a cut inside one is damage.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        bool damaged = false;
        const std::vector<PackedName> out = Names(std::string_view(bytes).substr(0, cut), &damaged);
        // Cutting at 0 gives no names and no damage, and cutting at firstEnd gives one name and no
        // damage. Any other cut ends inside an entry, which is reported as damage, and only
        // entries wholly before the cut come out.
        const bool onSeam = cut == 0 || cut == firstEnd;
        EXPECT_EQ(damaged, !onSeam) << "cut at " << cut;
        EXPECT_EQ(out.size(), cut >= firstEnd ? 1u : 0u) << "cut at " << cut;
    }
    const std::string hostile[] = {
        std::string(12, '\x80'),         // a number that never ends
        std::string("\xFF\xFF\xFF\x0F"), // a name longer than the value
        std::string("\x02Ki"),           // a name and nothing after it
    };
    for (const std::string& value : hostile) {
        bool damaged = false;
        EXPECT_TRUE(Names(value, &damaged).empty());
        EXPECT_TRUE(damaged);
        std::string merged;
        // Damage in either input makes the merge fail: here the held bytes are sound and the seen
        // ones are bad, and the findings merge below has the bad bytes on the held side.
        EXPECT_FALSE(MergePackedNames(bytes, value, merged));
        EXPECT_FALSE(MergePackedFindings(value, "", merged));
    }
}

} // namespace
} // namespace tovra
