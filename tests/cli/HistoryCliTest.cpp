// The history through the command line: where it is, `who` from it alone and as JSON,
// and every way it can fail (damaged, of a later version, locked, read-only, a run
// killed at any moment) without costing the command its own output.
#include "history/History.h"
#include "platform/FileServices.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::CanRunAsNobody;
using testing::NobodyGid;
using testing::NobodyUid;
using testing::ReadFile;
using testing::RunTovra;
using testing::RunTovraAsNobody;
using testing::TempDir;
using testing::WriteFile;

// Sets an environment variable (or unsets it, with nullopt) for one scope.
class EnvVar {
  public:
    // Remembers the variable's current value, if there is one, before setting or unsetting it, so
    // the destructor can restore exactly what was there. setenv is called with overwrite 1, so an
    // existing value is replaced.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // Puts back the remembered value, or unsets the variable if there was none before.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Each case checks the order of precedence. A given path wins over everything, and disabling gives
// "". TOVRA_HISTORY comes next, and an empty value also gives "". XDG_DATA_HOME is used only when
// absolute: empty or "relative" fall back to HOME/.local/share. With none of the three set, the
// result is "".
TEST(HistoryCli, TheHistoryFileIsTheGivenOneTheEnvironmentsOrTheDefault) {
    struct Case {
        std::string given;
        bool disabled;
        std::optional<std::string> tovraHistory, xdgDataHome, home;
        std::string expected;
    };
    const std::optional<std::string> unset;
    const Case cases[] = {
        {"", false, unset, "/data", "/home/a", "/data/tovra/history.sqlite3"},
        {"", false, unset, unset, "/home/a", "/home/a/.local/share/tovra/history.sqlite3"},
        {"", false, unset, "", "/home/a", "/home/a/.local/share/tovra/history.sqlite3"},
        {"", false, unset, "relative", "/home/a", "/home/a/.local/share/tovra/history.sqlite3"},
        {"", false, "/t/h.db", "/data", "/home/a", "/t/h.db"},
        {"", false, "", "/data", "/home/a", ""},
        {"mine.db", false, "/t/h.db", "/data", "/home/a", "mine.db"},
        {"", true, "/t/h.db", "/data", "/home/a", ""},
        {"", false, unset, unset, unset, ""},
    };
    for (const Case& c : cases) {
        // The three variables are set for one case and restored in reverse order when the
        // iteration ends, so cases do not leak into each other.
        EnvVar a("TOVRA_HISTORY", c.tovraHistory);
        EnvVar b("XDG_DATA_HOME", c.xdgDataHome);
        EnvVar d("HOME", c.home);
        EXPECT_EQ(ChooseHistoryPath(c.given, c.disabled), c.expected) << c.expected;
    }
}

// logs/a.log and logs/b.log with a finding and sightings; out/ for the list.
struct Tree {
    // Declared first so that the paths below, which are built from it, are initialised after it.
    TempDir dir;
    std::string logs = dir / "logs";
    std::string out = dir / "out";
    std::string history = dir / "h.sqlite3";
    Tree() {
        ::mkdir(logs.c_str(), 0755);
        ::mkdir(out.c_str(), 0755);
        WriteFile(logs + "/Server-2006-01-14.log",
                  "Log: Log file open, 01/14/06 20:11:02\r\n"
                  "Log: Kilo] Client IP 192.168.1.20:7777\r\n"
                  "NetComeGo: Open DM-Deck16][ 01/14/06 20:13:05 192.168.1.20:7777\r\n"
                  "[Cheat Keybind Info] Kilo, 192.168.1.20:7777, F1=aimbot on\r\n");
        WriteFile(logs + "/Server-2006-01-15.log", "Log: Log file open, Sun Jan 15 09:00:00 2006\n"
                                                   "Log: Kilo] Client IP 192.168.1.20:7777\n"
                                                   "Log: Kilo] Client IP 10.0.0.9:7777\n");
    }
    // The output name can differ per call so repeated runs keep their lists apart; the history is
    // always the Tree's.
    testing::ProcessResult Parse(const std::string& output = "players") const {
        return RunTovra(
            {"parse", "--dir", logs, "--output", out + "/" + output, "--history", history});
    }
};

// HOME points below a regular file, so the default history's folder cannot be created. Without
// --history the run must still succeed silently.
TEST(HistoryCli, AnAccountWithoutAHomeRunsWithoutTheDefaultHistoryAsBefore) {
    // A service account's home does not exist (nobody's is /nonexistent): the default
    // history has no place, and the run ends as it did before there was one. A home
    // below a regular file cannot be made even by root.
    Tree tree;
    WriteFile(tree.dir / "file", "");
    EnvVar history("TOVRA_HISTORY", std::nullopt);
    EnvVar data("XDG_DATA_HOME", std::nullopt);
    EnvVar home("HOME", tree.dir / "file/home");
    const auto run = RunTovra({"parse", "--dir", tree.logs, "--output", tree.out + "/players"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(tree.out + "/players.log"));
    // Named, the same history is a failure the user hears of.
    const auto named = RunTovra({"parse", "--dir", tree.logs, "--output", tree.out + "/again",
                                 "--history", tree.dir / "file/home/h.sqlite3"});
    // The same unusable place, named explicitly with --history, is a failure: exit 1 with the
    // history's message.
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_NE(named.err.find("History: Could not open the history "), std::string::npos)
        << named.err;
}

// Keybinds, all-cheats and open-connections must produce the same stderr and the same file with
// --no-history or --history as without. Giving both options together is a usage error.
TEST(HistoryCli, TheReportsTakeTheHistorysOptionsAndLeaveTheHistoryAlone) {
    // A script may give the history's options to every command that reads logs; the
    // reports write what they wrote without them and neither make nor read a history.
    Tree tree;
    struct Case {
        std::vector<std::string> call;
        std::string written;
    };
    const Case cases[] = {
        {{"keybinds", "--dir", tree.logs, "--output", tree.out + "/k"}, "k.pkg"},
        {{"all-cheats", "--dir", tree.logs, "--output", tree.out + "/c"}, "c.pkg"},
        {{"open-connections", "--log", tree.logs + "/Server-2006-01-14.log", "--output",
          tree.out + "/o"},
         "o.log"},
    };
    for (const Case& c : cases) {
        const auto plain = RunTovra(c.call);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        // The file written without any history option is the reference for the runs that follow.
        const std::string expected = ReadFile(tree.out + "/" + c.written);
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"--no-history"},
              std::vector<std::string>{"--history", tree.history}}) {
            std::vector<std::string> call = c.call;
            call.insert(call.end(), extra.begin(), extra.end());
            const auto run = RunTovra(call);
            EXPECT_EQ(run.exitCode, 0) << c.written << " " << extra.front() << ": " << run.err;
            EXPECT_EQ(run.err, plain.err) << c.written;
            EXPECT_EQ(ReadFile(tree.out + "/" + c.written), expected) << c.written;
        }
        std::vector<std::string> both = c.call;
        both.insert(both.end(), {"--no-history", "--history", tree.history});
        EXPECT_EQ(RunTovra(both).exitCode, 2) << c.written;
    }
    // None of the report runs created the history file.
    EXPECT_FALSE(std::filesystem::exists(tree.history));
    // A command that reads no logs takes no history.
    EXPECT_EQ(RunTovra({"save-imported", "--output", tree.out + "/s", "--no-history"}).exitCode, 2);
}

TEST(HistoryCli, WhoAnswersFromTheHistoryAloneWithTheEvidence) {
    Tree tree;
    ASSERT_EQ(tree.Parse().exitCode, 0);
    const auto who = RunTovra({"who", "--history", tree.history, "Kilo"});
    EXPECT_EQ(who.exitCode, 0) << who.err;
    EXPECT_EQ(who.err, "");
    const std::string a = "Server-2006-01-14.log", b = "Server-2006-01-15.log";
    EXPECT_EQ(who.out,
              "Identity 1: 2 addresses, flagged\n"
              "  10.0.0.9          Kilo\n"
              "      first seen " +
                  b +
                  ":3, 2006-01-15 09:00:00\n"
                  "      last seen " +
                  b +
                  ":3, 2006-01-15 09:00:00\n"
                  "      Kilo: seen 1 time, first " +
                  b + ":3, 2006-01-15 09:00:00, last " + b +
                  ":3, 2006-01-15 09:00:00\n"
                  "  192.168.1.20      Kilo\n"
                  "      first seen " +
                  a +
                  ":2, 2006-01-14 20:11:02\n"
                  "      last seen " +
                  b +
                  ":2, 2006-01-15 09:00:00\n"
                  "      Kilo: seen 2 times, first " +
                  a + ":2, 2006-01-14 20:11:02, last " + b +
                  ":2, 2006-01-15 09:00:00\n"
                  "  finding 192.168.1.20    Kilo: [Cheat Keybind Info] F1=aimbot on (found)\n"
                  "      first " +
                  a +
                  ":4, 2006-01-14 20:13:05\n"
                  "      last " +
                  a +
                  ":4, 2006-01-14 20:13:05\n"
                  "  linked by Kilo (2 addresses): 10.0.0.9, 192.168.1.20\n");
    // A second run over the same logs changes no count.
    ASSERT_EQ(tree.Parse().exitCode, 0);
    // Parsing the same logs a second time leaves every count in who's answer unchanged.
    EXPECT_EQ(RunTovra({"who", "--history", tree.history, "Kilo"}).out, who.out);
    const auto stats = RunTovra({"history", "--history", tree.history, "--stats"});
    EXPECT_EQ(stats.exitCode, 0);
    EXPECT_EQ(stats.out, "log files: 2\naddresses: 2\nnames: 1\nfindings: 1\n"
                         "earliest evidence: 2006-01-14 20:11:02\n"
                         "latest evidence: 2006-01-15 09:00:00\n");
}

// Checks value against the parts of JSON Schema the document's schema uses; the
// failures go to errors with their place.
void Validate(const nlohmann::json& schema, const nlohmann::json& root, const nlohmann::json& value,
              const std::string& at, std::vector<std::string>& errors) {
    // $ref is resolved only by its last path segment, looked up in root's "definitions".
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        Validate(root["definitions"][ref.substr(ref.rfind('/') + 1)], root, value, at, errors);
        return;
    }
    // type may be a single name or a list, and a value must match one of them. Only the listed
    // type names are recognised. On a mismatch the deeper checks are skipped, so one wrong value
    // gives one error.
    if (schema.contains("type")) {
        const auto is = [&](const std::string& type) {
            return (type == "object" && value.is_object()) ||
                   (type == "array" && value.is_array()) ||
                   (type == "string" && value.is_string()) ||
                   (type == "integer" && value.is_number_integer()) ||
                   (type == "boolean" && value.is_boolean()) || (type == "null" && value.is_null());
        };
        const nlohmann::json& type = schema["type"];
        bool ok = false;
        for (const auto& t : type.is_array() ? type : nlohmann::json::array({type})) {
            ok = ok || is(t.get<std::string>());
        }
        if (!ok) {
            errors.push_back(at + ": not " + type.dump());
            return;
        }
    }
    if (schema.contains("enum") &&
        std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
        errors.push_back(at + ": not one of " + schema["enum"].dump());
    }
    // regex_match must match the whole string, not just a part of it.
    if (schema.contains("pattern") && value.is_string() &&
        !std::regex_match(value.get<std::string>(),
                          std::regex(schema["pattern"].get<std::string>()))) {
        errors.push_back(at + ": does not match " + schema["pattern"].dump());
    }
    // Reports missing required keys. With additionalProperties false it also reports keys without
    // a property schema, and it recurses into every described key, extending the place as "$.key".
    if (value.is_object()) {
        for (const auto& key : schema.value("required", nlohmann::json::array())) {
            if (!value.contains(key.get<std::string>())) {
                errors.push_back(at + ": lacks " + key.dump());
            }
        }
        for (const auto& [key, item] : value.items()) {
            if (schema.contains("properties") && schema["properties"].contains(key)) {
                Validate(schema["properties"][key], root, item, at + "." + key, errors);
            } else if (schema.value("additionalProperties", true) == false) {
                errors.push_back(at + ": unexpected " + key);
            }
        }
    }
    // One items schema is applied to every element, with the index added to the place, for example
    // "$.identities[0]".
    if (value.is_array() && schema.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            Validate(schema["items"], root, value[i], at + "[" + std::to_string(i) + "]", errors);
        }
    }
}

// The imported cheater line gives the identity a finding with no evidence, alongside the one found
// in the logs. The JSON must validate against the fixture schema.
TEST(HistoryCli, WhoJsonFollowsTheSchemaWithFileLineAndTimeOfEachFinding) {
    Tree tree;
    // An imported finding has no evidence.
    WriteFile(tree.dir / "list.log", "**********Cheaters**********\r\n"
                                     "10.0.0.9        Name: Kilo                    CheatType: "
                                     "Wallhack\r\n\r\n**********Players**********:\r\n"
                                     "10.0.0.9 Kilo \r\n");
    const auto who = RunTovra({"who", "--dir", tree.logs, "--import", tree.dir / "list.log",
                               "--history", tree.history, "--json", "Kilo"});
    ASSERT_EQ(who.exitCode, 0) << who.err;
    const nlohmann::json document = nlohmann::json::parse(who.out);
    std::ifstream file(std::string(TOVRA_FIXTURES_DIR) + "/history/who.schema.json");
    const nlohmann::json schema = nlohmann::json::parse(file);
    std::vector<std::string> errors;
    Validate(schema, schema, document, "$", errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    const nlohmann::json& identity = document["identities"].at(0);
    const nlohmann::json* found = nullptr;
    const nlohmann::json* imported = nullptr;
    // Each finding is sorted by its origin, and the last of each kind wins.
    for (const auto& finding : identity["findings"]) {
        (finding["origin"] == "found" ? found : imported) = &finding;
    }
    ASSERT_TRUE(found != nullptr && imported != nullptr) << who.out;
    EXPECT_EQ((*found)["first_seen"],
              nlohmann::json::parse(R"({"time":"2006-01-14T20:13:05","file":")" + tree.logs +
                                    R"(/Server-2006-01-14.log","line":4,"offset":144})"));
    EXPECT_TRUE((*imported)["first_seen"].is_null());
    EXPECT_EQ(identity["addresses"][1]["address"], "192.168.1.20");
    EXPECT_EQ(identity["addresses"][1]["first_seen"]["line"], 2);
    EXPECT_EQ(identity["addresses"][1]["last_seen"]["time"], "2006-01-15T09:00:00");
}

// Makes the history at path a database of a later version of the program.
void MakeLaterVersion(const std::string& path) {
    // The user_version of 99 stands above the schema version this program knows, which the
    // expected message gives as 2.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// In each case the parse exits 1 with the history's reason, but the list is still written and
// matches a --no-history run. A damaged or later-version file is left byte for byte as it was. who
// also exits 1 yet still prints the identity from the logs.
TEST(HistoryCli, AHistoryThatCannotBeUsedIsNamedWithItsReasonAndTheListIsStillWritten) {
    struct Case {
        std::string name;
        std::function<void(const std::string& history)> prepare;
        std::string message; // after "History: Could not ", with HISTORY for the path
    };
    const Case cases[] = {
        {"damaged",
         [](const std::string& h) { WriteFile(h, std::string(4096, 'x') + "not a database"); },
         "open the history HISTORY: file is not a database.\n"},
        {"of a later version", MakeLaterVersion,
         "open the history HISTORY: it was written by a later version of this program "
         "(schema 99, this program knows 2).\n"},
        {"a folder", [](const std::string& h) { ::mkdir(h.c_str(), 0755); },
         "open the history HISTORY: unable to open database file"},
    };
    for (const Case& c : cases) {
        Tree tree;
        c.prepare(tree.history);
        // The folder case cannot be read as a file, so it gets no byte comparison.
        const std::string before =
            std::filesystem::is_directory(tree.history) ? "" : ReadFile(tree.history);
        const auto run = tree.Parse();
        EXPECT_EQ(run.exitCode, 1) << c.name;
        std::string message = "History: Could not " + c.message;
        // The length 7 is that of "HISTORY", the placeholder replaced by the real path.
        message.replace(message.find("HISTORY"), 7, tree.history);
        // Only the expected prefix is compared, since the folder case's message continues past the
        // given text.
        EXPECT_EQ(run.err.substr(0, message.size()), message) << c.name;
        EXPECT_NE(run.out.find("written to " + tree.out + "/players.log"), std::string::npos)
            << c.name;
        const auto without = RunTovra(
            {"parse", "--dir", tree.logs, "--output", tree.out + "/plain", "--no-history"});
        EXPECT_EQ(ReadFile(tree.out + "/players.log"), ReadFile(tree.out + "/plain.log")) << c.name;
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(tree.history), before) << c.name << ": left as it was";
        }
        // who says the same and still answers from the logs.
        const auto who = RunTovra({"who", "--dir", tree.logs, "--history", tree.history, "Kilo"});
        EXPECT_EQ(who.exitCode, 1) << c.name;
        EXPECT_NE(who.out.find("Identity 1"), std::string::npos) << c.name;
    }
}

// BEGIN IMMEDIATE takes the write lock on a connection the test holds across the whole parse. The
// run opens the history but cannot write it, so the message says "write" rather than "open".
TEST(HistoryCli, ALockedHistoryIsNamedAndTheListIsStillWritten) {
    Tree tree;
    ASSERT_EQ(tree.Parse().exitCode, 0);
    WriteFile(tree.logs + "/c.log", "Log: Zed] Client IP 10.0.0.7:7777\n");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(tree.history.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto run = tree.Parse();
    // The lock is released only after the run has finished.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "History: Could not write the history " + tree.history +
                           ": it is in use by another program (database is locked).\n");
    EXPECT_TRUE(testing::Exists(tree.out + "/players.log"));
    // Nothing of the run went in; the next run takes it in.
    EXPECT_EQ(RunTovra({"who", "--history", tree.history, "Zed"}).exitCode, 1);
    ASSERT_EQ(tree.Parse().exitCode, 0);
    EXPECT_EQ(RunTovra({"who", "--history", tree.history, "Zed"}).exitCode, 0);
}

// A small file system of its own, mounted for one test and gone after it.
class SmallFileSystem {
  public:
    // Mounts a tmpfs of the given size at the path. Mounting needs privileges, so a failure only
    // leaves mounted_ false, and the test skips.
    SmallFileSystem(const std::string& at, const char* size) : at_(at) {
        ::mkdir(at.c_str(), 0755);
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tovra-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // A lazy detach lets the unmount succeed even if something still has a file open on it.
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

TEST(HistoryCli, AFullDiskIsNamedTheListIsStillWrittenAndTheHistoryKeptAsItWas) {
    Tree tree;
    const std::string full = tree.dir / "full";
    SmallFileSystem disk(full, "160k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs the right to mount a file system";
    }
    tree.history = full + "/h.sqlite3";
    // The first parse fits in the 160k file system.
    ASSERT_EQ(tree.Parse().exitCode, 0);
    // Many more sightings than the disk has room for.
    std::string many = "Log: Log file open, 01/16/06 10:00:00\n";
    // 6000 distinct new addresses, 10.1.(i/250).(i%250): i=5999 gives 10.1.23.249. These do not
    // fit in the remaining space.
    for (int i = 0; i < 6000; ++i) {
        many += "Log: Name" + std::to_string(i) + "] Client IP 10.1." + std::to_string(i / 250) +
                "." + std::to_string(i % 250) + ":7777\n";
    }
    WriteFile(tree.logs + "/Server-2006-01-16.log", many);
    const auto run = tree.Parse("second");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "History: Could not write the history " + tree.history +
                           ": database or disk is full.\n");
    const auto plain =
        RunTovra({"parse", "--dir", tree.logs, "--output", tree.out + "/plain", "--no-history"});
    EXPECT_EQ(ReadFile(tree.out + "/second.log"), ReadFile(tree.out + "/plain.log"));
    // The history is sound and holds the first run only.
    sqlite3* db = nullptr;
    // Opened read-only so the integrity check cannot change the file it checks.
    ASSERT_EQ(sqlite3_open_v2(tree.history.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string integrity;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0];
            return 0;
        },
        &integrity, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(integrity, "ok");
    // Name17 from the failed run is absent while Kilo from the first run is present, so the failed
    // run left nothing behind.
    EXPECT_EQ(RunTovra({"who", "--history", tree.history, "Name17"}).exitCode, 1);
    EXPECT_EQ(RunTovra({"who", "--history", tree.history, "Kilo"}).exitCode, 0);
}

// The history is made by the running (root) user with mode 0644, and the list folder is handed to
// nobody. c.log gives the next run something new to add. nobody can then write the list but not
// the history, and the history stays unchanged.
TEST(HistoryCli, AHistoryTheUserMayNotWriteIsNamedAndTheListIsStillWritten) {
    if (!CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to run as nobody";
    }
    Tree tree;
    ::chmod(tree.dir.Path().c_str(), 0755);
    ::chmod(tree.logs.c_str(), 0755);
    ASSERT_EQ(tree.Parse().exitCode, 0); // root's history, 0644
    ::chmod(tree.history.c_str(), 0644);
    ASSERT_EQ(
        ::chown(tree.out.c_str(), static_cast<uid_t>(NobodyUid()), static_cast<gid_t>(NobodyGid())),
        0);
    WriteFile(tree.logs + "/c.log", "Log: Zed] Client IP 10.0.0.7:7777\n");
    const std::string before = ReadFile(tree.history);
    const auto run = RunTovraAsNobody(
        {"parse", "--dir", tree.logs, "--output", tree.out + "/mine", "--history", tree.history});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err,
              "History: Could not open the history " + tree.history +
                  ": this user may not write it (attempt to write a readonly database).\n");
    EXPECT_TRUE(testing::Exists(tree.out + "/mine.log"));
    EXPECT_EQ(ReadFile(tree.history), before);
    // Reading it is allowed.
    const auto who = RunTovraAsNobody({"who", "--history", tree.history, "Kilo"});
    EXPECT_EQ(who.exitCode, 0) << who.err;
}

// The rows of the history as text, in a fixed order, and its integrity check.
std::string Dump(const std::string& path, std::string* integrity = nullptr) {
    sqlite3* db = nullptr;
    std::string text;
    // A read-only open of a path that does not exist fails, so a history never created dumps as
    // "cannot open". The last test uses that as its "before" state.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    // Each row is written as its columns joined by '|' with a trailing '|' and newline, so the
    // integrity check reads "ok|\n".
    const auto collect = [](void* into, int columns, char** values, char**) {
        std::string& out = *static_cast<std::string*>(into);
        for (int i = 0; i < columns; ++i) {
            out += values[i] != nullptr ? values[i] : "NULL";
            out += '|';
        }
        out += '\n';
        return 0;
    };
    if (integrity != nullptr) {
        sqlite3_exec(db, "PRAGMA integrity_check", collect, integrity, nullptr);
    }
    // The three tables are each ordered by their first column, and blobs are shown as hex, so
    // equal contents give equal text.
    sqlite3_exec(db,
                 "SELECT name, read_to FROM logs ORDER BY 1;"
                 "SELECT address, hex(names) FROM seen ORDER BY 1;"
                 "SELECT address, hex(findings) FROM found ORDER BY 1",
                 collect, &text, nullptr);
    sqlite3_close(db);
    return text;
}

// Logs enough that a run takes a while: many addresses and names in each.
void MakeKillLog(const std::string& logs, int n) {
    // The log's day is 10 + n%10, so logs 0 and 10 share a date.
    std::string bytes =
        "Log: Log file open, 01/" + std::to_string(10 + n % 10) + "/06 10:00:00\r\n";
    // 4000 lines give 1750 distinct addresses per log: i%250 and i%7 repeat together every 1750
    // lines. The names P0 to P699 spread over them.
    for (int i = 0; i < 4000; ++i) {
        bytes += "Log: P" + std::to_string(i % 700) + "] Client IP 10." + std::to_string(n) + "." +
                 std::to_string(i % 250) + "." + std::to_string(i % 7) + ":7777\r\n";
    }
    // The finding's address 10.n.1.1 is one of the sighted addresses, since i=1 produces it.
    bytes += "[Cheat Keybind Info] P1, 10." + std::to_string(n) + ".1.1:7777, F1=aim\r\n";
    WriteFile(logs + "/s" + std::to_string(n) + ".log", bytes);
}

// Runs parse over logs into the history made by prepare(history) and kills it at random
// moments, from its very start to somewhat past its usual end (took, in us); each time
// the history must pass its integrity check and hold beforeRows or afterRows.
void KillRuns(const TempDir& dir, const std::string& logs, long long took,
              const std::function<void(const std::string&)>& prepare, const std::string& beforeRows,
              const std::string& afterRows) {
    // The fixed seed makes the kill delays the same on every test run.
    std::mt19937 random(19);
    int sawBefore = 0, sawAfter = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string history = dir / ("killed" + std::to_string(round) + ".sqlite3");
        prepare(history);
        const pid_t child = ::fork();
        // The child hides its output and runs the binary directly, so the parent has a pid to
        // kill. Exit code 127 marks a failed exec.
        if (child == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            const std::string output = dir / "killed";
            ::execl(TOVRA_CLI_BINARY, TOVRA_CLI_BINARY, "parse", "--dir", logs.c_str(), "--output",
                    output.c_str(), "--history", history.c_str(), nullptr);
            ::_exit(127);
        }
        // Round 0 kills at once, so at least one round must see the history untouched. The others
        // pick a delay between 0 and 1.25 times the measured run time.
        const long long delay =
            round == 0 ? 0 : std::uniform_int_distribution<long long>(0, took + took / 4)(random);
        ::usleep(static_cast<useconds_t>(delay));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string integrity;
        const std::string rows = Dump(history, &integrity);
        // A run killed before creating the file leaves nothing to check, so integrity is checked
        // only when the file exists.
        if (std::filesystem::exists(history)) {
            EXPECT_EQ(integrity, "ok|\n") << "round " << round << " after " << delay << " us";
        }
        // Every killed run must leave one of the two complete states, never a mix of the two.
        EXPECT_TRUE(rows == beforeRows || rows == afterRows)
            << "round " << round << " after " << delay << " us";
        sawBefore += rows == beforeRows;
        sawAfter += rows == afterRows;
    }
    // A run killed at once has written nothing.
    EXPECT_GT(sawBefore, 0);
    std::printf("killed runs: %d left the history as before, %d as after\n", sawBefore, sawAfter);
}

// The time of a parse run into history, in us.
long long TimedParse(const TempDir& dir, const std::string& logs, const std::string& history) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        RunTovra({"parse", "--dir", logs, "--output", dir / "out", "--history", history}).exitCode,
        0);
    // The time covers the whole process, from start to exit, in microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// The "before" history holds the first 4 logs, and "after" is a copy of it updated with all 12.
// took is the time of that incremental run, and every round starts from a fresh copy of "before".
TEST(HistoryCli, ARunKilledAtAnyMomentLeavesTheHistoryAsBeforeOrAsAfter) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ::mkdir(logs.c_str(), 0755);
    for (int n = 0; n < 4; ++n) {
        MakeKillLog(logs, n);
    }
    const std::string before = dir / "before.sqlite3";
    TimedParse(dir, logs, before);
    for (int n = 4; n < 12; ++n) {
        MakeKillLog(logs, n);
    }
    const std::string after = dir / "after.sqlite3";
    std::filesystem::copy_file(before, after);
    const long long took = TimedParse(dir, logs, after);
    const std::string beforeRows = Dump(before);
    const std::string afterRows = Dump(after);
    // The two states must differ, or the check in KillRuns could not tell them apart.
    ASSERT_NE(beforeRows, afterRows);
    KillRuns(
        dir, logs, took,
        [&](const std::string& history) { std::filesystem::copy_file(before, history); },
        beforeRows, afterRows);
}

// Here each round starts with no history at all, so "before" is the dump of a path never created.
TEST(HistoryCli, ARunKilledWhileItMakesTheHistoryLeavesNoneOrAllOfIt) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ::mkdir(logs.c_str(), 0755);
    for (int n = 0; n < 12; ++n) {
        MakeKillLog(logs, n);
    }
    const std::string whole = dir / "whole.sqlite3";
    const long long took = TimedParse(dir, logs, whole);
    const std::string afterRows = Dump(whole);
    KillRuns(
        dir, logs, took, [](const std::string&) {}, Dump(dir / "none.sqlite3"), afterRows);
    // The next run over a history a killed run did not finish makes it whole, and what
    // killed runs left half built beside it is gone.
    const std::string history = dir / "killed0.sqlite3";
    // The history left by round 0, which was killed at once, is completed by a new run. No
    // "killed0.sqlite3.building" entry remains in the folder afterwards.
    TimedParse(dir, logs, history);
    EXPECT_EQ(Dump(history), afterRows);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.Path(), entries));
    for (const DirEntry& entry : entries) {
        EXPECT_EQ(entry.Name.find("killed0.sqlite3.building"), std::string::npos) << entry.Name;
    }
}

} // namespace
} // namespace tovra
