#include "tools/collect/sqlite_store.h"

#include <sqlite3.h>

namespace orvane {
namespace {

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }
    sqlite3_stmt* Get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error_ =
            "cannot open " + path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 10000);
    bool ready = Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=FULL");
    for (const char* create : kCreateTables) {
        ready = ready && Exec(create);
    }
    if (!ready) {
        error_ = "cannot use " + path + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

SqliteStore::~SqliteStore() {
    sqlite3_close(db_);
}

bool SqliteStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error_ = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return false;
    }
    return true;
}

long SqliteStore::Store(const std::vector<CollectedMessage>& batch) {
    if (db_ == nullptr || !Exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    Statement detection(db_,
                        "INSERT INTO detections (station, key, hour, matched, period, chirptime_s,"
                        " sounder, path_delay_ms, level_db, rx_khz, message)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    Statement status(db_,
                     "INSERT INTO status (station, key, hour, rx_khz, message)"
                     " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    long added = 0;
    for (const CollectedMessage& m : batch) {
        const bool isDetection = m.kind == CollectedMessage::Kind::Detection;
        sqlite3_stmt* s = isDetection ? detection.Get() : status.Get();
        if (s == nullptr) {
            error_ = sqlite3_errmsg(db_);
            Exec("ROLLBACK");
            return -1;
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        BindText(s, 1, m.station);
        BindText(s, 2, m.key);
        BindText(s, 3, m.hour);
        if (isDetection) {
            sqlite3_bind_int(s, 4, m.matched);
            if (m.matched) {
                sqlite3_bind_int(s, 5, m.period);
                sqlite3_bind_double(s, 6, m.chirptimeS);
                BindText(s, 7, m.sounder);
                sqlite3_bind_double(s, 8, m.pathDelayMs);
            }
            sqlite3_bind_double(s, 9, m.levelDb);
            sqlite3_bind_double(s, 10, m.rxKhz);
            BindText(s, 11, m.payload);
        } else {
            sqlite3_bind_double(s, 4, m.rxKhz);
            BindText(s, 5, m.payload);
        }
        if (sqlite3_step(s) != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_);
            Exec("ROLLBACK");
            return -1;
        }
        added += sqlite3_changes(db_);
    }
    return Exec("COMMIT") ? added : -1;
}

MessageStore::Rows SqliteStore::Select(const std::string& sql) {
    Rows rows;
    if (db_ == nullptr) {
        return rows;
    }
    Statement select(db_, sql);
    if (!select) {
        error_ = sqlite3_errmsg(db_);
        return rows;
    }
    while (sqlite3_step(select.Get()) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(select.Get()); ++c) {
            const auto* text = sqlite3_column_text(select.Get(), c);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    return rows;
}

}  // namespace orvane
