/*
 * Stores collected messages in PostgreSQL through libpq. The constructor connects and makes the
 * tables; Store sends each batch as multi-row INSERTs with text parameters inside one
 * BEGIN/COMMIT; Select returns a query's rows as text. Run is the one path for statements with
 * parameters and sets error_ on failure. A failed connect or table creation leaves connection_
 * null, which IsOpen, Store and Select all check.
 */
#include "tools/collect/postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

#include "station/number_format.h"

namespace orvane {
namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameters of one multi-row INSERT: PostgreSQL takes at most 65535 of them.
constexpr std::size_t kMaxParameters = 65535;

// The double as text that reads back to the same double.
std::string Exact(double value) {
    // Seventeen significant digits are enough for any IEEE double to read back unchanged, so the
    // stored value equals the checked one.
    return FormatGeneral(value, 17);
}

}  // namespace

PostgresStore::PostgresStore(const std::string& url) {
    connection_ = PQconnectdb(url.c_str());
    // PQconnectdb returns a connection object even on failure, so it is finished and the pointer
    // cleared, which makes IsOpen report false.
    if (PQstatus(connection_) != CONNECTION_OK) {
        error_ = "cannot connect to " + url + ": " + PQerrorMessage(connection_);
        PQfinish(connection_);
        connection_ = nullptr;
        return;
    }
    // "already exists, skipping" and the like are for an operator at psql, not for our log.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    // A failure here closes the connection too and puts the url before the error text from Run.
    for (const char* create : kCreateTables) {
        if (Run(create, {}) < 0) {
            error_ = "cannot use " + url + ": " + error_;
            PQfinish(connection_);
            connection_ = nullptr;
            return;
        }
    }
}

PostgresStore::~PostgresStore() {
    PQfinish(connection_);
}

long PostgresStore::Run(const std::string& sql, const std::vector<const char*>& values) {
    // The parameters are untyped text, so the server infers each type from its column, and a null
    // entry in `values` sends SQL NULL.
    const Result result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error_ = PQresultErrorMessage(result.get());
        // libpq's messages end in a newline; trimming keeps each logged event on one line.
        while (!error_.empty() && error_.back() == '\n') {
            error_.pop_back();
        }
        return -1;
    }
    // PQcmdTuples gives the affected row count as text, and an empty text for commands such as
    // BEGIN, which atol reads as 0.
    return std::atol(PQcmdTuples(result.get()));
}

long PostgresStore::Store(const std::vector<CollectedMessage>& batch) {
    if (connection_ == nullptr || Run("BEGIN", {}) < 0) {
        return -1;
    }
    long added = 0;
    // Two passes over the batch, detections then status, each with its own INSERTs. Both passes
    // share one transaction, so a failure in either stores nothing.
    for (const bool detections : {true, false}) {
        const int columns = detections ? 11 : 5;
        const std::string head =
            detections ? "INSERT INTO detections (station, key, hour, matched, period, chirptime_s,"
                         " sounder, path_delay_ms, level_db, rx_khz, message) VALUES "
                       : "INSERT INTO status (station, key, hour, rx_khz, message) VALUES ";
        std::vector<std::string> texts;  // owns what `values` points at
        std::vector<int> nulls;          // parameters left NULL, by index
        std::string sql = head;
        std::size_t rows = 0;
        // Sends the rows built so far and resets for the next statement. With no rows it sends
        // nothing, so a batch without status messages sends no status INSERT.
        auto flush = [&]() -> bool {
            if (rows == 0) {
                return true;
            }
            std::vector<const char*> values;
            values.reserve(texts.size());
            for (const std::string& text : texts) {
                values.push_back(text.c_str());
            }
            for (const int index : nulls) {
                values[static_cast<std::size_t>(index)] = nullptr;
            }
            // The server skips duplicates of (station, key) and leaves them out of the row count,
            // so `added` counts only new rows.
            const long count = Run(sql + " ON CONFLICT DO NOTHING", values);
            if (count < 0) {
                return false;
            }
            added += count;
            texts.clear();
            nulls.clear();
            sql = head;
            rows = 0;
            return true;
        };
        for (const CollectedMessage& m : batch) {
            if ((m.kind == CollectedMessage::Kind::Detection) != detections) {
                continue;
            }
            // Flushes before a row would pass the limit. With 11 columns a statement holds at most
            // 5957 detection rows (65527 parameters); with 5 columns, 13107 status rows.
            if (texts.size() + columns > kMaxParameters && !flush()) {
                // A successful ROLLBACK leaves error_ as the failed INSERT set it.
                Run("ROLLBACK", {});
                return -1;
            }
            sql += rows == 0 ? "(" : ",(";
            // Placeholders carry on from the parameters already held: the second status row gets
            // ($6,$7,$8,$9,$10).
            for (int c = 1; c <= columns; ++c) {
                sql += "$" + std::to_string(texts.size() + c) + (c < columns ? "," : ")");
            }
            ++rows;
            texts.push_back(m.station);
            texts.push_back(m.key);
            texts.push_back(m.hour);
            if (detections) {
                texts.push_back(m.matched ? "1" : "0");
                // An unmatched detection still pushes its four match texts so that later indices
                // stay aligned. Those parameters are then sent as NULL.
                const int first = static_cast<int>(texts.size());
                texts.push_back(std::to_string(m.period));
                texts.push_back(Exact(m.chirptimeS));
                texts.push_back(m.sounder);
                texts.push_back(Exact(m.pathDelayMs));
                if (!m.matched) {
                    nulls.insert(nulls.end(), {first, first + 1, first + 2, first + 3});
                }
                texts.push_back(Exact(m.levelDb));
            }
            texts.push_back(Exact(m.rxKhz));
            texts.push_back(m.payload);
        }
        if (!flush()) {
            Run("ROLLBACK", {});
            return -1;
        }
    }
    // The count is returned only once COMMIT succeeds; a failed commit gives -1, with nothing
    // stored.
    return Run("COMMIT", {}) < 0 ? -1 : added;
}

MessageStore::Rows PostgresStore::Select(const std::string& sql) {
    Rows rows;
    if (connection_ == nullptr) {
        return rows;
    }
    const Result result(PQexec(connection_, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        error_ = PQresultErrorMessage(result.get());
        return rows;
    }
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < PQnfields(result.get()); ++c) {
            // PQgetvalue gives an empty text for NULL, which is the store's rule for Select.
            row.emplace_back(PQgetvalue(result.get(), r, c));
        }
    }
    return rows;
}

}  // namespace orvane
