#include "tools/collect/message_store.h"

#include "tools/collect/postgres_store.h"
#include "tools/collect/sqlite_store.h"

namespace orvane {
namespace {

template <typename Store>
std::unique_ptr<MessageStore> Open(const std::string& target, std::string& error) {
    auto store = std::make_unique<Store>(target);
    if (!store->IsOpen()) {
        error = store->Error();
        return nullptr;
    }
    return store;
}

}  // namespace

std::unique_ptr<MessageStore> OpenStore(const std::string& target, std::string& error) {
    if (target.starts_with("postgresql://") || target.starts_with("postgres://")) {
        return Open<PostgresStore>(target, error);
    }
    return Open<SqliteStore>(target, error);
}

}  // namespace orvane
