// The main job of getput_bench.sh through SQLite's C API, the peer the
// program is measured against: for each of 100 series, 36000 single-precision
// values all equal to the series' number (what GENTSR(1HOUR, 0M, i, N)
// gives), stored as one blob under its pathname in one table of a new
// database, then read back by that pathname, all in one transaction in WAL
// mode; closing the database checkpoints the WAL into it, so the job ends,
// as the program's does, with one whole file. It does the same work: the
// same values in kind and count, each series written then looked up and read
// back, and each read-back compared with what was written so no run is
// faster by skipping work. Neither side flushes its data to disk by
// default: the program syncs its file only as it creates it (a few records,
// before any series) and in multi-user access, so this runs with
// synchronous=OFF; a program that flushes its updates is matched by giving
// SQLite's level (NORMAL, FULL) as the second argument.
// Built by getput_bench.sh (g++ ... -lsqlite3), never by CMake or CI.
//
//   getput_sqlite DATABASE [OFF|NORMAL|FULL|EXTRA]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 36000;
constexpr int kSeries = 100;
constexpr int kBytes = kCount * static_cast<int>(sizeof(float));

sqlite3* db = nullptr;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "getput_sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
    std::exit(1);
}

void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sql);
    return stmt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sync = argc == 3 ? argv[2] : "OFF";
    if (argc < 2 || argc > 3 || (sync != "OFF" && sync != "NORMAL" && sync != "FULL" && sync != "EXTRA")) {
        std::fprintf(stderr, "usage: %s DATABASE [OFF|NORMAL|FULL|EXTRA]\n", argv[0]);
        return 2;
    }
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) fail(argv[1]);
    // WAL first: the level then applies to WAL mode's commits and checkpoints.
    exec("PRAGMA journal_mode=WAL");
    exec(("PRAGMA synchronous=" + sync).c_str());
    exec("CREATE TABLE series(pathname TEXT PRIMARY KEY, vals BLOB NOT NULL)");
    sqlite3_stmt* put = prepare("INSERT INTO series(pathname, vals) VALUES(?1, ?2)");
    sqlite3_stmt* get = prepare("SELECT vals FROM series WHERE pathname = ?1");

    exec("BEGIN");
    std::vector<float> values(kCount);
    for (int i = 1; i <= kSeries; ++i) {
        values.assign(kCount, static_cast<float>(i));
        const std::string pathname = "/BENCH/LOC/FLOW" + std::to_string(i) + "//1HOUR/RUN/";

        sqlite3_bind_text(put, 1, pathname.data(), static_cast<int>(pathname.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put, 2, values.data(), kBytes, SQLITE_STATIC);
        if (sqlite3_step(put) != SQLITE_DONE) fail("INSERT");
        sqlite3_reset(put);

        sqlite3_bind_text(get, 1, pathname.data(), static_cast<int>(pathname.size()), SQLITE_STATIC);
        if (sqlite3_step(get) != SQLITE_ROW) fail("SELECT");
        const void* got = sqlite3_column_blob(get, 0);
        if (sqlite3_column_bytes(get, 0) != kBytes || std::memcmp(got, values.data(), kBytes) != 0) {
            std::fprintf(stderr, "getput_sqlite: %s: read back unlike what was written\n", pathname.c_str());
            return 1;
        }
        sqlite3_reset(get);
    }
    exec("COMMIT");

    sqlite3_finalize(put);
    sqlite3_finalize(get);
    if (sqlite3_close(db) != SQLITE_OK) fail("close");
    return 0;
}
