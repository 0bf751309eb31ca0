#pragma once
// The statement layer every store query goes through: connections with their
// cache of prepared statements, parameters bound by number, the four row
// shapes (one row, an optional row, many rows, effect only), typed column
// readers, pragmas and transaction ending.
//
// A connection, its cache and its statements belong to one thread at a time.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vz-store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vz::store {

// Raw bytes (paths, digests, blobs).
using Bytes = std::vector<std::uint8_t>;

// One value for a numbered parameter: integer, real, text, blob or NULL.
// Booleans and unsigned 32-bit values bind as integers; texts and blobs are
// owned, and SQLite copies them again when they are bound.
class SqlValue {
  public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}  // NOLINT
    template <std::integral T>
    SqlValue(T v) : v_(static_cast<std::int64_t>(v)) {  // NOLINT
        static_assert(sizeof(T) < 8 || std::is_signed_v<T>,
                      "unsigned 64-bit values do not fit an SQLite integer");
    }
    template <std::floating_point T>
    SqlValue(T v) : v_(static_cast<double>(v)) {}                                 // NOLINT
    SqlValue(std::string_view v) : v_(std::string(v)) {}                          // NOLINT
    SqlValue(const char* v) : v_(std::string(v)) {}                               // NOLINT
    SqlValue(std::string v) : v_(std::move(v)) {}                                 // NOLINT
    SqlValue(Bytes v) : v_(std::move(v)) {}                                       // NOLINT
    SqlValue(std::span<const std::uint8_t> v) : v_(Bytes(v.begin(), v.end())) {}  // NOLINT
    template <class T>
    SqlValue(const std::optional<T>& v) {  // NOLINT
        if (v) *this = SqlValue(*v);
    }

    const Storage& storage() const { return v_; }
    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }

  private:
    Storage v_;
};

namespace detail {
struct ConnectionState;
}

class Statement;

// The default open flags: read-write, create, URI names, no per-connection
// mutex (one thread per connection at a time).
int default_open_flags();
// Read-only, no per-connection mutex.
int read_only_open_flags();

// Room for every statement of the per-call reads (the access list alone
// keeps a dozen) beside what the call itself runs: a cache smaller than one
// call's statements empties itself in a cycle and prepares everything anew.
inline constexpr std::size_t kStatementCacheCapacity = 64;

inline constexpr std::string_view kStatementLogTarget = "vz_store::statement";
inline constexpr std::string_view kMemoryStatisticsStayOn =
    "SQLite had started before its memory statistics could be turned off";

// Turns SQLite's memory statistics off, once per process, before the first
// connection opens (Connection::open calls it): with them on, every
// allocation of every connection takes one process-wide mutex. Whether they
// are off; when SQLite had already started, a warning is logged and they stay on.
bool turn_off_memory_statistics();

class Connection {
  public:
    Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Opens a database: extended result codes on, busy timeout 5,000 ms.
    static SqlResult<Connection> open(const std::string& path, int flags = default_open_flags());

    bool is_open() const;
    sqlite3* handle() const;
    // Finalises the cached statements, then closes the handle; failures are
    // dropped. Statements still out must be gone by now.
    void close();
    // Whether the connection is inside a transaction (autocommit is off).
    bool in_transaction() const;
    // The number of statements held in the cache now.
    std::size_t cached_statements() const;

  private:
    friend class Statement;
    friend SqlResult<Statement> prepare_single(Connection&, std::string_view);
    friend SqlResult<Statement> prepare_cached(Connection&, std::string_view);
    std::unique_ptr<detail::ConnectionState> state_;
};

// A prepared statement. One prepared for a single call is finalised when it is
// dropped; one taken from the connection's cache goes back to it, its
// bindings cleared.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* handle() const { return stmt_; }
    sqlite3* db() const;
    int parameter_count() const;
    int column_count() const;
    bool is_cached() const { return cached_; }

  private:
    friend SqlResult<Statement> prepare_single(Connection&, std::string_view);
    friend SqlResult<Statement> prepare_cached(Connection&, std::string_view);
    Statement(detail::ConnectionState* owner, sqlite3_stmt* stmt, std::string key, bool cached)
        : owner_(owner), stmt_(stmt), key_(std::move(key)), cached_(cached) {}
    void release();
    detail::ConnectionState* owner_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string key_;
    bool cached_ = false;
};

// Prepares one statement for this call only. A second statement in the text
// fails with "Multiple statements provided"; white space or comments after
// the first are fine.
SqlResult<Statement> prepare_single(Connection& conn, std::string_view sql);
// Takes the statement from the connection's cache (by the trimmed text), or
// prepares it as prepare_single does with SQLite's persistent flag.
SqlResult<Statement> prepare_cached(Connection& conn, std::string_view sql);

// One result row of a running query; valid until the query steps again.
class Row {
  public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* handle() const { return stmt_; }
    int column_count() const;

  private:
    sqlite3_stmt* stmt_;
};

// A running query over a statement whose parameters are bound. Dropping it
// resets the statement (a reset failure is dropped).
class Query {
  public:
    explicit Query(Statement& stmt) : stmt_(&stmt) {}
    Query(Query&& other) noexcept : stmt_(other.stmt_), done_(other.done_) {
        other.stmt_ = nullptr;
    }
    Query& operator=(Query&&) = delete;
    ~Query();

    Statement& statement() const { return *stmt_; }

  private:
    friend SqlResult<Row> next_expected_row(Query&);
    friend SqlResult<std::optional<Row>> advance_rows(Query&);
    friend void reset_rows(Query&);
    Statement* stmt_;
    bool done_ = false;
};

// Binds one value at a 1-based index.
SqlResult<void> bind_sql_param(Statement& stmt, int index, const SqlValue& value);

// Query starters: bind the values to ?1..?n and give a query positioned
// before its first row. A count that differs from the statement's parameters
// fails with the parameter-count error.
SqlResult<Query> start_query(Statement& stmt);
SqlResult<Query> query_with_params(Statement& stmt, std::span<const SqlValue> values);
SqlResult<Query> query_with_params(Statement& stmt, std::initializer_list<SqlValue> values);
SqlResult<Query> query_with_id(Statement& stmt, std::int64_t id);
SqlResult<Query> query_with_u32(Statement& stmt, std::uint32_t value);
SqlResult<Query> query_with_text(Statement& stmt, std::string_view text);
SqlResult<Query> query_with_ids(Statement& stmt, std::span<const std::int64_t> ids);

// The next row, or the no-rows failure at the end.
SqlResult<Row> next_expected_row(Query& query);
// The next row, none at the end, or the failure of the step.
SqlResult<std::optional<Row>> advance_rows(Query& query);
// Stops a query before its end.
void reset_rows(Query& query);

// Runs a bound statement for its effect and resets it: the rows changed; a row
// coming back fails with "Execute returned results - did you mean to call query?".
SqlResult<std::int64_t> execute_bound(Statement& stmt);
// Prepares one statement for this call, binds the values and runs it for its effect.
SqlResult<std::int64_t> execute_statement(Connection& conn, std::string_view sql,
                                          std::span<const SqlValue> values);
SqlResult<std::int64_t> execute_statement(Connection& conn, std::string_view sql,
                                          std::initializer_list<SqlValue> values = {});
// Runs a text of several statements in order; rows are ignored and the first
// failure stops it.
SqlResult<void> execute_batch(Connection& conn, std::string_view sql);

std::int64_t last_insert_id(Connection& conn);

// Typed column readers. An index past the last column fails with the
// column-index error; a stored type the reader does not take with the
// column-type error naming it; integers out of the reader's range with the
// range error; texts that are not UTF-8 with the UTF-8 error.
std::string sql_column_name(const Row& row, int index);
SqlResult<std::int64_t> sql_column_i64(const Row& row, int index);
SqlResult<std::optional<std::int64_t>> sql_column_opt_i64(const Row& row, int index);
SqlResult<std::uint32_t> sql_column_u32(const Row& row, int index);
SqlResult<std::optional<std::uint32_t>> sql_column_opt_u32(const Row& row, int index);
SqlResult<std::uint16_t> sql_column_u16(const Row& row, int index);
SqlResult<std::uint8_t> sql_column_u8(const Row& row, int index);
SqlResult<std::optional<std::uint8_t>> sql_column_opt_u8(const Row& row, int index);
SqlResult<bool> sql_column_bool(const Row& row, int index);
SqlResult<std::optional<bool>> sql_column_opt_bool(const Row& row, int index);
SqlResult<double> sql_column_f64(const Row& row, int index);
SqlResult<std::optional<double>> sql_column_opt_f64(const Row& row, int index);
SqlResult<std::string> sql_column_text(const Row& row, int index);
SqlResult<std::optional<std::string>> sql_column_opt_text(const Row& row, int index);
SqlResult<Bytes> sql_column_blob(const Row& row, int index);
SqlResult<std::optional<Bytes>> sql_column_opt_blob(const Row& row, int index);

// The "no rows" failure turned into none; every other failure passed on.
template <class T, class E>
std::expected<std::optional<T>, E> optional_row(std::expected<T, E> result) {
    if (result) return std::optional<T>(std::move(*result));
    if (result.error().is_no_rows()) return std::optional<T>();
    return std::unexpected(std::move(result.error()));
}

// The value a row reader gives, without its SqlResult wrapper.
template <class F>
using RowValue = typename std::invoke_result_t<F, const Row&>::value_type;

// Reads the first row of a query through a row reader; no row fails with "no rows".
template <class F>
SqlResult<RowValue<F>> read_first_row(Query& query, F&& reader) {
    auto row = next_expected_row(query);
    if (!row) return std::unexpected(std::move(row.error()));
    auto value = reader(*row);
    reset_rows(query);
    return value;
}

// Gathers every row through a row reader, in the order SQLite returns them;
// the first failure ends the call and nothing is returned.
template <class F>
SqlResult<std::vector<RowValue<F>>> collect_store_rows(Query& query, F&& reader) {
    std::vector<RowValue<F>> out;
    for (;;) {
        auto row = advance_rows(query);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        auto value = reader(**row);
        if (!value) {
            reset_rows(query);
            return std::unexpected(std::move(value.error()));
        }
        out.push_back(std::move(*value));
    }
}

// The first column of every row as a 64-bit integer.
SqlResult<std::vector<std::int64_t>> collect_id_column(Query& query);

enum class Prepare { Single, Cached };

// Binds the values, runs the query and reads its first row with the reader.
template <class F>
SqlResult<RowValue<F>> query_one_row(Statement& stmt, std::span<const SqlValue> values,
                                     F&& reader) {
    auto query = query_with_params(stmt, values);
    if (!query) return std::unexpected(std::move(query.error()));
    return read_first_row(*query, std::forward<F>(reader));
}

// Prepares, binds and reads the first row in one call.
template <class F>
SqlResult<RowValue<F>> query_one(Connection& conn, std::string_view sql,
                                 std::initializer_list<SqlValue> values, F&& reader,
                                 Prepare how = Prepare::Single) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return query_one_row(*stmt, std::span<const SqlValue>(values.begin(), values.size()),
                         std::forward<F>(reader));
}

// Prepares, binds and collects every row in one call.
template <class F>
SqlResult<std::vector<RowValue<F>>> query_list(Connection& conn, std::string_view sql,
                                               std::initializer_list<SqlValue> values, F&& reader,
                                               Prepare how = Prepare::Single) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(std::move(query.error()));
    return collect_store_rows(*query, std::forward<F>(reader));
}

// Pragmas. The text is "PRAGMA name" (a name that is not a plain identifier is
// quoted), "=" and the value for the setters: an integer in decimal, a text
// in single quotes.
SqlResult<void> set_pragma(Connection& conn, std::string_view name, std::int64_t value);
SqlResult<void> set_pragma(Connection& conn, std::string_view name, std::string_view value);
template <class F>
SqlResult<RowValue<F>> read_pragma(Connection& conn, std::string_view name, F&& reader);
// Sets a pragma and reads back the value SQLite now uses.
template <class F>
SqlResult<RowValue<F>> set_pragma_checked(Connection& conn, std::string_view name,
                                          std::string_view value, F&& reader);
std::string pragma_text(std::string_view name, std::optional<SqlValue> value);

// SQLite's busy timeout in whole milliseconds.
SqlResult<void> set_busy_timeout(Connection& conn, std::chrono::milliseconds timeout);

// COMMIT; then ROLLBACK (its failure dropped) when the connection is still
// inside a transaction; COMMIT's result in every case.
SqlResult<void> commit_or_roll_back(Connection& conn);

// "BEGIN DEFERRED" ... commit(); dropped without a commit it rolls back.
class Transaction {
  public:
    static SqlResult<Transaction> begin(Connection& conn);
    Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    SqlResult<void> commit();

  private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

// Ends a dropped transaction: ROLLBACK when the connection is still inside
// one; the failure of that is dropped.
void finish_transaction(Connection& conn);

template <class F>
SqlResult<RowValue<F>> read_pragma(Connection& conn, std::string_view name, F&& reader) {
    auto stmt = prepare_single(conn, pragma_text(name, std::nullopt));
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto query = start_query(*stmt);
    if (!query) return std::unexpected(std::move(query.error()));
    return read_first_row(*query, std::forward<F>(reader));
}

template <class F>
SqlResult<RowValue<F>> set_pragma_checked(Connection& conn, std::string_view name,
                                          std::string_view value, F&& reader) {
    auto stmt = prepare_single(conn, pragma_text(name, SqlValue(value)));
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto query = start_query(*stmt);
    if (!query) return std::unexpected(std::move(query.error()));
    return read_first_row(*query, std::forward<F>(reader));
}

// Column reader adaptors for the single-column reads above.
inline SqlResult<std::string> first_text(const Row& row) {
    return sql_column_text(row, 0);
}
inline SqlResult<std::int64_t> first_i64(const Row& row) {
    return sql_column_i64(row, 0);
}
inline SqlResult<std::uint32_t> first_u32(const Row& row) {
    return sql_column_u32(row, 0);
}

}  // namespace vz::store
