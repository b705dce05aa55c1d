#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/sqlite_database.h"

namespace orvane::network {

// The on-disk queue of messages not yet acknowledged by the broker: one SQLite file, written
// through (WAL, synchronous=FULL) so that a message added survives a crash of the program or
// of the machine. Messages keep the order they were added in. Bounded: adding past `capacity`
// drops the oldest. Not thread-safe: its owner serialises calls.
class Outbox {
  public:
    struct Message {
        std::int64_t id = 0;  // grows with every message added, never reused
        std::string topic;
        std::string payload;
    };

    // Opens (creating it and its folder if need be) the outbox at `path`. Error() says why
    // when it cannot.
    Outbox(const std::string& path, long capacity);
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;
    ~Outbox();

    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Error() const { return error_; }

    // Stores a message; returns how many of the oldest were dropped to make room (0 normally),
    // or -1 when it could not be stored (Error() says why).
    long Add(const std::string& topic, const std::string& payload);
    // Up to `limit` messages after `afterId`, oldest first.
    std::vector<Message> Next(std::int64_t afterId, int limit);
    // Forgets a delivered message; an id no longer there is no error.
    bool Remove(std::int64_t id);
    long Count();

  private:
    // Takes the database's error text; returns -1.
    long Failed();

    std::unique_ptr<SqliteDatabase> db_;  // null when it could not be opened
    long capacity_;
    std::string error_;
};

}  // namespace orvane::network
