#include "history/History.h"

#include "platform/FileServices.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace tovra {

namespace {

// The schema this program writes. Each step takes a history from the version before it
// to its own; a history of a later version is refused.
constexpr int kSchemaVersion = 1;
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE logs("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL,"
    " first_line_hash INTEGER NOT NULL,"
    " path BLOB NOT NULL,"
    " read_to INTEGER NOT NULL,"
    " UNIQUE(name, first_line_hash));"
    "CREATE TABLE sightings("
    " address TEXT NOT NULL, name BLOB NOT NULL, count INTEGER NOT NULL,"
    " first_time TEXT, first_log INTEGER NOT NULL, first_line INTEGER NOT NULL,"
    " first_offset INTEGER NOT NULL,"
    " last_time TEXT, last_log INTEGER NOT NULL, last_line INTEGER NOT NULL,"
    " last_offset INTEGER NOT NULL,"
    " PRIMARY KEY(address, name)) WITHOUT ROWID;"
    "CREATE TABLE findings("
    " address TEXT NOT NULL, type BLOB NOT NULL, name BLOB NOT NULL,"
    " first_time TEXT, first_log INTEGER NOT NULL, first_line INTEGER NOT NULL,"
    " first_offset INTEGER NOT NULL,"
    " last_time TEXT, last_log INTEGER NOT NULL, last_line INTEGER NOT NULL,"
    " last_offset INTEGER NOT NULL,"
    " PRIMARY KEY(address, type)) WITHOUT ROWID;",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

std::string Reason(sqlite3* db, int code) {
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        return "it is in use by another program (database is locked)";
    }
    if (db != nullptr && sqlite3_errcode(db) == code) {
        return sqlite3_errmsg(db);
    }
    return sqlite3_errstr(code);
}

std::string Failure(std::string_view what, const std::string& path, const std::string& reason) {
    std::string text = "Could not ";
    text += what;
    text += " the history ";
    text += path;
    text += ": ";
    text += reason;
    text += '.';
    return text;
}

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return code_ == SQLITE_OK; }
    int Code() const { return code_; }
    sqlite3_stmt* Get() { return stmt_; }
    void Text(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Blob(int i, std::string_view bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // Bound without a copy: the bytes must stay until the statement is reset.
    void TextKept(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void BlobKept(int i, std::string_view bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    void Int(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    void Null(int i) { sqlite3_bind_null(stmt_, i); }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(stmt_); }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string_view Column(int i) {
        const void* data = sqlite3_column_blob(stmt_, i);
        const int size = sqlite3_column_bytes(stmt_, i);
        return data == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(data),
                                                  static_cast<std::size_t>(size));
    }
    std::int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }
    bool IsNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

std::optional<LocalTime> TimeColumn(Statement& s, int i) {
    return s.IsNull(i) ? std::nullopt : ParseIsoTime(s.Column(i));
}

} // namespace

struct History::Db {
    sqlite3* Handle = nullptr;
    ~Db() { sqlite3_close_v2(Handle); }
};

std::string DefaultHistoryPath() {
    const std::string folder = UserDataFolder();
    return folder.empty() ? std::string() : folder + "/tovra/history.sqlite3";
}

std::string ChooseHistoryPath(const std::string& given, bool disabled) {
    if (disabled) {
        return {};
    }
    if (!given.empty()) {
        return given;
    }
    // Set but empty, it turns the history off (the tests' environment does so).
    if (const char* chosen = std::getenv("TOVRA_HISTORY"); chosen != nullptr) {
        return chosen;
    }
    return DefaultHistoryPath();
}

std::string HistoryPathToUse(const std::string& given, bool disabled) {
    const std::string path = ChooseHistoryPath(given, disabled);
    const bool byDefault = !disabled && given.empty() && std::getenv("TOVRA_HISTORY") == nullptr;
    if (byDefault && !path.empty() && !MakeParentFolders(path)) {
        return {};
    }
    return path;
}

History::~History() = default;

std::unique_ptr<History> History::Open(const std::string& path, Mode mode, std::string* error) {
    std::unique_ptr<History> history(new History);
    history->path_ = path;
    history->db_ = std::make_unique<Db>();
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = Failure("open", path, reason);
        }
        return nullptr;
    };
    int folderError = 0;
    if (mode == Mode::ReadWrite && !MakeParentFolders(path, &folderError)) {
        return fail(SystemReason(folderError));
    }
    const int flags =
        mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    int code =
        sqlite3_open_v2(path.c_str(), &history->db_->Handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3* db = history->db_->Handle;
    if (code != SQLITE_OK) {
        const int saved = LastErrorNumber();
        std::string reason = Reason(db, code);
        if (code == SQLITE_CANTOPEN && saved != 0) {
            reason += " (" + SystemReason(saved) + ")";
        }
        return fail(reason);
    }
    sqlite3_extended_result_codes(db, 0);
    // SQLite opens a file it may not write for reading only, and would fail only at the
    // first write: say so at once.
    if (mode == Mode::ReadWrite && sqlite3_db_readonly(db, "main") == 1) {
        return fail("this user may not write it (attempt to write a readonly database)");
    }
    sqlite3_busy_timeout(db, 2000);
    int held = 0;
    {
        // Reading the version reads the header: a file that is no database fails here.
        Statement version(db, "PRAGMA user_version");
        if (!version.Ok()) {
            return fail(Reason(db, version.Code()));
        }
        code = version.Step();
        if (code != SQLITE_ROW) {
            return fail(Reason(db, code));
        }
        held = static_cast<int>(version.ColumnInt(0));
    }
    if (held > kSchemaVersion) {
        return fail("it was written by a later version of this program (schema " +
                    std::to_string(held) + ", this program knows " +
                    std::to_string(kSchemaVersion) + ")");
    }
    if (mode == Mode::ReadOnly) {
        if (held != kSchemaVersion && held != 0) {
            return fail("it needs an update that only a run that writes it makes");
        }
        history->empty_ = held == 0; // a new file: nothing in it yet
        return history;
    }
    char* message = nullptr;
    // WAL with NORMAL synchronisation: a run's transaction is whole or absent after a
    // crash of the program or the machine (the last one may be lost with the power).
    code = sqlite3_exec(db,
                        "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=0;"
                        "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384",
                        nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code != SQLITE_OK) {
        return fail(Reason(db, code));
    }
    // The -wal and -shm files stay when the run ends: an account that may only read the
    // history (and not create files beside it) can then still open it.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (held < kSchemaVersion) {
        std::string sql = "BEGIN IMMEDIATE;";
        for (int step = held; step < kSchemaVersion; ++step) {
            sql += kMigrations[step];
        }
        sql += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
        code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        sqlite3_free(message);
        if (code != SQLITE_OK) {
            const std::string reason = Reason(db, code);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(reason);
        }
    }
    return history;
}

std::optional<LogKnown> History::Known(std::string_view name, std::uint64_t firstLineHash) {
    if (empty_) {
        return std::nullopt;
    }
    Statement s(db_->Handle, "SELECT read_to FROM logs WHERE name=?1 AND first_line_hash=?2");
    if (!s.Ok()) {
        return std::nullopt;
    }
    s.Blob(1, name);
    s.Int(2, static_cast<std::int64_t>(firstLineHash));
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return LogKnown{static_cast<std::uint64_t>(s.ColumnInt(0))};
}

namespace {

void BindPlace(Statement& s, int at, const RunEvidence::Place& place,
               const std::vector<std::int64_t>& logIds) {
    if (place.Time != 0) {
        s.Text(at, FormatIsoTime(LocalTime::FromKey(place.Time)));
    } else {
        s.Null(at);
    }
    s.Int(at + 1, logIds[static_cast<std::size_t>(place.File)]);
    s.Int(at + 2, static_cast<std::int64_t>(place.Line));
    s.Int(at + 3, static_cast<std::int64_t>(place.Offset));
}

// The later evidence replaces the held last one, unless both have times and the held
// one's is later; the held first one stays unless the new one has an earlier time.
constexpr const char* kKeepFirst =
    "first_time=CASE WHEN excluded.first_time<first_time THEN excluded.first_time ELSE first_time "
    "END,"
    "first_log=CASE WHEN excluded.first_time<first_time THEN excluded.first_log ELSE first_log END,"
    "first_line=CASE WHEN excluded.first_time<first_time THEN excluded.first_line ELSE first_line "
    "END,"
    "first_offset=CASE WHEN excluded.first_time<first_time THEN excluded.first_offset ELSE "
    "first_offset END,"
    "last_time=CASE WHEN excluded.last_time<last_time THEN last_time ELSE excluded.last_time END,"
    "last_log=CASE WHEN excluded.last_time<last_time THEN last_log ELSE excluded.last_log END,"
    "last_line=CASE WHEN excluded.last_time<last_time THEN last_line ELSE excluded.last_line END,"
    "last_offset=CASE WHEN excluded.last_time<last_time THEN last_offset ELSE excluded.last_offset "
    "END";

} // namespace

bool History::Write(const RunEvidence& run, std::string* error) {
    sqlite3* db = db_->Handle;
    int code = SQLITE_OK;
    const auto fail = [&](int failed) {
        if (error != nullptr) {
            *error = Failure("write", path_, Reason(db, failed));
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(code);
    }
    std::vector<std::int64_t> logIds;
    {
        Statement upsert(
            db, "INSERT INTO logs(name, first_line_hash, path, read_to) VALUES(?1,?2,?3,?4) "
                "ON CONFLICT(name, first_line_hash) DO UPDATE SET path=excluded.path, "
                "read_to=excluded.read_to RETURNING id");
        if (!upsert.Ok()) {
            return fail(upsert.Code());
        }
        for (const RunEvidence::Log& log : run.Logs()) {
            upsert.Blob(1, log.Name);
            upsert.Int(2, static_cast<std::int64_t>(log.FirstLineHash));
            upsert.Blob(3, log.Path);
            upsert.Int(4, static_cast<std::int64_t>(log.ReadTo));
            code = upsert.Step();
            if (code != SQLITE_ROW) {
                return fail(code);
            }
            logIds.push_back(upsert.ColumnInt(0));
            code = upsert.Step();
            if (code != SQLITE_DONE) {
                return fail(code);
            }
            upsert.Reset();
        }
    }
    {
        Statement s(
            db,
            (std::string("INSERT INTO sightings VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) "
                         "ON CONFLICT(address, name) DO UPDATE SET count=count+excluded.count,") +
             kKeepFirst)
                .c_str());
        if (!s.Ok()) {
            return fail(s.Code());
        }
        run.ForEachSightingSorted(
            [&](std::string_view address, std::string_view name, const RunEvidence::Span& span) {
                if (code != SQLITE_DONE && code != SQLITE_OK) {
                    return;
                }
                s.TextKept(1, address);
                s.BlobKept(2, name);
                s.Int(3, static_cast<std::int64_t>(span.Count));
                BindPlace(s, 4, span.First, logIds);
                BindPlace(s, 8, span.Last, logIds);
                code = s.Step();
                s.Reset();
            });
        if (code != SQLITE_DONE && code != SQLITE_OK) {
            return fail(code);
        }
    }
    {
        Statement s(db,
                    (std::string("INSERT INTO findings VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) "
                                 "ON CONFLICT(address, type) DO UPDATE SET ") +
                     kKeepFirst)
                        .c_str());
        if (!s.Ok()) {
            return fail(s.Code());
        }
        run.ForEachFindingSorted([&](std::string_view address, std::string_view type,
                                     const RunEvidence::FindingSpan& finding) {
            if (code != SQLITE_DONE && code != SQLITE_OK) {
                return;
            }
            s.TextKept(1, address);
            s.BlobKept(2, type);
            s.BlobKept(3, finding.Name);
            BindPlace(s, 4, finding.First, logIds);
            BindPlace(s, 8, finding.Last, logIds);
            code = s.Step();
            s.Reset();
        });
        if (code != SQLITE_DONE && code != SQLITE_OK) {
            return fail(code);
        }
    }
    code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(code);
    }
    return true;
}

namespace {

// The evidence of a row whose four columns from at are time, the log's path, line and
// offset.
Evidence EvidenceColumns(Statement& s, int at) {
    Evidence e;
    e.Time = TimeColumn(s, at);
    e.File = std::string(s.Column(at + 1));
    e.Line = static_cast<std::uint64_t>(s.ColumnInt(at + 2));
    e.Offset = static_cast<std::uint64_t>(s.ColumnInt(at + 3));
    return e;
}

constexpr const char* kSightingRows = "SELECT s.address, s.name, s.count,"
                                      " s.first_time, f.path, s.first_line, s.first_offset,"
                                      " s.last_time, l.path, s.last_line, s.last_offset"
                                      " FROM sightings s JOIN logs f ON f.id=s.first_log"
                                      " JOIN logs l ON l.id=s.last_log";
constexpr const char* kFindingRows = "SELECT d.address, d.type, d.name,"
                                     " d.first_time, f.path, d.first_line, d.first_offset,"
                                     " d.last_time, l.path, d.last_line, d.last_offset"
                                     " FROM findings d JOIN logs f ON f.id=d.first_log"
                                     " JOIN logs l ON l.id=d.last_log";

// Steps through the rows of a prepared statement into index; the last step's code.
int TakeSightings(Statement& s, EvidenceIndex& into) {
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        into.AddSighting(s.Column(0), s.Column(1),
                         SightingSpan{EvidenceColumns(s, 3), EvidenceColumns(s, 7),
                                      static_cast<std::uint64_t>(s.ColumnInt(2))});
    }
    return code;
}

int TakeFindings(Statement& s, EvidenceIndex& into) {
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        into.AddFinding(s.Column(0), s.Column(1),
                        FindingEvidence{std::string(s.Column(2)), EvidenceColumns(s, 3),
                                        EvidenceColumns(s, 7)});
    }
    return code;
}

} // namespace

bool History::ReadFailed(int code, std::string* error) const {
    if (error != nullptr) {
        *error = Failure("read", path_, Reason(db_->Handle, code));
    }
    return false;
}

bool History::ReadFindings(EvidenceIndex& into, std::string* error) {
    Statement s(db_->Handle, kFindingRows);
    const int code = s.Ok() ? TakeFindings(s, into) : s.Code();
    return code == SQLITE_DONE || ReadFailed(code, error);
}

bool History::Load(EvidenceIndex& into, std::string* error) {
    if (empty_) {
        return true;
    }
    {
        Statement s(db_->Handle, kSightingRows);
        if (const int code = s.Ok() ? TakeSightings(s, into) : s.Code(); code != SQLITE_DONE) {
            return ReadFailed(code, error);
        }
    }
    return ReadFindings(into, error);
}

bool History::ForEachName(const SightingVisit& sighting, const FindingVisit& finding,
                          std::string* error) {
    if (empty_) {
        return true;
    }
    sqlite3* db = db_->Handle;
    {
        Statement s(db, "SELECT address, name, first_time, first_log, first_line FROM sightings");
        if (!s.Ok()) {
            return ReadFailed(s.Code(), error);
        }
        int code;
        while ((code = s.Step()) == SQLITE_ROW) {
            const std::optional<LocalTime> time = TimeColumn(s, 2);
            sighting(s.Column(0), s.Column(1),
                     FirstSeen{time ? time->Key() : 0, s.ColumnInt(3), s.ColumnInt(4)});
        }
        if (code != SQLITE_DONE) {
            return ReadFailed(code, error);
        }
    }
    Statement s(db, "SELECT address, name FROM findings");
    if (!s.Ok()) {
        return ReadFailed(s.Code(), error);
    }
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        finding(s.Column(0), s.Column(1));
    }
    return code == SQLITE_DONE || ReadFailed(code, error);
}

bool History::LogPaths(std::vector<std::pair<std::int64_t, std::string>>& paths,
                       std::string* error) {
    paths.clear();
    if (empty_) {
        return true;
    }
    sqlite3* db = db_->Handle;
    Statement s(db, "SELECT id, path FROM logs");
    int code = s.Ok() ? SQLITE_ROW : s.Code();
    while (s.Ok() && (code = s.Step()) == SQLITE_ROW) {
        paths.emplace_back(s.ColumnInt(0), std::string(s.Column(1)));
    }
    return code == SQLITE_DONE || ReadFailed(code, error);
}

bool History::LoadAddresses(const std::vector<std::string>& addresses, EvidenceIndex& into,
                            std::string* error, bool findings) {
    if (empty_) {
        return true;
    }
    {
        // The sightings' key begins with the address: each one is a range of it.
        Statement s(db_->Handle, (std::string(kSightingRows) + " WHERE s.address=?1").c_str());
        if (!s.Ok()) {
            return ReadFailed(s.Code(), error);
        }
        for (const std::string& address : addresses) {
            s.Text(1, address);
            if (const int code = TakeSightings(s, into); code != SQLITE_DONE) {
                return ReadFailed(code, error);
            }
            s.Reset();
        }
    }
    return !findings || ReadFindings(into, error);
}

bool History::Stats(HistoryStats& stats, std::string* error) {
    if (empty_) {
        stats = HistoryStats{};
        return true;
    }
    sqlite3* db = db_->Handle;
    Statement s(db, "SELECT (SELECT count(*) FROM logs),"
                    " (SELECT count(DISTINCT address) FROM sightings),"
                    " (SELECT count(DISTINCT name) FROM sightings),"
                    " (SELECT count(*) FROM findings),"
                    " (SELECT min(t) FROM (SELECT min(first_time) t FROM sightings UNION ALL"
                    "   SELECT min(first_time) FROM findings)),"
                    " (SELECT max(t) FROM (SELECT max(last_time) t FROM sightings UNION ALL"
                    "   SELECT max(last_time) FROM findings))");
    if (const int code = s.Ok() ? s.Step() : s.Code(); code != SQLITE_ROW) {
        return ReadFailed(code, error);
    }
    stats.Logs = s.ColumnInt(0);
    stats.Addresses = s.ColumnInt(1);
    stats.Names = s.ColumnInt(2);
    stats.Findings = s.ColumnInt(3);
    stats.Earliest = TimeColumn(s, 4);
    stats.Latest = TimeColumn(s, 5);
    return true;
}

std::int64_t History::ForgetBefore(const LocalTime& day, std::string* error) {
    sqlite3* db = db_->Handle;
    const std::string from = FormatIsoTime(LocalTime{day.Year, day.Month, day.Day, 0, 0, 0});
    std::int64_t dropped = 0;
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const char* sql : {"DELETE FROM sightings WHERE last_time < ?1",
                            "DELETE FROM findings WHERE last_time < ?1"}) {
        if (code != SQLITE_OK) {
            break;
        }
        Statement s(db, sql);
        if (!s.Ok()) {
            code = s.Code();
            break;
        }
        s.Text(1, from);
        code = s.Step();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
        dropped += sqlite3_changes(db);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        if (error != nullptr) {
            *error = Failure("write", path_, Reason(db, code));
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    }
    return dropped;
}

EvidenceIndex LoadEvidence(const std::string& historyPath, const RunEvidence* run,
                           std::string* error) {
    EvidenceIndex index;
    bool loaded = false;
    if (!historyPath.empty()) {
        if (FileExists(historyPath)) {
            if (auto history = History::Open(historyPath, History::Mode::ReadOnly, error)) {
                loaded = history->Load(index, error);
            }
        }
    }
    // A run the history holds is in what was loaded.
    if (run != nullptr && !(loaded && run->Written)) {
        run->AddTo(index);
    }
    return index;
}

} // namespace tovra
