// `tovra who` and `tovra identities` over a small player list and log directory.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::RunTovra;
using testing::TempDir;
using testing::WriteFile;

// The fixtures below the directory the build names in TOVRA_FIXTURES_DIR: a player list and a log
// directory.
const std::string kFixtures = std::string(TOVRA_FIXTURES_DIR) + "/identities/";

// Runs who over both fixtures with --max-name-spread 2. A name seen from more than two addresses
// links nothing.
testing::ProcessResult Who(const std::string& query) {
    return RunTovra({"who", "--import", kFixtures + "players.log", "--dir", kFixtures + "logs",
                     "--max-name-spread", "2", query});
}

TEST(Who, ShowsTheIdentitiesThatHoldAMatchAndNothingElse) {
    // shown and notShown are substrings that stdout must and must not contain.
    struct Case {
        const char* query;
        int exitCode;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    };
    const std::vector<Case> cases = {
        // Linked through Vexy: the imported list is split into its names.
        {"vexy",
         0,
         {"10.0.0.7", "192.168.1.20", "Vex, Vexy, Zed",
          "linked by Vexy (2 addresses): 10.0.0.7, 192.168.1.20",
          "Kilo: [Cheat Package]Aimbot.u (found)", "flagged"},
         {"10.0.0.8", "10.0.0.9", "Ghost"}},
        // The imported cheater flags the addresses linked to its own.
        {"172.16.0.5",
         0,
         {"10.0.0.9", "10.0.0.50", "172.16.0.5", "Ghost: Aimbot (imported)", "flagged",
          "linked by Ghosty (2 addresses): 10.0.0.9, 172.16.0.5"},
         {"10.0.0.7", "Kilo"}},
        // A common name links nothing and is shown with its count only.
        {"lone",
         0,
         {"10.1.1.2", "Player (common name: 3 addresses)", "1 address\n"},
         {"10.0.0.8", "10.1.1.1", "linked by", "flagged"}},
        {"PLAY?R", 0, {"10.0.0.8", "10.1.1.1", "10.1.1.2"}, {"10.0.0.7", "linked by Player"}},
        {"10.0.0.", 0, {"10.0.0.7", "10.0.0.8", "10.0.0.9"}, {"10.1.1.1", "10.2.2.2"}},
        // A name typed in UTF-8 finds its Windows-1252 bytes, and is shown in UTF-8.
        {"ren\xc3\xa9",
         0,
         {"10.2.2.2", "Ren\xc3\xa9"
                      "e"},
         {"Ren\xe9"}},
        {"REN\xc3\x89", 1, {}, {"10.2.2.2"}},
        {"nobody", 1, {}, {"Identity"}},
        {"10.0.0.51", 1, {}, {"Identity"}},
    };
    for (const Case& c : cases) {
        const auto result = Who(c.query);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.query << "\n" << result.err;
        // A miss says so on stderr, after what the import said.
        const std::string miss = "no player matches " + std::string(c.query) + "\n";
        // stderr holds exactly the import's message. A miss adds "no player matches QUERY" and
        // exits with 1.
        EXPECT_EQ(result.err, "Information: 3 Player IP's were found.\n" +
                                  (c.exitCode == 0 ? std::string() : miss))
            << c.query;
        for (const std::string& text : c.shown) {
            EXPECT_NE(result.out.find(text), std::string::npos) << c.query << ": " << text;
        }
        for (const std::string& text : c.notShown) {
            EXPECT_EQ(result.out.find(text), std::string::npos) << c.query << ": " << text;
        }
    }
}

TEST(Who, WithoutTheSpreadLimitCommonNamesLink) {
    // The default limit of 10 leaves Player, seen from 3 addresses, a link.
    const auto result = RunTovra(
        {"who", "--import", kFixtures + "players.log", "--dir", kFixtures + "logs", "lone"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // With the default limit, Player links its three addresses into one identity.
    EXPECT_NE(result.out.find("linked by Player (3 addresses): 10.0.0.8, 10.1.1.1, 10.1.1.2"),
              std::string::npos)
        << result.out;
}

TEST(Who, TheIdentityBoundLeavesATooWidespreadNameUnlinked) {
    // Player links its three addresses under the default spread limit; a bound of two
    // addresses leaves it unlinked, shown with its count.
    const auto result = RunTovra({"who", "--import", kFixtures + "players.log", "--dir",
                                  kFixtures + "logs", "--max-identity", "2", "lone"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Player is listed without linking, with its count of 3 addresses. Identity 5 holds only
    // 10.1.1.2.
    EXPECT_NE(result.out.find("Identity 5: 1 address\n"
                              "  10.1.1.2          Player (too widespread to link here: 3 "
                              "addresses), Lone\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("linked by"), std::string::npos) << result.out;
}

TEST(Who, WithoutAQueryShowsItsOwnHelp) {
    const auto result = RunTovra({"who", "--dir", kFixtures + "logs"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 tests that stderr starts with the message and usage line.
    EXPECT_EQ(result.err.rfind("tovra: who needs a QUERY\n\nUsage: tovra who ", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("--max-identity N"), std::string::npos) << result.err;
    // who's help, not the list of every command
    EXPECT_EQ(result.err.find("save-imported"), std::string::npos) << result.err;
}

TEST(Who, FindsTheCheatersPastThePlayerListsCapacity) {
    // 1100 distinct findings in the logs and 1005 in an imported list: the tables keep
    // 1000 of each, the answers all of them.
    TempDir dir;
    std::string log;
    for (int i = 0; i < 1100; ++i) {
        log += "[Cheat Package] Late" + std::to_string(i) + ", 10.9." + std::to_string(i / 256) +
               "." + std::to_string(i % 256) + ":7777, Pack: Aimbot.u\r\n";
    }
    ::mkdir((dir / "logs").c_str(), 0755);
    WriteFile(dir / "logs/server.log", log);
    std::string list = "**********Cheaters**********\r\n";
    for (int i = 0; i < 1005; ++i) {
        list += "10.8." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                "       Name: Old" + std::to_string(i) +
                "                   CheatType: Wallhack\r\n";
    }
    list += "\r\n**********Players**********:\r\n10.7.0.1 Old1004 \r\n";
    WriteFile(dir / "list.log", list);
    struct Case {
        const char* query;
        const char* shown;
    };
    const Case cases[] = {
        {"Late1099", "Late1099: [Cheat Package]Aimbot.u (found)"},
        {"10.9.4.76", "Late1100"}, // no such finding: 1100 is past the last
        {"Old1004", "Old1004: Wallhack (imported)"},
    };
    for (const Case& c : cases) {
        const auto result =
            RunTovra({"who", "--import", dir / "list.log", "--dir", dir / "logs", c.query});
        if (std::string(c.query) == "10.9.4.76") {
            EXPECT_EQ(result.out.find(c.shown), std::string::npos) << result.out;
            EXPECT_EQ(result.exitCode, 1);
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << c.query << "\n" << result.err;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << c.query << "\n" << result.out;
        EXPECT_NE(result.out.find("flagged"), std::string::npos) << c.query << "\n" << result.out;
    }
    // The imported finding flags the address linked to it by the name.
    const auto linked = RunTovra({"who", "--import", dir / "list.log", "10.7.0.1"});
    EXPECT_NE(linked.out.find("2 addresses, flagged"), std::string::npos) << linked.out;
}

TEST(Who, UsageErrorsExitWithTwo) {
    TempDir dir;
    const std::vector<std::vector<std::string>> calls = {
        {"who"},
        {"who", ""},
        {"who", "a", "b"},
        {"who", "--max-name-spread", "x", "a"},
        {"who", "--max-name-spread", "-1", "a"},
        {"who", "--max-identity", "0", "a"},
        {"who", "--max-identity", "x", "a"},
        {"who", "--max-identity", "5", "--max-identity", "6", "a"},
        {"who", "--output", dir / "x.csv", "a"},
        {"who", "--dir", dir / "missing", "a"},
        {"who", "--import", dir / "missing.log", "a"},
        {"who", "a", "--dir"},
        {"identities", "--dir", dir.Path()},
        {"identities", "--output", dir / "x.csv", "a"},
    };
    for (const auto& call : calls) {
        const auto result = RunTovra(call);
        std::string joined;
        for (const auto& arg : call) {
            joined += arg + " ";
        }
        EXPECT_EQ(result.exitCode, 2) << joined;
        EXPECT_FALSE(result.err.empty()) << joined;
        EXPECT_EQ(result.out, "") << joined;
    }
    // No usage error may leave a file behind, such as the x.csv named by --output.
    EXPECT_EQ(ListNames(dir.Path()), "");
}

TEST(Who, AQueryThatStartsWithADashNeedsNoDoubleDash) {
    TempDir dir;
    const std::string list = dir / "clan.log";
    WriteFile(list, "**********Players**********:\r\n"
                    "10.0.0.7 -=Clan=-Bob \r\n"
                    "10.0.0.8 --Dash-- \r\n"
                    "10.0.0.9 -hx \r\n");
    struct Case {
        std::vector<std::string> call;
        int exitCode;
        const char* out; // what stdout holds; nothing when empty
        const char* err; // the start of stderr
    };
    const std::vector<Case> cases = {
        {{"who", "--import", list, "-=Clan=-"}, 0, "10.0.0.7", ""},
        {{"who", "-=Clan=-", "--import", list}, 0, "10.0.0.7", ""},
        {{"who", "--import", list, "--", "-=Clan=-"}, 0, "10.0.0.7", ""},
        // Not "-h" followed by "-x".
        {{"who", "--import", list, "-hx"}, 0, "10.0.0.9", ""},
        {{"who", "--import", list, "-h"}, 0, "Usage: tovra who ", ""},
        {{"who", "--import", list, "--", "--Dash"}, 0, "10.0.0.8", ""},
        {{"who", "--import", list, "--", "-h"}, 0, "10.0.0.9", ""},
        // Before "--", a token that starts with "--" is an option.
        {{"who", "--import", list, "--Dash"},
         2,
         "",
         "tovra: unknown option '--Dash' for who (a QUERY that starts with \"--\" goes after "
         "\"--\")\n"},
        {{"who", "--import", list, "--bogus", "x"}, 2, "", "tovra: unknown option '--bogus'"},
        {{"who", "--import", list, "-=Clan=-", "-x"}, 2, "", "tovra: unexpected argument '-x'"},
        {{"who", "--import", list, "--", "-=Clan=-", "--bogus"},
         2,
         "",
         "tovra: unexpected argument '--bogus'"},
    };
    for (const Case& c : cases) {
        const auto result = RunTovra(c.call);
        std::string joined;
        for (const auto& arg : c.call) {
            joined += arg + " ";
        }
        EXPECT_EQ(result.exitCode, c.exitCode) << joined << "\n" << result.err;
        // An empty out means stdout must be empty. Otherwise out must occur in it.
        if (*c.out == '\0') {
            EXPECT_EQ(result.out, "") << joined;
        } else {
            EXPECT_NE(result.out.find(c.out), std::string::npos) << joined << "\n" << result.out;
        }
        // An empty err always matches, because every string starts with "".
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << joined << "\n" << result.err;
    }
    // No call created any file next to the list.
    EXPECT_EQ(ListNames(dir.Path()), "clan.log\n");
}

TEST(Identities, WritesEveryIdentityAsCsv) {
    TempDir dir;
    const auto result =
        RunTovra({"identities", "--import", kFixtures + "players.log", "--dir", kFixtures + "logs",
                  "--max-name-spread", "2", "--output", dir / "ids.csv"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // One CRLF line per address, with the identity number first and the names joined by "; ". The
    // 1252 byte é of René is written as UTF-8.
    EXPECT_EQ(ReadFile(dir / "ids.csv"),
              "identity,address,names,findings\r\n"
              "1,10.0.0.7,Vex; Vexy; Zed,\r\n"
              "1,192.168.1.20,Vexy; Kilo,Kilo: [Cheat Package]Aimbot.u (found)\r\n"
              "2,10.0.0.8,Player,\r\n"
              "3,10.0.0.9,Ghost; Ghosty,\r\n"
              "3,10.0.0.50,Ghost,Ghost: Aimbot (imported)\r\n"
              "3,172.16.0.5,Ghosty,\r\n"
              "4,10.1.1.1,Player,\r\n"
              "5,10.1.1.2,Player; Lone,\r\n"
              "6,10.2.2.2,Ren\xc3\xa9"
              "e,\r\n");
    // stdout names the file written.
    EXPECT_NE(result.out.find(dir / "ids.csv"), std::string::npos) << result.out;
    // The directory holds only the CSV, so no other file is left beside it.
    EXPECT_EQ(ListNames(dir.Path()), "ids.csv\n");
}

TEST(Who, AFailedImportEndsTheCommandAndKeepsTheOldFile) {
    TempDir dir;
    WriteFile(dir / "ids.csv", "kept\r\n");
    WriteFile(dir / "server.log", "not a player list\r\n");
    const std::vector<std::vector<std::string>> calls = {
        // Vexy is found in the logs: without the list the search would still succeed.
        {"who", "--import", dir / "server.log", "--dir", kFixtures + "logs", "vexy"},
        {"identities", "--import", kFixtures + "players.log", "--import", dir / "server.log",
         "--output", dir / "ids.csv"},
    };
    for (const auto& call : calls) {
        const auto result = RunTovra(call);
        EXPECT_EQ(result.exitCode, 1) << call[0];
        EXPECT_NE(result.err.find("Error: This file is not a player list"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "") << call[0];
        // The earlier ids.csv keeps its content, and no other file appears.
        EXPECT_EQ(ReadFile(dir / "ids.csv"), "kept\r\n");
        EXPECT_EQ(ListNames(dir.Path()), "ids.csv\nserver.log\n");
    }
}

TEST(Identities, AnOutputThatCannotBeWrittenExitsWithOneAndKeepsTheOldFile) {
    TempDir dir;
    // The output path is a directory, so the CSV cannot be written there.
    ASSERT_EQ(mkdir((dir / "ids.csv").c_str(), 0755), 0);
    const auto result = RunTovra(
        {"identities", "--import", kFixtures + "players.log", "--output", dir / "ids.csv"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("File Error: Can't perform one of the following file operations"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ListNames(dir.Path()), "ids.csv\n");
    // Nothing was written inside that directory either.
    EXPECT_EQ(ListNames(dir / "ids.csv"), "");
}

} // namespace
} // namespace tovra
