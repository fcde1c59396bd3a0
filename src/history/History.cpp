#include "history/History.h"

#include "history/PackedEvidence.h"

#include "platform/FileServices.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tovra {

namespace {

// The schema's versions (kSchemaSteps below): version 1 kept a row per address and
// name; version 2 keeps the names of an address in one row (see PackedNames), a tenth of
// the rows to write.
// The logs, the same in every version.
constexpr const char* kLogs = "CREATE TABLE logs("
                              " id INTEGER PRIMARY KEY,"
                              " name BLOB NOT NULL,"
                              " first_line_hash INTEGER NOT NULL,"
                              " path BLOB NOT NULL,"
                              " read_to INTEGER NOT NULL,"
                              " UNIQUE(name, first_line_hash));";
constexpr const char* kVersion1 =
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
    " PRIMARY KEY(address, type)) WITHOUT ROWID;";
// The evidence of each address in a row of its own: its names in seen, its findings in
// found, each packed into one value (history/PackedEvidence.h).
constexpr const char* kVersion2 =
    "CREATE TABLE seen(address TEXT PRIMARY KEY NOT NULL, names BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE found(address TEXT PRIMARY KEY NOT NULL, findings BLOB NOT NULL) WITHOUT ROWID;";
// The cache of a history being built (History::OpenFile): 512 KiB. Its rows come in the
// order of their keys, so that it needs little more than the path to the last page of
// each table; what it holds at the commit is written then, and waited for by the flush
// that puts the history in place.
constexpr const char* kBuildingCache = "PRAGMA cache_size=-512";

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

std::string_view ValueBytes(sqlite3_value* value) {
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    return data == nullptr
               ? std::string_view()
               : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// merge_names(held, seen) and merge_findings(held, seen): the packed evidence of an
// address merged with what a run read of it, for the upserts of the run's rows.
template <bool (*merge)(std::string_view, std::string_view, std::string&)>
void MergeFunction(sqlite3_context* context, int, sqlite3_value** values) {
    std::string merged;
    if (!merge(ValueBytes(values[0]), ValueBytes(values[1]), merged)) {
        sqlite3_result_error_code(context, SQLITE_CORRUPT);
        return;
    }
    sqlite3_result_blob64(context, merged.data(), merged.size(), SQLITE_TRANSIENT);
}

std::uint64_t TimeKeyColumn(Statement& s, int i) {
    const std::optional<LocalTime> time = TimeColumn(s, i);
    return time ? static_cast<std::uint64_t>(time->Key()) : 0;
}

StoredPlace PlaceColumns(Statement& s, int at) {
    return StoredPlace{TimeKeyColumn(s, at), static_cast<std::uint64_t>(s.ColumnInt(at + 1)),
                       static_cast<std::uint64_t>(s.ColumnInt(at + 2)),
                       static_cast<std::uint64_t>(s.ColumnInt(at + 3))};
}

// Packs the rows of a version 1 table (address first, in the order of address and key)
// into a row per address of table; entry(rows) gives the packed entry of a row.
template <class Entry>
int PackRows(sqlite3* db, const char* select, const char* table, Entry (*entry)(Statement&)) {
    Statement rows(db, select);
    if (!rows.Ok()) {
        return rows.Code();
    }
    Statement insert(db, (std::string("INSERT INTO ") + table + " VALUES(?1,?2)").c_str());
    if (!insert.Ok()) {
        return insert.Code();
    }
    std::string address;
    std::string packed;
    const auto flush = [&] {
        if (packed.empty()) {
            return SQLITE_DONE;
        }
        insert.Text(1, address);
        insert.Blob(2, packed);
        const int done = insert.Step();
        insert.Reset();
        packed.clear();
        return done;
    };
    int code;
    while ((code = rows.Step()) == SQLITE_ROW) {
        if (rows.Column(0) != address) {
            if ((code = flush()) != SQLITE_DONE) {
                return code;
            }
            address = std::string(rows.Column(0));
        }
        entry(rows).AppendTo(packed);
    }
    return code == SQLITE_DONE ? flush() : code;
}

// Packs the rows of a history of version 1 (a row per address and name, and per
// finding) into the tables of version 2, and drops the tables of version 1. Inside the
// caller's transaction.
int PackVersion1(sqlite3* db) {
    int code = PackRows<PackedName>(
        db,
        "SELECT address, name, count, first_time, first_log, first_line, first_offset,"
        " last_time, last_log, last_line, last_offset FROM sightings ORDER BY address, name",
        "seen", [](Statement& s) {
            return PackedName{s.Column(1), static_cast<std::uint64_t>(s.ColumnInt(2)),
                              PlaceColumns(s, 3), PlaceColumns(s, 7)};
        });
    code = code == SQLITE_DONE ? SQLITE_OK : code;
    if (code == SQLITE_OK) {
        code = PackRows<PackedFinding>(
            db,
            "SELECT address, type, name, first_time, first_log, first_line, first_offset,"
            " last_time, last_log, last_line, last_offset FROM findings ORDER BY address, type",
            "found", [](Statement& s) {
                return PackedFinding{s.Column(1), s.Column(2), PlaceColumns(s, 3),
                                     PlaceColumns(s, 7)};
            });
        code = code == SQLITE_DONE ? SQLITE_OK : code;
    }
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db, "DROP TABLE sightings; DROP TABLE findings", nullptr, nullptr,
                            nullptr);
    }
    return code;
}

// A step of the schema: what takes a history from the version before it to Version
// (its user_version): the statements of Sql in order, then Then.
struct SchemaStep {
    int Version;
    const char* Sql[2]; // null past the last
    int (*Then)(sqlite3* db);
};
// Every step from a file without tables (version 0), in order. A history of an earlier
// version takes the steps after its own, all in one transaction; a history of a later
// version is refused.
constexpr SchemaStep kSchemaSteps[] = {
    {1, {kLogs, kVersion1}, nullptr},
    {2, {kVersion2, nullptr}, PackVersion1},
};
// The schema this program writes.
constexpr int kSchemaVersion = std::end(kSchemaSteps)[-1].Version;
static_assert(kSchemaVersion == static_cast<int>(std::size(kSchemaSteps)),
              "the steps are numbered from 1, one a version");
// The tables of this version, as a history made anew has them (without the steps).
constexpr const char* kSchemaTables[] = {kLogs, kVersion2};

// Runs a step of kSchemaSteps.
int RunStep(sqlite3* db, const SchemaStep& step) {
    int code = SQLITE_OK;
    for (const char* sql : step.Sql) {
        if (sql != nullptr && code == SQLITE_OK) {
            code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
    }
    return code == SQLITE_OK && step.Then != nullptr ? step.Then(db) : code;
}

// The tables of this version and the version itself, in a file that has none yet.
int MakeSchema(sqlite3* db) {
    int code = SQLITE_OK;
    for (const char* sql : kSchemaTables) {
        if (code == SQLITE_OK) {
            code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
    }
    if (code == SQLITE_OK) {
        std::string version = "PRAGMA user_version=";
        version += std::to_string(kSchemaVersion);
        code = sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr);
    }
    return code;
}

// Takes a history of version held up to this one: every step and the new version in
// one transaction, so that a history is migrated whole or not at all. The reason when
// it could not be.
std::optional<std::string> MigrateFrom(sqlite3* db, int held) {
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int step = held; step < kSchemaVersion && code == SQLITE_OK; ++step) {
        code = RunStep(db, kSchemaSteps[step]);
    }
    if (code == SQLITE_OK) {
        const std::string version = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        code = sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        std::string reason = Reason(db, code);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return reason;
    }
    if (held > 0) {
        // The pages of the tables left behind go back, once; a history that cannot
        // spare the room for it (a full disk) is sound and up to date without.
        sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    }
    return std::nullopt;
}

// Opens file as an SQLite database into handle (which the caller closes, also after a
// failure); the reason when it cannot be used.
std::optional<std::string> OpenDatabase(const std::string& file, History::Mode mode,
                                        sqlite3*& handle) {
    const int flags = mode == History::Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                       : SQLITE_OPEN_READONLY;
    const int code = sqlite3_open_v2(file.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        int saved = LastErrorNumber();
        // SQLite tries again for reading only when it may not make the file, so the last
        // error would say the file does not exist: say why it could not be made instead.
        if (code == SQLITE_CANTOPEN && mode == History::Mode::ReadWrite && !FileExists(file)) {
            if (const int denied = NewFileError(file); denied != 0) {
                saved = denied;
            }
        }
        std::string reason = Reason(handle, code);
        if (code == SQLITE_CANTOPEN && saved != 0) {
            reason += " (" + SystemReason(saved) + ")";
        }
        return reason;
    }
    sqlite3_extended_result_codes(handle, 0);
    // SQLite opens a file it may not write for reading only, and would fail only at the
    // first write: say so at once.
    if (mode == History::Mode::ReadWrite && sqlite3_db_readonly(handle, "main") == 1) {
        return "this user may not write it (attempt to write a readonly database)";
    }
    sqlite3_busy_timeout(handle, 2000);
    return std::nullopt;
}

// The schema version the file holds into held; the reason when it cannot be read.
// Reading the version reads the header: a file that is no database fails here.
std::optional<std::string> ReadVersion(sqlite3* db, int& held) {
    Statement version(db, "PRAGMA user_version");
    if (!version.Ok()) {
        return Reason(db, version.Code());
    }
    const int code = version.Step();
    if (code != SQLITE_ROW) {
        return Reason(db, code);
    }
    held = static_cast<int>(version.ColumnInt(0));
    return std::nullopt;
}

// How a history is written: a file being built (OpenNew) or one in place.
int SetWriting(sqlite3* db, bool building) {
    if (building) {
        // A file no one else knows until it is complete and in place: no journal and no
        // syncs. Its rows come in the order of their keys, so a page once left is done: a
        // small cache writes each page out as the rows move on (once, as a large one
        // would at the commit), while the rows after it are still being packed.
        const int code = sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF",
                                      nullptr, nullptr, nullptr);
        return code == SQLITE_OK ? sqlite3_exec(db, kBuildingCache, nullptr, nullptr, nullptr)
                                 : code;
    }
    // WAL with NORMAL synchronisation: a run's transaction is whole or absent after a
    // crash of the program or the machine (the last one may be lost with the power).
    // NORMAL comes first: a new file's switch to WAL then waits for one flush of its
    // journal, not two.
    char* message = nullptr;
    const int code = sqlite3_exec(db,
                                  "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL;"
                                  "PRAGMA journal_size_limit=0; PRAGMA cache_size=-16384",
                                  nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code == SQLITE_OK) {
        // The -wal and -shm files stay when the run ends: an account that may only read
        // the history (and not create files beside it) can then still open it.
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    return code;
}

void AddMergeFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "merge_names", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               MergeFunction<MergePackedNames>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "merge_findings", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               MergeFunction<MergePackedFindings>, nullptr, nullptr, nullptr);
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

History::~History() {
    if (!building_.empty()) {
        db_.reset();
        RemoveFile(building_);
    }
}

std::unique_ptr<History> History::Open(const std::string& path, Mode mode, std::string* error) {
    return OpenFile(path, path, mode, error);
}

std::unique_ptr<History> History::OpenNew(const std::string& path) {
    int folderError = 0;
    if (FileExists(path) || !MakeParentFolders(path, &folderError)) {
        return nullptr;
    }
    // What a run killed while building left behind. One that another run builds right
    // now may go too: that run then finds its file gone and writes the history as usual.
    const std::string folder = DirectoryPart(path);
    const std::string prefix = path.substr(folder.size()) + "." + kBuildingTag + "-";
    std::vector<DirEntry> entries;
    if (ListDirectory(folder.empty() ? "." : folder, entries)) {
        for (const DirEntry& entry : entries) {
            if (entry.Name.compare(0, prefix.size(), prefix) == 0 &&
                (entry.Attributes & faDirectory) == 0) {
                RemoveFile(folder + entry.Name);
            }
        }
    }
    const std::string building = NameBeside(path, kBuildingTag);
    if (FileExists(building)) {
        return nullptr;
    }
    std::unique_ptr<History> history = OpenFile(path, building, Mode::ReadWrite, nullptr);
    if (history == nullptr) {
        RemoveFile(building);
    }
    return history;
}

bool History::PutInPlace() {
    if (building_.empty()) {
        return true;
    }
    // The file is a WAL database from here on, as every run opens it; without a journal
    // and syncs the switch costs nothing.
    if (sqlite3_exec(db_->Handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    db_.reset();
    if (!PlaceNewFile(building_, path_)) {
        return false;
    }
    building_.clear();
    // Opened once where it is: its -wal and -shm files are made and stay (see Open), so
    // that an account that may only read the history can open it.
    Open(path_, Mode::ReadWrite, nullptr);
    return true;
}

std::unique_ptr<History> History::OpenFile(const std::string& path, const std::string& file,
                                           Mode mode, std::string* error) {
    std::unique_ptr<History> history(new History);
    history->path_ = path;
    history->db_ = std::make_unique<Db>();
    const bool building = file != path;
    if (building) {
        history->building_ = file;
    }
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
    if (std::optional<std::string> reason = OpenDatabase(file, mode, history->db_->Handle)) {
        return fail(*reason);
    }
    sqlite3* db = history->db_->Handle;
    int held = 0;
    if (std::optional<std::string> reason = ReadVersion(db, held)) {
        return fail(*reason);
    }
    if (held > kSchemaVersion) {
        return fail("it was written by a later version of this program (schema " +
                    std::to_string(held) + ", this program knows " +
                    std::to_string(kSchemaVersion) + ")");
    }
    if (mode == Mode::ReadOnly) {
        if (held != kSchemaVersion && held != 0) {
            // Written by an earlier version: brought up to date first, when this user may.
            history.reset();
            if (Open(path, Mode::ReadWrite, error) == nullptr) {
                return nullptr;
            }
            return Open(path, Mode::ReadOnly, error);
        }
        history->empty_ = held == 0; // a new file: nothing in it yet
        return history;
    }
    if (const int code = SetWriting(db, building); code != SQLITE_OK) {
        return fail(Reason(db, code));
    }
    AddMergeFunctions(db);
    if (building) {
        // Its tables are made by the write, once the run tells the size of its pages.
        history->unmade_ = true;
        return history;
    }
    if (held < kSchemaVersion) {
        if (std::optional<std::string> reason = MigrateFrom(db, held)) {
            return fail(*reason);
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

// A run with at least this many sightings and findings has its sightings' rows packed on
// a thread of their own; a smaller one (a watch's second) packs them in turn with the
// writes.
constexpr std::size_t kPackAside = 4096;
// A history made anew by a run of at least this many sightings and findings gets larger
// pages (History::Write).
constexpr std::size_t kLargePages = 4096;

// Packs the run's rows of one table in the order of the history's rows: each address
// with its packed entries, a block of rows at a time.
class RowPacker {
  public:
    struct Row {
        std::string_view Address; // in the run
        std::size_t At = 0;       // the packed entries in the block's Bytes
        std::size_t Size = 0;
    };
    struct Block {
        int Table = 0;
        std::vector<Row> Rows;
        std::string Bytes;
    };

    // Packs the rows of table: 0 the sightings (seen), 1 the findings (found).
    RowPacker(const RunEvidence& run, const std::vector<std::int64_t>& logIds, int table)
        : run_(run), logIds_(logIds), table_(table) {}

    // A block ends on a multiple of this many rows, but for the last.
    static constexpr std::size_t kRowsPerInsert = 64;

    // The next rows into block; false when every row was packed.
    bool Fill(Block& block) {
        block.Table = table_;
        block.Rows.clear();
        block.Bytes.clear();
        if (!ordered_) {
            order_ = table_ == 0 ? run_.SightingsInRowOrder() : run_.FindingsInRowOrder();
            ordered_ = true;
            const std::vector<std::uint32_t>& entries = order_.Entries;
            for (std::size_t i = 0; i < entries.size() && i < kAhead; ++i) {
                Prefetch(entries[i], false);
            }
            for (std::size_t i = 0; i < entries.size() && i < kTextAhead; ++i) {
                Prefetch(entries[i], true);
            }
        }
        while (row_ + 1 < order_.RowStarts.size()) {
            PackRow(block);
            if (block.Bytes.size() >= kBlockBytes && block.Rows.size() % kRowsPerInsert == 0) {
                return true;
            }
        }
        return !block.Rows.empty();
    }

  private:
    // The entries lie in the order the run made them, the order the rows take them in
    // is another: each entry is fetched some way ahead of its turn, and its texts (which
    // the entry names) a little closer. Packed straight into the rows, they take no room
    // of their own.
    static constexpr std::size_t kAhead = 16;
    static constexpr std::size_t kTextAhead = 8;
    static constexpr std::size_t kAddressAhead = 4;
    static constexpr std::size_t kBlockBytes = 256 * 1024;

    StoredPlace Stored(const RunEvidence::Place& place) const {
        return StoredPlace{
            static_cast<std::uint64_t>(place.Time),
            static_cast<std::uint64_t>(logIds_[static_cast<std::size_t>(place.File)]), place.Line,
            place.Offset};
    }
    [[gnu::always_inline]] void Prefetch(std::uint32_t e, bool text) const {
        if (table_ == 0) {
            run_.PrefetchSighting(e, text);
        } else {
            run_.PrefetchFinding(e, text);
        }
    }
    // Entry e packed onto bytes.
    void Pack(std::uint32_t e, std::string& bytes) const {
        if (table_ == 0) {
            const RunEvidence::Span seen = run_.SightingSeen(e);
            PackedName{run_.SightingName(e), seen.Count, Stored(seen.First), Stored(seen.Last)}
                .AppendTo(bytes);
        } else {
            const RunEvidence::Span seen = run_.FindingSeen(e);
            PackedFinding{run_.FindingType(e), run_.FindingName(e), Stored(seen.First),
                          Stored(seen.Last)}
                .AppendTo(bytes);
        }
    }
    // The entries of row_ into block, as one row.
    void PackRow(Block& block) {
        const std::vector<std::uint32_t>& entries = order_.Entries;
        const std::size_t from = order_.RowStarts[row_];
        const std::size_t to = order_.RowStarts[row_ + 1];
        const std::size_t at = block.Bytes.size();
        for (std::size_t i = from; i < to; ++i) {
            if (i + kAhead < entries.size()) {
                Prefetch(entries[i + kAhead], false);
            }
            if (i + kTextAhead < entries.size()) {
                Prefetch(entries[i + kTextAhead], true);
            }
            Pack(entries[i], block.Bytes);
        }
        // The addresses of the rows lie apart: the one of a row some way ahead is
        // fetched.
        if (row_ + kAddressAhead < order_.Addresses.size()) {
            __builtin_prefetch(order_.Addresses[row_ + kAddressAhead].data());
        }
        block.Rows.push_back(Row{order_.Addresses[row_], at, block.Bytes.size() - at});
        ++row_;
    }

    const RunEvidence& run_;
    const std::vector<std::int64_t>& logIds_;
    const int table_;
    bool ordered_ = false;
    RunEvidence::RowOrder order_;
    std::size_t row_ = 0; // the next row of order_
};

// Runs a RowPacker on a thread of its own, a few blocks ahead of the writes: Next gives
// the blocks in order, Done hands one back to be filled again. The thread ends when every
// row is packed, or early when this goes.
class PackingThread {
  public:
    explicit PackingThread(RowPacker& packer) : packer_(packer) {
        for (RowPacker::Block& block : blocks_) {
            free_.push_back(&block);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~PackingThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PackingThread(const PackingThread&) = delete;
    PackingThread& operator=(const PackingThread&) = delete;

    // The next block packed, null after the last.
    RowPacker::Block* Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || packed_; });
        if (ready_.empty()) {
            return nullptr;
        }
        RowPacker::Block* block = ready_.front();
        ready_.pop_front();
        return block;
    }
    void Done(RowPacker::Block* block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(block);
        }
        changed_.notify_all();
    }

  private:
    void Run() {
        NameCurrentThread("tovra-pack");
        for (;;) {
            RowPacker::Block* block = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !free_.empty() || stop_; });
                if (stop_) {
                    return;
                }
                block = free_.back();
                free_.pop_back();
            }
            const bool filled = packer_.Fill(*block);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (filled) {
                    ready_.push_back(block);
                } else {
                    packed_ = true;
                }
            }
            changed_.notify_all();
            if (!filled) {
                return;
            }
        }
    }

    RowPacker& packer_;
    RowPacker::Block blocks_[4];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RowPacker::Block*> free_;
    std::deque<RowPacker::Block*> ready_;
    bool packed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Upserts the run's logs; their ids, in the run's order, into logIds. SQLITE_OK or the
// failure.
int UpsertLogs(sqlite3* db, const RunEvidence& run, std::vector<std::int64_t>& logIds) {
    Statement upsert(db,
                     "INSERT INTO logs(name, first_line_hash, path, read_to) VALUES(?1,?2,?3,?4) "
                     "ON CONFLICT(name, first_line_hash) DO UPDATE SET path=excluded.path, "
                     "read_to=excluded.read_to RETURNING id");
    if (!upsert.Ok()) {
        return upsert.Code();
    }
    for (const RunEvidence::Log& log : run.Logs()) {
        upsert.Blob(1, log.Name);
        upsert.Int(2, static_cast<std::int64_t>(log.FirstLineHash));
        upsert.Blob(3, log.Path);
        upsert.Int(4, static_cast<std::int64_t>(log.ReadTo));
        int code = upsert.Step();
        if (code != SQLITE_ROW) {
            return code;
        }
        logIds.push_back(upsert.ColumnInt(0));
        code = upsert.Step();
        if (code != SQLITE_DONE) {
            return code;
        }
        upsert.Reset();
    }
    return SQLITE_OK;
}

// Writes the packed rows: a row per address, what the run read of it merged into the row
// it has.
class RowWriter {
  public:
    // building: the file a history is built in, or empty.
    RowWriter(sqlite3* db, const std::string& building) : db_(db), building_(building) {}

    // Prepares the statements: SQLITE_OK or the failure.
    int Prepare() {
        for (int table = 0; table < 2; ++table) {
            upserts_[table][0] = UpsertOf(table, 1);
            upserts_[table][1] = UpsertOf(table, RowPacker::kRowsPerInsert);
            for (const std::unique_ptr<Statement>& upsert : upserts_[table]) {
                if (!upsert->Ok()) {
                    return upsert->Code();
                }
            }
        }
        return SQLITE_OK;
    }

    // SQLITE_DONE or the failure.
    int Write(const RowPacker::Block& block) {
        const std::vector<RowPacker::Row>& rows = block.Rows;
        for (std::size_t i = 0; i < rows.size();) {
            const std::size_t group =
                rows.size() - i >= RowPacker::kRowsPerInsert ? RowPacker::kRowsPerInsert : 1;
            Statement& upsert = *upserts_[block.Table][group == 1 ? 0 : 1];
            for (std::size_t j = 0; j < group; ++j, ++i) {
                const int at = static_cast<int>(2 * j + 1);
                upsert.TextKept(at, rows[i].Address);
                upsert.BlobKept(at + 1,
                                std::string_view(block.Bytes).substr(rows[i].At, rows[i].Size));
            }
            const int done = upsert.Step();
            upsert.Reset();
            if (done != SQLITE_DONE) {
                return done;
            }
        }
        notWrittenOut_ += block.Bytes.size();
        if (!building_.empty() && notWrittenOut_ >= kWriteOutEvery) {
            StartWritingOut(building_);
            notWrittenOut_ = 0;
        }
        return SQLITE_DONE;
    }

  private:
    // Rows go kRowsPerInsert to a statement: its one cursor then stays on the last page
    // the row before went to, where a statement of its own would search the table from
    // its root. The rows after the last such group go one at a time.
    std::unique_ptr<Statement> UpsertOf(int table, std::size_t rows) const {
        static constexpr const char* kUpserts[2][2] = {
            {"INSERT INTO seen(address, names) VALUES", " ON CONFLICT(address) DO UPDATE SET "
                                                        "names=merge_names(names, excluded.names)"},
            {"INSERT INTO found(address, findings) VALUES",
             " ON CONFLICT(address) DO UPDATE SET "
             "findings=merge_findings(findings, excluded.findings)"}};
        std::string sql = kUpserts[table][0];
        for (std::size_t i = 0; i < rows; ++i) {
            sql += i == 0 ? "(?,?)" : ",(?,?)";
        }
        sql += kUpserts[table][1];
        return std::make_unique<Statement>(db_, sql.c_str());
    }

    // A history being built has its pages written as the cache fills: the system is asked
    // to take them to the disk as they come, so that the flush that puts the history in
    // place waits for little more than the last of them.
    static constexpr std::size_t kWriteOutEvery = 512 * 1024;

    sqlite3* db_;
    const std::string& building_;
    std::unique_ptr<Statement> upserts_[2][2]; // by table: one row, kRowsPerInsert rows
    std::size_t notWrittenOut_ = 0;
};

// Packs and writes the run's rows, the findings' then the sightings', a block at a time.
// For a large run the sightings' are packed on a thread of their own: it puts them in
// order while this one packs and writes the findings' (fewer), then goes on a few blocks
// ahead of the writes. SQLITE_DONE or the failure.
int WriteRows(const RunEvidence& run, const std::vector<std::int64_t>& logIds, RowWriter& writer) {
    std::optional<RowPacker> findings(std::in_place, run, logIds, 1);
    RowPacker sightings(run, logIds, 0);
    std::optional<PackingThread> thread;
    if (run.SightingCount() + run.FindingCount() >= kPackAside) {
        thread.emplace(sightings);
    }
    int code = writer.Prepare();
    if (code != SQLITE_OK) {
        return code;
    }
    // The findings first, packed here while the thread orders the sightings.
    RowPacker::Block own;
    while (findings->Fill(own)) {
        if ((code = writer.Write(own)) != SQLITE_DONE) {
            return code;
        }
    }
    // Their packed bytes and order go before the sightings' come.
    findings.reset();
    if (thread) {
        own = RowPacker::Block{};
    }
    for (;;) {
        RowPacker::Block* block = thread ? thread->Next() : (sightings.Fill(own) ? &own : nullptr);
        if (block == nullptr) {
            return SQLITE_DONE;
        }
        code = writer.Write(*block);
        if (thread) {
            thread->Done(block);
        }
        if (code != SQLITE_DONE) {
            return code;
        }
    }
}

} // namespace

bool History::Write(const RunEvidence& run, std::string* error) {
    sqlite3* db = db_->Handle;
    const auto fail = [&](int failed) {
        if (error != nullptr) {
            *error = Failure("write", path_, Reason(db, failed));
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (unmade_ && run.SightingCount() + run.FindingCount() >= kLargePages) {
        // A large history made anew takes pages of 16 KiB: a row of packed names is some
        // hundred bytes, and a page of 4 KiB fills (and is split, its cells copied) four
        // times as often for the same rows. The file is still empty, and takes the size
        // with its first page. A small one keeps SQLite's own size, and stays small on
        // the disk.
        // The cache is sized anew after: SQLite keeps its number of pages, counted in
        // pages of the old size, and would hold four times the memory.
        sqlite3_exec(db, "PRAGMA page_size=16384", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kBuildingCache, nullptr, nullptr, nullptr);
    }
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(code);
    }
    if (unmade_) {
        // With the run's rows, in one transaction.
        if ((code = MakeSchema(db)) != SQLITE_OK) {
            return fail(code);
        }
    }
    std::vector<std::int64_t> logIds;
    if ((code = UpsertLogs(db, run, logIds)) != SQLITE_OK) {
        return fail(code);
    }
    RowWriter writer(db, building_);
    if ((code = WriteRows(run, logIds, writer)) != SQLITE_DONE) {
        return fail(code);
    }
    code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(code);
    }
    unmade_ = false;
    return true;
}

namespace {

using PathsById = std::unordered_map<std::uint64_t, std::string>;

// LoadAddresses looks up at most this many addresses one by one.
constexpr std::size_t kLookupsAtMost = 2048;

int ReadPaths(sqlite3* db, PathsById& paths) {
    Statement s(db, "SELECT id, path FROM logs");
    if (!s.Ok()) {
        return s.Code();
    }
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        paths.emplace(static_cast<std::uint64_t>(s.ColumnInt(0)), std::string(s.Column(1)));
    }
    return code;
}

std::optional<LocalTime> TimeOfKey(std::uint64_t key) {
    return key != 0 ? std::optional<LocalTime>(LocalTime::FromKey(static_cast<std::int64_t>(key)))
                    : std::nullopt;
}

// A kept place as evidence; false when its log is not known (a damaged history).
bool ToEvidence(const StoredPlace& place, const PathsById& paths, Evidence& evidence) {
    const auto path = paths.find(place.Log);
    if (path == paths.end()) {
        return false;
    }
    evidence.File = path->second;
    evidence.Line = place.Line;
    evidence.Offset = place.Offset;
    evidence.Time = TimeOfKey(place.Time);
    return true;
}

// The packed names of one address into index; false when they are damaged.
bool TakeNames(std::string_view address, std::string_view packed, const PathsById& paths,
               EvidenceIndex& into) {
    PackedReader reader(packed);
    PackedName name;
    SightingSpan span;
    while (reader.Next(name)) {
        if (!ToEvidence(name.First, paths, span.First) ||
            !ToEvidence(name.Last, paths, span.Last)) {
            return false;
        }
        span.Count = name.Count;
        into.AddSighting(address, name.Name, span);
    }
    return !reader.Damaged();
}

// The packed findings of one address into index; false when they are damaged.
bool TakeFindings(std::string_view address, std::string_view packed, const PathsById& paths,
                  EvidenceIndex& into) {
    PackedReader reader(packed);
    PackedFinding finding;
    // Filled anew for each finding: its texts keep their room.
    FindingEvidence evidence{std::string(), Evidence(), Evidence()};
    while (reader.Next(finding)) {
        if (!ToEvidence(finding.First, paths, *evidence.First) ||
            !ToEvidence(finding.Last, paths, *evidence.Last)) {
            return false;
        }
        evidence.Name.assign(finding.Name);
        into.AddFinding(address, finding.Type, evidence);
    }
    return !reader.Damaged();
}

// Steps through rows of (address, packed) into index with take; the last step's code.
int TakeRows(Statement& s, const PathsById& paths, EvidenceIndex& into,
             bool (*take)(std::string_view, std::string_view, const PathsById&, EvidenceIndex&)) {
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        if (!take(s.Column(0), s.Column(1), paths, into)) {
            return SQLITE_CORRUPT;
        }
    }
    return code;
}

// Calls visit(address, entry) for each entry of each row of (address, packed) of a
// table; the last step's code (SQLITE_CORRUPT for damaged entries).
template <class Entry, class Visit> int ForEachEntry(sqlite3* db, const char* sql, Visit&& visit) {
    Statement s(db, sql);
    if (!s.Ok()) {
        return s.Code();
    }
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        const std::string_view address = s.Column(0);
        PackedReader reader(s.Column(1));
        Entry entry;
        while (reader.Next(entry)) {
            visit(address, entry);
        }
        if (reader.Damaged()) {
            return SQLITE_CORRUPT;
        }
    }
    return code;
}

// Drops the entries whose last evidence has a time before key from every row of
// table (address, packed column); a row left empty goes. Adds how many went to
// dropped. SQLITE_OK or the failure.
template <class Entry>
int DropBefore(sqlite3* db, const std::string& table, const std::string& column, std::uint64_t key,
               std::int64_t& dropped) {
    std::vector<std::pair<std::string, std::string>> changed; // address, the entries left
    int code =
        ForEachEntry<Entry>(db, ("SELECT address, " + column + " FROM " + table).c_str(),
                            [&](std::string_view address, const Entry& entry) {
                                if (changed.empty() || changed.back().first != address) {
                                    changed.emplace_back(std::string(address), std::string());
                                    changed.back().second.push_back('\0'); // no entry gone yet
                                }
                                std::string& left = changed.back().second;
                                if (entry.Last.Time != 0 && entry.Last.Time < key) {
                                    left[0] = '\1';
                                    ++dropped;
                                } else {
                                    entry.AppendTo(left);
                                }
                            });
    if (code != SQLITE_DONE) {
        return code;
    }
    Statement update(db, ("UPDATE " + table + " SET " + column + "=?2 WHERE address=?1").c_str());
    Statement remove(db, ("DELETE FROM " + table + " WHERE address=?1").c_str());
    if (!update.Ok() || !remove.Ok()) {
        return update.Ok() ? remove.Code() : update.Code();
    }
    for (const auto& [address, left] : changed) {
        if (left[0] == '\0') {
            continue;
        }
        Statement& s = left.size() == 1 ? remove : update;
        s.Text(1, address);
        if (left.size() > 1) {
            s.Blob(2, std::string_view(left).substr(1));
        }
        code = s.Step();
        s.Reset();
        if (code != SQLITE_DONE) {
            return code;
        }
    }
    return SQLITE_OK;
}

} // namespace

bool History::ReadFailed(int code, std::string* error) const {
    if (error != nullptr) {
        *error = Failure("read", path_, Reason(db_->Handle, code));
    }
    return false;
}

bool History::ReadFindings(EvidenceIndex& into, std::string* error) {
    PathsById paths;
    int code = ReadPaths(db_->Handle, paths);
    if (code == SQLITE_DONE) {
        Statement s(db_->Handle, "SELECT address, findings FROM found");
        code = s.Ok() ? TakeRows(s, paths, into, TakeFindings) : s.Code();
    }
    return code == SQLITE_DONE || ReadFailed(code, error);
}

bool History::Load(EvidenceIndex& into, std::string* error) {
    if (empty_) {
        return true;
    }
    PathsById paths;
    int code = ReadPaths(db_->Handle, paths);
    if (code == SQLITE_DONE) {
        Statement s(db_->Handle, "SELECT address, names FROM seen");
        code = s.Ok() ? TakeRows(s, paths, into, TakeNames) : s.Code();
    }
    if (code != SQLITE_DONE) {
        return ReadFailed(code, error);
    }
    return ReadFindings(into, error);
}

bool History::ForEachName(const SightingVisit& sighting, const FindingVisit& finding,
                          std::string* error) {
    if (empty_) {
        return true;
    }
    int code = ForEachEntry<PackedName>(
        db_->Handle, "SELECT address, names FROM seen",
        [&](std::string_view address, const PackedName& name) {
            sighting(address, name.Name,
                     FirstSeen{static_cast<std::int64_t>(name.First.Time),
                               static_cast<std::int64_t>(name.First.Log),
                               static_cast<std::int64_t>(name.First.Line)});
        });
    if (code == SQLITE_DONE && finding) {
        code =
            ForEachEntry<PackedFinding>(db_->Handle, "SELECT address, findings FROM found",
                                        [&](std::string_view address, const PackedFinding& found) {
                                            finding(address, found.Name);
                                        });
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
    if (!addresses.empty()) {
        PathsById paths;
        if (const int code = ReadPaths(db_->Handle, paths); code != SQLITE_DONE) {
            return ReadFailed(code, error);
        }
        if (addresses.size() > kLookupsAtMost) {
            // Many are read in one pass over the table, which costs less than looking
            // each of them up.
            std::vector<std::string_view> wanted(addresses.begin(), addresses.end());
            std::sort(wanted.begin(), wanted.end());
            Statement s(db_->Handle, "SELECT address, names FROM seen");
            int code = s.Ok() ? SQLITE_ROW : s.Code();
            while (s.Ok() && (code = s.Step()) == SQLITE_ROW) {
                const std::string_view address = s.Column(0);
                if (std::binary_search(wanted.begin(), wanted.end(), address) &&
                    !TakeNames(address, s.Column(1), paths, into)) {
                    code = SQLITE_CORRUPT;
                    break;
                }
            }
            if (code != SQLITE_DONE) {
                return ReadFailed(code, error);
            }
            return !findings || ReadFindings(into, error);
        }
        Statement s(db_->Handle, "SELECT address, names FROM seen WHERE address=?1");
        if (!s.Ok()) {
            return ReadFailed(s.Code(), error);
        }
        for (const std::string& address : addresses) {
            s.Text(1, address);
            if (const int code = TakeRows(s, paths, into, TakeNames); code != SQLITE_DONE) {
                return ReadFailed(code, error);
            }
            s.Reset();
        }
    }
    return !findings || ReadFindings(into, error);
}

bool History::Stats(HistoryStats& stats, std::string* error) {
    stats = HistoryStats{};
    if (empty_) {
        return true;
    }
    sqlite3* db = db_->Handle;
    // The earliest first and the latest last evidence of anything with a time.
    std::uint64_t earliest = 0;
    std::uint64_t latest = 0;
    const auto widen = [&](const StoredPlace& first, const StoredPlace& last) {
        if (first.Time != 0 && (earliest == 0 || first.Time < earliest)) {
            earliest = first.Time;
        }
        latest = std::max(latest, last.Time);
    };
    std::unordered_set<std::string> names;
    int code = ForEachEntry<PackedName>(db, "SELECT address, names FROM seen",
                                        [&](std::string_view, const PackedName& name) {
                                            if (names.find(std::string(name.Name)) == names.end()) {
                                                names.emplace(name.Name);
                                            }
                                            widen(name.First, name.Last);
                                        });
    if (code == SQLITE_DONE) {
        code = ForEachEntry<PackedFinding>(db, "SELECT address, findings FROM found",
                                           [&](std::string_view, const PackedFinding& finding) {
                                               ++stats.Findings;
                                               widen(finding.First, finding.Last);
                                           });
    }
    if (code == SQLITE_DONE) {
        // Every address has a name: a row without any goes.
        Statement s(db, "SELECT (SELECT count(*) FROM logs), (SELECT count(*) FROM seen)");
        code = s.Ok() ? s.Step() : s.Code();
        if (code == SQLITE_ROW) {
            stats.Logs = s.ColumnInt(0);
            stats.Addresses = s.ColumnInt(1);
            code = SQLITE_DONE;
        }
    }
    if (code != SQLITE_DONE) {
        return ReadFailed(code, error);
    }
    stats.Names = static_cast<std::int64_t>(names.size());
    stats.Earliest = TimeOfKey(earliest);
    stats.Latest = TimeOfKey(latest);
    return true;
}

std::int64_t History::ForgetBefore(const LocalTime& day, std::string* error) {
    sqlite3* db = db_->Handle;
    const auto key =
        static_cast<std::uint64_t>(LocalTime{day.Year, day.Month, day.Day, 0, 0, 0}.Key());
    std::int64_t dropped = 0;
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        code = DropBefore<PackedName>(db, "seen", "names", key, dropped);
    }
    if (code == SQLITE_OK) {
        code = DropBefore<PackedFinding>(db, "found", "findings", key, dropped);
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
