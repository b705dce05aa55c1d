/*
 * Stores collected messages in a SQLite file. The constructor makes the tables; Store inserts a
 * batch row by row with two prepared statements inside one transaction; Select returns a query's
 * rows as text. ready_ records whether every table could be made, and IsOpen needs both it and an
 * open database.
 */
#include "tools/collect/sqlite_store.h"

#include <sqlite3.h>

namespace orvane {
namespace {

using network::SqliteStatement;

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    // SQLITE_STATIC means SQLite does not copy the text, so the string must live until the step;
    // the batch's strings outlive each row's step.
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : db_(path) {
    for (const char* create : kCreateTables) {
        // Once a create fails, ready_ stays false and the && skips the remaining creates.
        ready_ = ready_ && db_.Exec(create);
    }
}

long SqliteStore::Store(const std::vector<CollectedMessage>& batch) {
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy database fails here rather than
    // partway through the batch.
    if (!IsOpen() || !db_.Exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    SqliteStatement detection(
        db_.Get(),
        "INSERT INTO detections (station, key, hour, matched, period, chirptime_s,"
        " sounder, path_delay_ms, level_db, rx_khz, message)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    SqliteStatement status(db_.Get(),
                           "INSERT INTO status (station, key, hour, rx_khz, message)"
                           " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    long added = 0;
    for (const CollectedMessage& m : batch) {
        const bool isDetection = m.kind == CollectedMessage::Kind::Detection;
        sqlite3_stmt* s = isDetection ? detection.Get() : status.Get();
        // A statement that could not be prepared is null; the error is noted and the transaction
        // rolled back.
        if (s == nullptr) {
            db_.NoteError();
            db_.Exec("ROLLBACK");
            return -1;
        }
        sqlite3_reset(s);
        // Clearing the bindings matters for an unmatched detection: columns 5 to 8 stay unbound
        // and go in as NULL, not as the previous row's values.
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
            db_.NoteError();
            db_.Exec("ROLLBACK");
            return -1;
        }
        // sqlite3_changes is 1 for an added row and 0 for a duplicate skipped by ON CONFLICT DO
        // NOTHING.
        added += sqlite3_changes(db_.Get());
    }
    return db_.Exec("COMMIT") ? added : -1;
}

MessageStore::Rows SqliteStore::Select(const std::string& sql) {
    Rows rows;
    if (!IsOpen()) {
        return rows;
    }
    SqliteStatement select(db_.Get(), sql);
    if (!select) {
        db_.NoteError();
        return rows;
    }
    while (sqlite3_step(select.Get()) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(select.Get()); ++c) {
            const auto* text = sqlite3_column_text(select.Get(), c);
            // For NULL, sqlite3_column_text returns a null pointer, which is stored as an empty
            // text.
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    return rows;
}

}  // namespace orvane
