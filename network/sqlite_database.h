#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::network {

// One SQLite file opened for writing through (WAL, synchronous=FULL), so that what a commit
// stored outlives a crash of the program or of the machine; closed when it goes.
class SqliteDatabase {
  public:
    // Opens or creates `path`. Error() says why when it cannot.
    explicit SqliteDatabase(const std::string& path);
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Get() const { return db_; }
    // Runs statements without results; false with Error() set when one fails.
    bool Exec(const char* sql);
    const std::string& Error() const { return error_; }
    // Takes the database's own text for the last failure.
    void NoteError();

  private:
    sqlite3* db_ = nullptr;
    std::string error_;
};

// A prepared statement, finalised when it goes; false when it did not prepare.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();
    sqlite3_stmt* Get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace orvane::network
