/*
 * Keeps messages in one SQLite table whose AUTOINCREMENT ids give both the order and the identity
 * of each message. The constructor opens the database and creates the table. If either step fails,
 * db_ is dropped, and every later call then reports failure or returns an empty result. Add trims
 * the oldest rows and inserts inside a single transaction. Next pages through the rows by id, and
 * Remove deletes one row once its delivery is confirmed.
 */
#include "network/outbox.h"

#include <sqlite3.h>

#include <filesystem>

namespace orvane::network {

Outbox::Outbox(const std::string& path, long capacity) : capacity_(capacity) {
    std::error_code ignored;
    // A bare file name has no parent, so nothing is created and SQLite opens the file in the
    // working directory. A folder that cannot be created is not reported here; the open below then
    // fails and says why.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
    db_ = std::make_unique<SqliteDatabase>(path);
    if (!db_->IsOpen() ||
        !db_->Exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "topic TEXT NOT NULL, payload TEXT NOT NULL)")) {
        error_ = "the outbox " + path + ": " + db_->Error();
        // Dropping the database is what makes IsOpen false, and it makes every other method bail
        // out early.
        db_.reset();
    }
}

Outbox::~Outbox() = default;

long Outbox::Add(const std::string& topic, const std::string& payload) {
    // IMMEDIATE takes the write lock before the count, so counting, trimming and inserting happen
    // as one step towards any other connection to the file.
    if (!db_ || !db_->Exec("BEGIN IMMEDIATE")) {
        return Failed();
    }
    long dropped = 0;
    const long count = Count();
    if (count >= capacity_) {
        // Makes room for exactly one more row. With capacity 100 and 100 stored, one is dropped;
        // with 120 stored after the capacity was lowered, 21 are dropped and 100 remain after the
        // insert.
        dropped = count - capacity_ + 1;
        SqliteStatement drop(
            db_->Get(),
            "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT ?)");
        sqlite3_bind_int64(drop.Get(), 1, dropped);
        if (!drop || sqlite3_step(drop.Get()) != SQLITE_DONE) {
            db_->NoteError();
            db_->Exec("ROLLBACK");
            return Failed();
        }
    }
    SqliteStatement insert(db_->Get(), "INSERT INTO outbox (topic, payload) VALUES (?, ?)");
    // SQLITE_STATIC is enough here because topic and payload outlive the step that reads them.
    sqlite3_bind_text(insert.Get(), 1, topic.data(), static_cast<int>(topic.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert.Get(), 2, payload.data(), static_cast<int>(payload.size()),
                      SQLITE_STATIC);
    if (!insert || sqlite3_step(insert.Get()) != SQLITE_DONE) {
        db_->NoteError();
        db_->Exec("ROLLBACK");
        return Failed();
    }
    return db_->Exec("COMMIT") ? dropped : Failed();
}

long Outbox::Failed() {
    // When the database never opened, the constructor's message is kept rather than replaced.
    error_ = db_ ? db_->Error() : error_;
    return -1;
}

std::vector<Outbox::Message> Outbox::Next(std::int64_t afterId, int limit) {
    std::vector<Message> messages;
    if (!db_) {
        return messages;
    }
    SqliteStatement select(
        db_->Get(), "SELECT id, topic, payload FROM outbox WHERE id > ? ORDER BY id LIMIT ?");
    sqlite3_bind_int64(select.Get(), 1, afterId);
    sqlite3_bind_int(select.Get(), 2, limit);
    while (select && sqlite3_step(select.Get()) == SQLITE_ROW) {
        Message& m = messages.emplace_back();
        m.id = sqlite3_column_int64(select.Get(), 0);
        m.topic = reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), 1));
        // The payload is read as a blob with its byte count, so embedded NUL bytes survive. A
        // zero-length value gives a null pointer, hence the fallback to an empty string.
        const auto* payload = static_cast<const char*>(sqlite3_column_blob(select.Get(), 2));
        m.payload.assign(payload != nullptr ? payload : "",
                         static_cast<size_t>(sqlite3_column_bytes(select.Get(), 2)));
    }
    return messages;
}

bool Outbox::Remove(std::int64_t id) {
    if (!db_) {
        return false;
    }
    SqliteStatement remove(db_->Get(), "DELETE FROM outbox WHERE id = ?");
    sqlite3_bind_int64(remove.Get(), 1, id);
    // A DELETE that matches no row still finishes with SQLITE_DONE, so an id that is already gone
    // counts as success.
    return remove && sqlite3_step(remove.Get()) == SQLITE_DONE;
}

long Outbox::Count() {
    if (!db_) {
        return 0;
    }
    SqliteStatement count(db_->Get(), "SELECT count(*) FROM outbox");
    // Both a closed database and a failed query read as 0.
    return count && sqlite3_step(count.Get()) == SQLITE_ROW
               ? static_cast<long>(sqlite3_column_int64(count.Get(), 0))
               : 0;
}

}  // namespace orvane::network
