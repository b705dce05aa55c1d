#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/collect/message_check.h"

namespace orvane {

// Where the collector keeps what the stations sent: the same two tables in SQLite and in
// PostgreSQL, a message stored once under its (station, key) however often it comes.
class MessageStore {
  public:
    using Rows = std::vector<std::vector<std::string>>;

    virtual ~MessageStore() = default;
    // Stores the batch in one transaction, leaving alone what is already there. The number of
    // rows added, or -1 when the transaction failed (Error() says why; nothing is stored).
    virtual long Store(const std::vector<CollectedMessage>& batch) = 0;
    // A query's rows, every value as text (NULL as an empty text); nothing on an error.
    virtual Rows Select(const std::string& sql) = 0;
    virtual const std::string& Error() const = 0;
};

// A PostgreSQL database for a postgresql:// (or postgres://) URL, else a SQLite file; the
// tables are made if they are not there. Nothing, with `error` saying why, when it cannot be
// opened.
std::unique_ptr<MessageStore> OpenStore(const std::string& target, std::string& error);

// The tables, alike in both databases. A detection's hour is its UTC date and hour
// (YYYY-MM-DDTHH).
inline constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS detections ("
    " station TEXT NOT NULL, key TEXT NOT NULL, hour TEXT NOT NULL,"
    " matched SMALLINT NOT NULL, period INTEGER, chirptime_s DOUBLE PRECISION, sounder TEXT,"
    " path_delay_ms DOUBLE PRECISION, level_db DOUBLE PRECISION NOT NULL,"
    " rx_khz DOUBLE PRECISION NOT NULL, message TEXT NOT NULL,"
    " PRIMARY KEY (station, key))",
    "CREATE TABLE IF NOT EXISTS status ("
    " station TEXT NOT NULL, key TEXT NOT NULL, hour TEXT NOT NULL,"
    " rx_khz DOUBLE PRECISION NOT NULL, message TEXT NOT NULL,"
    " PRIMARY KEY (station, key))",
};

}  // namespace orvane
