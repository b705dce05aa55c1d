#pragma once

#include <string>

#include "tools/collect/message_store.h"

struct sqlite3;

namespace orvane {

// The default store: one SQLite file, written through (WAL, synchronous=FULL), so that what a
// batch's commit has stored outlives a crash before the broker hears it was taken.
class SqliteStore : public MessageStore {
  public:
    explicit SqliteStore(const std::string& path);
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;
    ~SqliteStore() override;

    bool IsOpen() const { return db_ != nullptr; }
    long Store(const std::vector<CollectedMessage>& batch) override;
    Rows Select(const std::string& sql) override;
    const std::string& Error() const override { return error_; }

  private:
    bool Exec(const char* sql);

    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace orvane
