// The evidence index keeps every sighting and finding in small numbered entries: what
// it gives back must be what plain values merged one by one give, across logs, with
// and without times, in any order, and past the sizes where its tables grow.
#include "evidence/Evidence.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tovra {
namespace {

using Key = std::pair<std::string, std::string>;

// The same merges over plain values: what the index must agree with.
struct Plain {
    std::map<Key, SightingSpan> sightings;
    std::map<std::string, SightingSpan> addresses;
    std::map<Key, FindingEvidence> findings;

    void AddSighting(const std::string& address, const std::string& name,
                     const SightingSpan& span) {
        sightings[{address, name}].Widen(span, EarlierThan);
        addresses[address].Widen(span, EarlierThan);
    }
    void AddFinding(const std::string& address, const std::string& type,
                    const FindingEvidence& finding) {
        const auto [found, added] = findings.emplace(Key{address, type}, finding);
        if (added) {
            return;
        }
        FindingEvidence& held = found->second;
        if (finding.First && (!held.First || EarlierThan(*finding.First, *held.First))) {
            held.First = finding.First;
        }
        if (finding.Last && (!held.Last || EarlierThan(*held.Last, *finding.Last))) {
            held.Last = finding.Last;
        }
    }
};

std::string Describe(const std::optional<Evidence>& e) {
    if (!e) {
        return "none";
    }
    return e->File + ":" + std::to_string(e->Line) + "@" + std::to_string(e->Offset) + " " +
           (e->Time ? FormatTime(*e->Time) : std::string("no time"));
}

std::string Describe(const std::optional<SightingSpan>& span) {
    return span ? Describe(span->First) + " .. " + Describe(span->Last) + " x" +
                      std::to_string(span->Count)
                : "missing";
}

std::string Describe(const std::optional<FindingEvidence>& finding) {
    return finding
               ? finding->Name + ": " + Describe(finding->First) + " .. " + Describe(finding->Last)
               : "missing";
}

void ExpectSame(const EvidenceIndex& index, const Plain& plain) {
    ASSERT_EQ(index.SightingCount(), plain.sightings.size());
    ASSERT_EQ(index.FindingCount(), plain.findings.size());
    for (const auto& [key, span] : plain.sightings) {
        ASSERT_EQ(Describe(index.Sighting(key.first, key.second)), Describe(span))
            << key.first << " " << key.second;
    }
    for (const auto& [address, span] : plain.addresses) {
        ASSERT_EQ(Describe(index.AddressSpan(address)), Describe(span)) << address;
    }
    for (const auto& [key, finding] : plain.findings) {
        ASSERT_EQ(Describe(index.Finding(key.first, key.second)), Describe(finding))
            << key.first << " " << key.second;
    }
    std::size_t visited = 0;
    index.ForEachSighting(
        [&](std::string_view address, std::string_view name, const SightingSpan& span) {
            ++visited;
            const auto held = plain.sightings.find({std::string(address), std::string(name)});
            ASSERT_NE(held, plain.sightings.end()) << address << " " << name;
            EXPECT_EQ(Describe(span), Describe(held->second));
        });
    EXPECT_EQ(visited, plain.sightings.size());
}

TEST(EvidenceIndex, AgreesWithPlainValuesMergedInAnyOrderPastEveryGrowth) {
    std::mt19937 random(19);
    const std::vector<std::string> files = {"/logs/Server-2006-01-14.log",
                                            "/logs/Server-2006-01-15.log", "C:\\UT\\a.log", ""};
    const auto evidence = [&]() {
        Evidence e;
        e.File = files[random() % files.size()];
        e.Line = 1 + random() % 50;
        e.Offset = random();
        // A quarter without a time; the others on few distinct times, so that equal
        // times fall back to the log and line.
        if (random() % 4 != 0) {
            e.Time = LocalTime{
                2006, 1, 14 + static_cast<int>(random() % 2), 20, static_cast<int>(random() % 3),
                0};
        }
        return e;
    };
    EvidenceIndex index;
    Plain plain;
    // Past one block of entries and several growths of the slots; names shared between
    // addresses, the empty name and address among them.
    for (int i = 0; i < 12000; ++i) {
        const std::string address =
            i % 997 == 0 ? ""
                         : "10." + std::to_string(random() % 40) + ".0." + std::to_string(i % 151);
        const std::string name = i % 1009 == 0 ? "" : "Name" + std::to_string(random() % 300);
        Evidence first = evidence();
        Evidence last = evidence();
        if (EarlierThan(last, first)) {
            std::swap(first, last);
        }
        const SightingSpan span{first, last, 1 + random() % 3};
        index.AddSighting(address, name, span);
        plain.AddSighting(address, name, span);
        if (i % 5 == 0) {
            FindingEvidence finding{"Kilo" + std::to_string(i), std::nullopt, std::nullopt};
            // Imported ones have no evidence, and a later run's may bring it.
            if (random() % 3 != 0) {
                finding.First = first;
            }
            if (random() % 3 != 0) {
                finding.Last = last;
            }
            const std::string type = "Aimbot" + std::to_string(random() % 7);
            index.AddFinding(address, type, finding);
            plain.AddFinding(address, type, finding);
        }
    }
    ExpectSame(index, plain);
    // A copy stands on its own.
    const EvidenceIndex copy = index;
    index = EvidenceIndex();
    ExpectSame(copy, plain);
    // Kept to the addresses' spans, it gives them as before, and nothing else.
    index = copy;
    index.KeepAddressSpansOnly();
    Plain spans;
    spans.addresses = plain.addresses;
    ExpectSame(index, spans);
    for (const auto& [key, span] : plain.sightings) {
        ASSERT_FALSE(index.Sighting(key.first, key.second)) << key.first << " " << key.second;
    }
    for (const auto& [key, finding] : plain.findings) {
        ASSERT_FALSE(index.Finding(key.first, key.second)) << key.first << " " << key.second;
    }
}

TEST(EvidenceIndex, KnownTextsInPairsNeverAddedAreMissing) {
    EvidenceIndex index;
    const Evidence e{"a.log", 3, 40, std::nullopt};
    index.AddSighting("10.0.0.1", "Kilo", SightingSpan{e, e, 1});
    index.AddSighting("10.0.0.2", "Vex", SightingSpan{e, e, 1});
    index.AddFinding("10.0.0.3", "Aimbot", FindingEvidence{"Zed", e, e});
    EXPECT_FALSE(index.Sighting("10.0.0.1", "Vex"));
    EXPECT_FALSE(index.Sighting("10.0.0.2", "Kilo"));
    EXPECT_FALSE(index.Sighting("10.0.0.3", "Zed")) << "a finding's name is no sighting";
    EXPECT_FALSE(index.AddressSpan("10.0.0.3")) << "an address with findings only";
    EXPECT_FALSE(index.Finding("10.0.0.1", "Aimbot"));
    EXPECT_FALSE(index.Sighting("10.0.0.9", "Kilo"));
    ASSERT_TRUE(index.Finding("10.0.0.3", "Aimbot"));
    EXPECT_EQ(index.Finding("10.0.0.3", "Aimbot")->Name, "Zed");
}

} // namespace
} // namespace tovra
