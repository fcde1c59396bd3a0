// A history written by the version before (a row per address and name, and per
// finding) is brought up to date whole, in one transaction, by the first program that
// opens it, and answers as it did; one that cannot be brought up to date stays as it
// was. A damaged row is named, never read past.
#include "history/History.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;

// The layout of version 1, as that version wrote it.
constexpr const char* kVersion1 =
    "CREATE TABLE logs(id INTEGER PRIMARY KEY, name BLOB NOT NULL,"
    " first_line_hash INTEGER NOT NULL, path BLOB NOT NULL, read_to INTEGER NOT NULL,"
    " UNIQUE(name, first_line_hash));"
    "CREATE TABLE sightings(address TEXT NOT NULL, name BLOB NOT NULL, count INTEGER NOT NULL,"
    " first_time TEXT, first_log INTEGER NOT NULL, first_line INTEGER NOT NULL,"
    " first_offset INTEGER NOT NULL, last_time TEXT, last_log INTEGER NOT NULL,"
    " last_line INTEGER NOT NULL, last_offset INTEGER NOT NULL,"
    " PRIMARY KEY(address, name)) WITHOUT ROWID;"
    "CREATE TABLE findings(address TEXT NOT NULL, type BLOB NOT NULL, name BLOB NOT NULL,"
    " first_time TEXT, first_log INTEGER NOT NULL, first_line INTEGER NOT NULL,"
    " first_offset INTEGER NOT NULL, last_time TEXT, last_log INTEGER NOT NULL,"
    " last_line INTEGER NOT NULL, last_offset INTEGER NOT NULL,"
    " PRIMARY KEY(address, type)) WITHOUT ROWID;"
    "INSERT INTO logs VALUES(1, 'a.log', 11, '/logs/a.log', 900), (2, 'b.log', 22, '/logs/b.log', "
    "500);"
    "INSERT INTO sightings VALUES"
    " ('10.0.0.7', 'Vex', 1, NULL, 2, 1, 0, NULL, 2, 1, 0),"
    " ('192.168.1.20', 'Kilo', 3, '2006-01-14T20:11:02', 1, 2, 40, '2006-02-01T08:48:57', 2, 8, "
    "300),"
    " ('192.168.1.20', CAST(X'E96C6961' AS BLOB), 1, '2006-01-14T20:12:40', 1, 4, 120,"
    "  '2006-01-14T20:12:40', 1, 4, 120);"
    "INSERT INTO findings VALUES"
    " ('10.0.0.7', 'Aimbot (v2)', 'Vex', '2006-02-01T08:48:57', 2, 5, 100,"
    "  '2006-02-01T08:48:57', 2, 5, 100),"
    " ('192.168.1.20', 'Keybind', ' Kilo ', '2006-01-14T20:13:05', 1, 6, 200,"
    "  '2006-02-01T08:48:57', 2, 9, 340);"
    "PRAGMA user_version=1;";

// Both statements run on one connection: sqlite3_open creates the file when it is missing. The
// handle is closed whatever the outcome, since SQLite can hand back a handle even when opening
// fails. The code returned is from the open when that failed, and from the script otherwise.
int Exec(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    int code = sqlite3_open(path.c_str(), &db);
    if (code == SQLITE_OK) {
        // sqlite3_exec runs the statements of sql in turn and stops at the first error, so for
        // kVersion1 SQLITE_OK means every table, row and the user_version were all written.
        code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return code;
}

// The first column of the first row of sql, as text.
std::string Query(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // "none" is left when the file cannot be opened or the query yields no row; a NULL first
    // column gives the text "NULL".
    std::string value = "none";
    // The file is opened read-only, so a check never creates the file it inspects or writes to it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, sql,
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "NULL";
                return 0;
            },
            &value, nullptr);
    }
    sqlite3_close(db);
    return value;
}

// For example, Kilo's first evidence gives "/logs/a.log:2@40 2006-01-14 20:11:02". Evidence
// without a time, like Vex's NULL first_time, shows "-" in place of the time.
std::string Shown(const std::optional<Evidence>& e) {
    return e ? e->File + ":" + std::to_string(e->Line) + "@" + std::to_string(e->Offset) + " " +
                   (e->Time ? FormatTime(*e->Time) : std::string("-"))
             : "none";
}

// Everything the history answers, as text: every sighting and finding, the stats and
// the names in the order the identities read them.
std::string Answers(History& history) {
    std::string text;
    EvidenceIndex index;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void and this one returns the text.
    EXPECT_TRUE(history.Load(index, &error)) << error;
    for (const auto& [address, name] : std::vector<std::pair<std::string, std::string>>{
             {"10.0.0.7", "Vex"}, {"192.168.1.20", "Kilo"}, {"192.168.1.20", "\xE9lia"}}) {
        const std::optional<SightingSpan> span = index.Sighting(address, name);
        // A missing sighting adds a line instead of stopping, so a single comparison with
        // kExpected shows every difference at once.
        if (!span) {
            text += "missing " + name + "\n";
            continue;
        }
        text += name + " x" + std::to_string(span->Count) + " " + Shown(span->First) + " / " +
                Shown(span->Last) + "\n";
    }
    // Findings are looked up by address and type, the key version 1 gave them.
    for (const auto& [address, type] : std::vector<std::pair<std::string, std::string>>{
             {"10.0.0.7", "Aimbot (v2)"}, {"192.168.1.20", "Keybind"}}) {
        const std::optional<FindingEvidence> finding = index.Finding(address, type);
        text += !finding ? "missing " + type + "\n"
                         : type + " by '" + finding->Name + "' " + Shown(finding->First) + " / " +
                               Shown(finding->Last) + "\n";
    }
    // The counts catch rows the lookups above did not ask for.
    text += "sightings " + std::to_string(index.SightingCount()) + ", findings " +
            std::to_string(index.FindingCount()) + "\n";
    HistoryStats stats;
    EXPECT_TRUE(history.Stats(stats, &error)) << error;
    // For kVersion1 this gives 2 logs, 2 addresses, 3 names and 2 findings, with Earliest
    // 2006-01-14 20:11:02 and Latest 2006-02-01 08:48:57. Vex's NULL times add nothing to these
    // bounds.
    text += "stats " + std::to_string(stats.Logs) + " " + std::to_string(stats.Addresses) + " " +
            std::to_string(stats.Names) + " " + std::to_string(stats.Findings) + " " +
            FormatTime(*stats.Earliest) + " " + FormatTime(*stats.Latest) + "\n";
    // In kExpected every sighting callback comes before any finding callback. FirstSeen.Time is
    // the time as a number such as 20060114201102, or 0 when the row had no time.
    EXPECT_TRUE(history.ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen& first) {
            text += std::string(address) + " " + std::string(name) + " " +
                    std::to_string(first.Time) + " " + std::to_string(first.Log) + ":" +
                    std::to_string(first.Line) + "\n";
        },
        [&](std::string_view address, std::string_view name) {
            text += std::string(address) + " found '" + std::string(name) + "'\n";
        },
        &error))
        << error;
    return text;
}

constexpr const char* kExpected =
    "Vex x1 /logs/b.log:1@0 - / /logs/b.log:1@0 -\n"
    "Kilo x3 /logs/a.log:2@40 2006-01-14 20:11:02 / /logs/b.log:8@300 2006-02-01 08:48:57\n"
    "\xE9lia x1 /logs/a.log:4@120 2006-01-14 20:12:40 / /logs/a.log:4@120 2006-01-14 20:12:40\n"
    "Aimbot (v2) by 'Vex' /logs/b.log:5@100 2006-02-01 08:48:57 / /logs/b.log:5@100 2006-02-01 "
    "08:48:57\n"
    "Keybind by ' Kilo ' /logs/a.log:6@200 2006-01-14 20:13:05 / /logs/b.log:9@340 2006-02-01 "
    "08:48:57\n"
    "sightings 3, findings 2\n"
    "stats 2 2 3 2 2006-01-14 20:11:02 2006-02-01 08:48:57\n"
    "10.0.0.7 Vex 0 2:1\n"
    "192.168.1.20 Kilo 20060114201102 1:2\n"
    "192.168.1.20 \xE9lia 20060114201240 1:4\n"
    "10.0.0.7 found 'Vex'\n"
    "192.168.1.20 found ' Kilo '\n";

TEST(HistoryMigration, AnEarlierHistoryIsBroughtUpToDateAndAnswersAsItDid) {
    // Even a read-only open must bring the file up to version 2, as the checks after reset show
    // for both modes.
    for (const History::Mode mode : {History::Mode::ReadOnly, History::Mode::ReadWrite}) {
        TempDir dir;
        const std::string path = dir / "h.sqlite3";
        // The version 1 file is made with plain SQL, without any History code.
        ASSERT_EQ(Exec(path, kVersion1), SQLITE_OK);
        std::string error;
        auto history = History::Open(path, mode, &error);
        ASSERT_NE(history, nullptr) << error;
        EXPECT_EQ(Answers(*history), kExpected);
        // The history is closed before separate read-only connections inspect the file.
        history.reset();
        EXPECT_EQ(Query(path, "PRAGMA user_version"), "2");
        EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");
        // After migration the version 1 sightings table no longer exists. The freelist check then
        // shows that the pages the old tables used did not stay behind as free pages.
        EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_schema WHERE name='sightings'"), "0");
        EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Query(path, "PRAGMA freelist_count"), "0") << "the old tables' pages given back";

        // A run read after it merges into what it held.
        history = History::Open(path, History::Mode::ReadWrite, &error);
        ASSERT_NE(history, nullptr) << error;
        RunEvidence run;
        // Current is {log, line, offset, time key}. 2006-01-10 is earlier than Kilo's stored first
        // time of 2006-01-14, so First moves to c.log:3@90 while Last stays at b.log:8@300, and
        // Count goes from 3 to 4.
        run.Current = {run.BeginLog("/logs/c.log", 33, 0), 3, 90,
                       LocalTime{2006, 1, 10, 9, 0, 0}.Key()};
        run.Sighting("192.168.1.20", "Kilo");
        // The finding keeps the name " Kilo " even though its First moves to this earlier evidence
        // seen under "Other".
        run.Finding("192.168.1.20", "Keybind", "Other");
        // 0 is the id this test takes the run's only log to have.
        run.EndLog(0, 100);
        ASSERT_TRUE(history->Write(run, &error)) << error;
        EvidenceIndex index;
        ASSERT_TRUE(history->Load(index, &error)) << error;
        const std::optional<SightingSpan> kilo = index.Sighting("192.168.1.20", "Kilo");
        ASSERT_TRUE(kilo);
        EXPECT_EQ(kilo->Count, 4u);
        EXPECT_EQ(Shown(kilo->First), "/logs/c.log:3@90 2006-01-10 09:00:00");
        EXPECT_EQ(Shown(kilo->Last), "/logs/b.log:8@300 2006-02-01 08:48:57");
        const std::optional<FindingEvidence> keybind = index.Finding("192.168.1.20", "Keybind");
        ASSERT_TRUE(keybind);
        EXPECT_EQ(keybind->Name, " Kilo ");
        EXPECT_EQ(Shown(keybind->First), "/logs/c.log:3@90 2006-01-10 09:00:00");
    }
}

// A history made by this version is up to date and journals ahead of its writes from
// the start, whether the file is new or left empty (a full disk, an interrupted copy).
TEST(HistoryMigration, ANewHistoryIsMadeUpToDateAndWriteAhead) {
    // The two cases are no file at all and a zero-byte file; each must be turned into a version 2
    // history rather than refused.
    for (const bool emptyFileFirst : {false, true}) {
        TempDir dir;
        const std::string path = dir / "h.sqlite3";
        if (emptyFileFirst) {
            // Constructing and flushing the temporary stream leaves a file of zero bytes.
            std::ofstream(path, std::ios::binary).flush();
        }
        std::string error;
        auto history = History::Open(path, History::Mode::ReadWrite, &error);
        ASSERT_NE(history, nullptr) << error;
        RunEvidence run;
        // A time key of 0 stands for a line without a time.
        run.Current = {run.BeginLog("/logs/a.log", 11, 0), 1, 0, 0};
        run.Sighting("10.0.0.7", "Vex");
        run.EndLog(0, 40);
        ASSERT_TRUE(history->Write(run, &error)) << error;
        history.reset();
        EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(Query(path, "PRAGMA user_version"), "2");
        EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
        // 40 is the offset given to EndLog.
        EXPECT_EQ(Query(path, "SELECT read_to FROM logs"), "40");
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
}

TEST(HistoryMigration, AHistoryThatCannotBeBroughtUpToDateStaysAsItWas) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    ASSERT_EQ(Exec(path, kVersion1), SQLITE_OK);
    // Damaged: its findings are gone, so the step fails halfway.
    ASSERT_EQ(Exec(path, "DROP TABLE findings"), SQLITE_OK);
    std::string error;
    EXPECT_EQ(History::Open(path, History::Mode::ReadWrite, &error), nullptr);
    // The message holds the path and SQLite's own text, followed by a period.
    EXPECT_EQ(error, "Could not open the history " + path + ": no such table: findings.");
    // The version, the three sighting rows and the absence of a seen table together show that no
    // part of the failed step remained.
    EXPECT_EQ(Query(path, "PRAGMA user_version"), "1");
    EXPECT_EQ(Query(path, "SELECT count(*) FROM sightings"), "3");
    EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_schema WHERE name='seen'"), "0");
}

TEST(HistoryMigration, ADamagedRowIsNamedAndNotReadPast) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    ASSERT_EQ(Exec(path, kVersion1), SQLITE_OK);
    {
        std::string error;
        // The temporary history migrates the file and is destroyed at the end of this statement,
        // so the copies made below are of a closed version 2 file.
        ASSERT_NE(History::Open(path, History::Mode::ReadWrite, &error), nullptr) << error;
    }
    struct Damage {
        const char* sql;
        const char* what;
    };
    const Damage damages[] = {
        {"UPDATE seen SET names=X'7F' || substr(names, 2) WHERE address='10.0.0.7'",
         "a name longer than its row"},
        {"UPDATE seen SET names=substr(names, 1, length(names) - 1) WHERE address='10.0.0.7'",
         "a row cut short"},
        {"UPDATE found SET findings=X'FFFFFFFFFFFFFFFFFFFFFF' WHERE address='10.0.0.7'",
         "a number that never ends"},
        {"UPDATE logs SET id=9 WHERE id=2", "a log that is not known"},
    };
    for (const Damage& damage : damages) {
        const std::string copy = dir / "damaged.sqlite3";
        // Every damage starts from a fresh copy of the sound file, so one damage never adds to
        // another.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(Exec(copy, damage.sql), SQLITE_OK) << damage.what;
        std::string error;
        auto history = History::Open(copy, History::Mode::ReadOnly, &error);
        ASSERT_NE(history, nullptr) << error;
        EvidenceIndex index;
        // All four damages are reported with SQLite's corruption text, so the message does not say
        // which kind of damage was met.
        EXPECT_FALSE(history->Load(index, &error)) << damage.what;
        EXPECT_EQ(error,
                  "Could not read the history " + copy + ": database disk image is malformed.")
            << damage.what;
        // A run that would merge into the damaged row fails the same way and writes
        // nothing.
        history = History::Open(copy, History::Mode::ReadWrite, &error);
        ASSERT_NE(history, nullptr) << error;
        RunEvidence run;
        run.Current = {run.BeginLog("/logs/c.log", 33, 0), 1, 0, 0};
        run.Sighting("10.0.0.7", "Vex");
        run.Finding("10.0.0.7", "Aimbot (v2)", "Vex");
        run.EndLog(0, 10);
        // The three damages to seen and found hit the very rows this run's Vex and Aimbot must
        // merge into, so Write is expected to fail on them. On the renumbered log, Write is
        // expected to succeed.
        const bool merges = std::string_view(damage.sql).find("logs") == std::string_view::npos;
        EXPECT_EQ(history->Write(run, &error), !merges) << damage.what;
        if (merges) {
            EXPECT_EQ(error,
                      "Could not write the history " + copy + ": database disk image is malformed.")
                << damage.what;
        }
    }
}

} // namespace
} // namespace tovra
