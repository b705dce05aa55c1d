#pragma once

#include <string>

#include "tools/collect/message_store.h"

struct pg_conn;

namespace orvane {

// The store of a network that outgrows one machine: a PostgreSQL database reached by a
// postgresql:// URL. A batch is one multi-row INSERT in one transaction.
class PostgresStore : public MessageStore {
  public:
    explicit PostgresStore(const std::string& url);
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;
    ~PostgresStore() override;

    bool IsOpen() const { return connection_ != nullptr; }
    long Store(const std::vector<CollectedMessage>& batch) override;
    Rows Select(const std::string& sql) override;
    const std::string& Error() const override { return error_; }

  private:
    // Runs `sql` with text parameters; the number of rows it changed, or -1.
    long Run(const std::string& sql, const std::vector<const char*>& values);

    pg_conn* connection_ = nullptr;
    std::string error_;
};

}  // namespace orvane
