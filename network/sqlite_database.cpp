/*
 * Thin owners of the SQLite handles. SqliteDatabase opens a file in WAL mode with full sync and
 * keeps the text of its last error. SqliteStatement prepares one statement on such a handle and
 * finalises it when destroyed. Callers check IsOpen or the statement's bool before they use either
 * one.
 */
#include "network/sqlite_database.h"

#include <sqlite3.h>

namespace orvane::network {

SqliteDatabase::SqliteDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 can leave a handle even when it fails; a null handle means memory ran
        // out. Either way it is closed and cleared.
        error_ =
            "cannot open " + path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    // Waits up to 10 s for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL")) {
        error_ = "cannot use " + path + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_);
}

bool SqliteDatabase::Exec(const char* sql) {
    char* message = nullptr;
    if (db_ == nullptr || sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Prefers sqlite3_exec's own message, then the handle's, then "not open". Freeing a null
        // message is a no-op.
        error_ = message != nullptr ? message : db_ != nullptr ? sqlite3_errmsg(db_) : "not open";
        sqlite3_free(message);
        return false;
    }
    return true;
}

void SqliteDatabase::NoteError() {
    error_ = db_ != nullptr ? sqlite3_errmsg(db_) : "not open";
}

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) {
    // When preparing fails, SQLite leaves statement_ null, which is what the bool test checks;
    // finalising null does nothing.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

}  // namespace orvane::network
