#pragma once

#include <string>

#include "network/sqlite_database.h"
#include "tools/collect/message_store.h"

namespace orvane {

// The default store: one SQLite file, written through, so that what a batch's commit has
// stored outlives a crash before the broker hears it was taken.
class SqliteStore : public MessageStore {
  public:
    explicit SqliteStore(const std::string& path);

    bool IsOpen() const { return db_.IsOpen() && ready_; }
    long Store(const std::vector<CollectedMessage>& batch) override;
    Rows Select(const std::string& sql) override;
    const std::string& Error() const override { return db_.Error(); }

  private:
    network::SqliteDatabase db_;
    bool ready_ = true;  // the tables are there
};

}  // namespace orvane
