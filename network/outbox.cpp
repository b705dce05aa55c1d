#include "network/outbox.h"

#include <sqlite3.h>

#include <filesystem>

namespace orvane::network {
namespace {

// A prepared statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }
    sqlite3_stmt* Get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

Outbox::Outbox(const std::string& path, long capacity) : capacity_(capacity) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error_ = "cannot open the outbox " + path + ": " +
                 (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
        !Exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
              "topic TEXT NOT NULL, payload TEXT NOT NULL)")) {
        error_ = "cannot use the outbox " + path + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

Outbox::~Outbox() {
    sqlite3_close(db_);
}

bool Outbox::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error_ = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return false;
    }
    return true;
}

long Outbox::Add(const std::string& topic, const std::string& payload) {
    if (db_ == nullptr || !Exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    long dropped = 0;
    const long count = Count();
    if (count >= capacity_) {
        dropped = count - capacity_ + 1;
        Statement drop(
            db_, "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT ?)");
        sqlite3_bind_int64(drop.Get(), 1, dropped);
        if (!drop || sqlite3_step(drop.Get()) != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_);
            Exec("ROLLBACK");
            return -1;
        }
    }
    Statement insert(db_, "INSERT INTO outbox (topic, payload) VALUES (?, ?)");
    sqlite3_bind_text(insert.Get(), 1, topic.data(), static_cast<int>(topic.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert.Get(), 2, payload.data(), static_cast<int>(payload.size()),
                      SQLITE_STATIC);
    if (!insert || sqlite3_step(insert.Get()) != SQLITE_DONE) {
        error_ = sqlite3_errmsg(db_);
        Exec("ROLLBACK");
        return -1;
    }
    return Exec("COMMIT") ? dropped : -1;
}

std::vector<Outbox::Message> Outbox::Next(std::int64_t afterId, int limit) {
    std::vector<Message> messages;
    if (db_ == nullptr) {
        return messages;
    }
    Statement select(db_, "SELECT id, topic, payload FROM outbox WHERE id > ? ORDER BY id LIMIT ?");
    sqlite3_bind_int64(select.Get(), 1, afterId);
    sqlite3_bind_int(select.Get(), 2, limit);
    while (select && sqlite3_step(select.Get()) == SQLITE_ROW) {
        Message& m = messages.emplace_back();
        m.id = sqlite3_column_int64(select.Get(), 0);
        m.topic = reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), 1));
        const auto* payload = static_cast<const char*>(sqlite3_column_blob(select.Get(), 2));
        m.payload.assign(payload != nullptr ? payload : "",
                         static_cast<size_t>(sqlite3_column_bytes(select.Get(), 2)));
    }
    return messages;
}

bool Outbox::Remove(std::int64_t id) {
    if (db_ == nullptr) {
        return false;
    }
    Statement remove(db_, "DELETE FROM outbox WHERE id = ?");
    sqlite3_bind_int64(remove.Get(), 1, id);
    return remove && sqlite3_step(remove.Get()) == SQLITE_DONE;
}

long Outbox::Count() {
    if (db_ == nullptr) {
        return 0;
    }
    Statement count(db_, "SELECT count(*) FROM outbox");
    return count && sqlite3_step(count.Get()) == SQLITE_ROW
               ? static_cast<long>(sqlite3_column_int64(count.Get(), 0))
               : 0;
}

}  // namespace orvane::network
