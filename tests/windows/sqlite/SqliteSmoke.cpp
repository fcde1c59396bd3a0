// The SQLite compiled into the Windows build works under Windows: a database file is
// created in a directory with a non-ASCII name, written, closed, opened again and read.
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

int Fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "sqlite_smoke: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no handle");
    sqlite3_close(db);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A UTF-8 path, as the program keeps its paths.
    const std::string path = std::string(argc > 1 ? argv[1] : ".") + "/\xC3\x9C"
                                                                     "ber.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        return Fail(db, "create");
    }
    if (sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "DROP TABLE IF EXISTS runs;"
                     "CREATE TABLE runs(id INTEGER PRIMARY KEY, name TEXT);"
                     "INSERT INTO runs(name) VALUES('first'),('second');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Fail(db, "write");
    }
    sqlite3_close(db);
    db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return Fail(db, "open");
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), max(name) FROM runs", -1, &statement, nullptr) !=
            SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
        return Fail(db, "read");
    }
    const int count = sqlite3_column_int(statement, 0);
    const std::string last = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (count != 2 || last != "second") {
        std::fprintf(stderr, "sqlite_smoke: read %d rows, last \"%s\"\n", count, last.c_str());
        return 1;
    }
    std::printf("SQLite %s: ok\n", sqlite3_libversion());
    return 0;
}
