#include "vz-store/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "vz-store/store_log.h"

namespace vz::store {

namespace detail {

struct CachedStatement {
    std::string key;
    sqlite3_stmt* stmt;
};

struct ConnectionState {
    sqlite3* db = nullptr;
    // Most recently used first.
    std::list<CachedStatement> cache;

    void clear_cache() {
        for (auto& entry : cache) sqlite3_finalize(entry.stmt);
        cache.clear();
    }
    ~ConnectionState() {
        clear_cache();
        if (db != nullptr) sqlite3_close(db);
    }
};

}  // namespace detail

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

// Checks UTF-8 the strict way: the first fault gives the number of valid
// bytes before it and the length of the bad sequence (none when the text
// ends inside a sequence).
struct Utf8Fault {
    std::size_t valid_up_to;
    std::optional<std::size_t> error_len;
};

std::optional<Utf8Fault> check_utf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
        } else {
            return Utf8Fault{i, 1};
        }
        if (i + 1 >= n) return Utf8Fault{i, std::nullopt};
        const unsigned char b1 = s[i + 1];
        bool second_ok = (b1 & 0xC0) == 0x80;
        if (b == 0xE0) second_ok = b1 >= 0xA0 && b1 <= 0xBF;
        if (b == 0xED) second_ok = b1 >= 0x80 && b1 <= 0x9F;
        if (b == 0xF0) second_ok = b1 >= 0x90 && b1 <= 0xBF;
        if (b == 0xF4) second_ok = b1 >= 0x80 && b1 <= 0x8F;
        if (!second_ok) return Utf8Fault{i, 1};
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, std::nullopt};
            if (!cont(i + k)) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

// The column's index checked, then its storage class.
SqlResult<int> column_class(const Row& row, int index) {
    if (index < 0 || index >= row.column_count())
        return std::unexpected(SqlError::column_index(index));
    return sqlite3_column_type(row.handle(), index);
}

SqlError type_error(const Row& row, int index, int type) {
    return SqlError::column_type(index, sql_column_name(row, index), storage_class_name(type));
}

template <class T>
SqlResult<std::optional<T>> ranged(const Row& row, int index, bool optional) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL && optional) return std::optional<T>();
    if (*type != SQLITE_INTEGER) return std::unexpected(type_error(row, index, *type));
    const std::int64_t v = sqlite3_column_int64(row.handle(), index);
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
        return std::unexpected(SqlError::out_of_range(index, v));
    }
    return std::optional<T>(static_cast<T>(v));
}

template <class T>
SqlResult<T> required(SqlResult<std::optional<T>> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return **r;
}

SqlResult<void> bind_all(Statement& stmt, std::span<const SqlValue> values) {
    const int k = stmt.parameter_count();
    std::int64_t index = 0;
    for (const auto& value : values) {
        ++index;
        if (index > k) break;
        auto bound = bind_sql_param(stmt, static_cast<int>(index), value);
        if (!bound) return bound;
    }
    if (index != k) return std::unexpected(SqlError::parameter_count(index, k));
    return {};
}

SqlResult<sqlite3_stmt*> prepare_with(Connection& conn, std::string_view sql, unsigned flags) {
    sqlite3* db = conn.handle();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(SqlError::sqlite(db, rc));
    if (stmt == nullptr) {
        // Only white space or comments: nothing to run.
        return std::unexpected(SqlError::sqlite_code(SQLITE_MISUSE));
    }
    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
        std::string_view rest(tail, static_cast<std::size_t>(end - tail));
        if (!trim(rest).empty()) {
            sqlite3_stmt* second = nullptr;
            rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &second,
                                    nullptr);
            if (rc != SQLITE_OK) {
                SqlError error = SqlError::sqlite(db, rc);
                sqlite3_finalize(stmt);
                return std::unexpected(std::move(error));
            }
            if (second != nullptr) {
                sqlite3_finalize(second);
                sqlite3_finalize(stmt);
                return std::unexpected(SqlError::multiple_statements());
            }
        }
    }
    return stmt;
}

}  // namespace

bool turn_off_memory_statistics() {
    static std::once_flag once;
    static bool turned_off = false;
    std::call_once(once, [] {
        // SQLite counts every allocation under one process-wide mutex while
        // its memory statistics are on, which makes connections of different
        // threads wait for each other. The setting only takes before SQLite
        // starts.
        const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        turned_off = rc == SQLITE_OK;
        if (!turned_off) {
            store_log(LogLevel::Warn, kStatementLogTarget, kMemoryStatisticsStayOn,
                      {{"code", std::to_string(rc)}});
        }
    });
    return turned_off;
}

int default_open_flags() {
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

int read_only_open_flags() {
    return SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
}

// ---- Connection ----

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) state_ = std::move(other.state_);
    return *this;
}

Connection::~Connection() = default;

SqlResult<Connection> Connection::open(const std::string& path, int flags) {
    turn_off_memory_statistics();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqlError error = db != nullptr ? SqlError::sqlite(db, rc) : SqlError::sqlite_code(rc);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    rc = sqlite3_busy_timeout(db, 5000);
    if (rc != SQLITE_OK) {
        SqlError error = SqlError::sqlite(db, rc);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    Connection conn;
    conn.state_ = std::make_unique<detail::ConnectionState>();
    conn.state_->db = db;
    return conn;
}

bool Connection::is_open() const {
    return state_ && state_->db != nullptr;
}

sqlite3* Connection::handle() const {
    return state_ ? state_->db : nullptr;
}

void Connection::close() {
    state_.reset();
}

bool Connection::in_transaction() const {
    return is_open() && sqlite3_get_autocommit(state_->db) == 0;
}

std::size_t Connection::cached_statements() const {
    return state_ ? state_->cache.size() : 0;
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      key_(std::move(other.key_)),
      cached_(other.cached_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        key_ = std::move(other.key_);
        cached_ = other.cached_;
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (stmt_ == nullptr) return;
    if (!cached_ || owner_ == nullptr) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    auto& cache = owner_->cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key_) {
            // A second copy of the same text was in use: this one replaces it.
            sqlite3_finalize(it->stmt);
            cache.erase(it);
            break;
        }
    }
    cache.push_front(detail::CachedStatement{std::move(key_), stmt_});
    while (cache.size() > kStatementCacheCapacity) {
        sqlite3_finalize(cache.back().stmt);
        cache.pop_back();
    }
    stmt_ = nullptr;
}

sqlite3* Statement::db() const {
    return sqlite3_db_handle(stmt_);
}

int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

SqlResult<Statement> prepare_single(Connection& conn, std::string_view sql) {
    auto stmt = prepare_with(conn, sql, 0);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return Statement(conn.state_.get(), *stmt, std::string(), false);
}

SqlResult<Statement> prepare_cached(Connection& conn, std::string_view sql) {
    const std::string_view key = trim(sql);
    auto& cache = conn.state_->cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            sqlite3_stmt* stmt = it->stmt;
            cache.erase(it);
            return Statement(conn.state_.get(), stmt, std::string(key), true);
        }
    }
    auto stmt = prepare_with(conn, key, SQLITE_PREPARE_PERSISTENT);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return Statement(conn.state_.get(), *stmt, std::string(key), true);
}

// ---- Rows and queries ----

int Row::column_count() const {
    return sqlite3_column_count(stmt_);
}

Query::~Query() {
    if (stmt_ != nullptr && stmt_->handle() != nullptr) sqlite3_reset(stmt_->handle());
}

SqlResult<void> bind_sql_param(Statement& stmt, int index, const SqlValue& value) {
    sqlite3_stmt* s = stmt.handle();
    int rc = SQLITE_OK;
    const auto& v = value.storage();
    if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(s, index);
    } else if (auto* i = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(s, index, *i);
    } else if (auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(s, index, *d);
    } else if (auto* t = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(s, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* b = std::get_if<Bytes>(&v)) {
        if (b->empty()) {
            rc = sqlite3_bind_zeroblob(s, index, 0);
        } else {
            rc = sqlite3_bind_blob64(s, index, b->data(), b->size(), SQLITE_TRANSIENT);
        }
    }
    if (rc != SQLITE_OK) return std::unexpected(SqlError::sqlite(stmt.db(), rc));
    return {};
}

SqlResult<Query> start_query(Statement& stmt) {
    return query_with_params(stmt, {});
}

SqlResult<Query> query_with_params(Statement& stmt, std::span<const SqlValue> values) {
    auto bound = bind_all(stmt, values);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return Query(stmt);
}

SqlResult<Query> query_with_params(Statement& stmt, std::initializer_list<SqlValue> values) {
    return query_with_params(stmt, std::span<const SqlValue>(values.begin(), values.size()));
}

SqlResult<Query> query_with_id(Statement& stmt, std::int64_t id) {
    return query_with_params(stmt, {SqlValue(id)});
}

SqlResult<Query> query_with_u32(Statement& stmt, std::uint32_t value) {
    return query_with_params(stmt, {SqlValue(value)});
}

SqlResult<Query> query_with_text(Statement& stmt, std::string_view text) {
    return query_with_params(stmt, {SqlValue(text)});
}

SqlResult<Query> query_with_ids(Statement& stmt, std::span<const std::int64_t> ids) {
    std::vector<SqlValue> values(ids.begin(), ids.end());
    return query_with_params(stmt, values);
}

SqlResult<Row> next_expected_row(Query& query) {
    auto row = advance_rows(query);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(SqlError::no_rows());
    return **row;
}

SqlResult<std::optional<Row>> advance_rows(Query& query) {
    if (query.done_) return std::optional<Row>();
    sqlite3_stmt* s = query.stmt_->handle();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return std::optional<Row>(Row(s));
    query.done_ = true;
    if (rc == SQLITE_DONE) {
        const int reset = sqlite3_reset(s);
        if (reset != SQLITE_OK)
            return std::unexpected(SqlError::sqlite(sqlite3_db_handle(s), reset));
        return std::optional<Row>();
    }
    SqlError error = SqlError::sqlite(sqlite3_db_handle(s), rc);
    sqlite3_reset(s);
    return std::unexpected(std::move(error));
}

void reset_rows(Query& query) {
    query.done_ = true;
    if (query.stmt_ != nullptr) sqlite3_reset(query.stmt_->handle());
}

SqlResult<std::vector<std::int64_t>> collect_id_column(Query& query) {
    return collect_store_rows(query, [](const Row& row) { return sql_column_i64(row, 0); });
}

SqlResult<std::int64_t> execute_bound(Statement& stmt) {
    sqlite3_stmt* s = stmt.handle();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        sqlite3_reset(s);
        return std::unexpected(SqlError::returned_rows());
    }
    if (rc == SQLITE_DONE) {
        const int reset = sqlite3_reset(s);
        if (reset != SQLITE_OK) return std::unexpected(SqlError::sqlite(stmt.db(), reset));
        return static_cast<std::int64_t>(sqlite3_changes64(stmt.db()));
    }
    SqlError error = SqlError::sqlite(stmt.db(), rc);
    sqlite3_reset(s);
    return std::unexpected(std::move(error));
}

SqlResult<std::int64_t> execute_statement(Connection& conn, std::string_view sql,
                                          std::span<const SqlValue> values) {
    auto stmt = prepare_single(conn, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto bound = bind_all(*stmt, values);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return execute_bound(*stmt);
}

SqlResult<std::int64_t> execute_statement(Connection& conn, std::string_view sql,
                                          std::initializer_list<SqlValue> values) {
    return execute_statement(conn, sql, std::span<const SqlValue>(values.begin(), values.size()));
}

SqlResult<void> execute_batch(Connection& conn, std::string_view sql) {
    sqlite3* db = conn.handle();
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    while (at < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &stmt, &tail);
        if (rc != SQLITE_OK) return std::unexpected(SqlError::sqlite(db, rc));
        at = tail != nullptr ? tail : end;
        if (stmt == nullptr) continue;  // white space or a comment
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            SqlError error = SqlError::sqlite(db, rc);
            sqlite3_finalize(stmt);
            return std::unexpected(std::move(error));
        }
        sqlite3_finalize(stmt);
    }
    return {};
}

std::int64_t last_insert_id(Connection& conn) {
    return sqlite3_last_insert_rowid(conn.handle());
}

// ---- Column readers ----

std::string sql_column_name(const Row& row, int index) {
    const char* name = sqlite3_column_name(row.handle(), index);
    return name != nullptr ? std::string(name) : std::string("?");
}

SqlResult<std::optional<std::int64_t>> sql_column_opt_i64(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::optional<std::int64_t>();
    if (*type != SQLITE_INTEGER) return std::unexpected(type_error(row, index, *type));
    return std::optional<std::int64_t>(sqlite3_column_int64(row.handle(), index));
}

SqlResult<std::int64_t> sql_column_i64(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type != SQLITE_INTEGER) return std::unexpected(type_error(row, index, *type));
    return sqlite3_column_int64(row.handle(), index);
}

SqlResult<std::optional<std::uint32_t>> sql_column_opt_u32(const Row& row, int index) {
    return ranged<std::uint32_t>(row, index, true);
}
SqlResult<std::uint32_t> sql_column_u32(const Row& row, int index) {
    return required(ranged<std::uint32_t>(row, index, false));
}
SqlResult<std::uint16_t> sql_column_u16(const Row& row, int index) {
    return required(ranged<std::uint16_t>(row, index, false));
}
SqlResult<std::optional<std::uint8_t>> sql_column_opt_u8(const Row& row, int index) {
    return ranged<std::uint8_t>(row, index, true);
}
SqlResult<std::uint8_t> sql_column_u8(const Row& row, int index) {
    return required(ranged<std::uint8_t>(row, index, false));
}

SqlResult<std::optional<bool>> sql_column_opt_bool(const Row& row, int index) {
    auto v = sql_column_opt_i64(row, index);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return std::optional<bool>();
    return std::optional<bool>(**v != 0);
}

SqlResult<bool> sql_column_bool(const Row& row, int index) {
    auto v = sql_column_i64(row, index);
    if (!v) return std::unexpected(std::move(v.error()));
    return *v != 0;
}

SqlResult<std::optional<double>> sql_column_opt_f64(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::optional<double>();
    if (*type == SQLITE_INTEGER) {
        return std::optional<double>(
            static_cast<double>(sqlite3_column_int64(row.handle(), index)));
    }
    if (*type != SQLITE_FLOAT) return std::unexpected(type_error(row, index, *type));
    return std::optional<double>(sqlite3_column_double(row.handle(), index));
}

SqlResult<double> sql_column_f64(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::unexpected(type_error(row, index, *type));
    auto v = sql_column_opt_f64(row, index);
    if (!v) return std::unexpected(std::move(v.error()));
    return **v;
}

namespace {

// The text of a column whose storage class is known to be TEXT.
SqlResult<std::string> text_of(const Row& row, int index) {
    const auto* bytes = sqlite3_column_text(row.handle(), index);
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index));
    if (bytes == nullptr) return std::string();
    if (auto fault = check_utf8(bytes, n)) {
        return std::unexpected(SqlError::invalid_utf8(index, fault->valid_up_to, fault->error_len));
    }
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

SqlResult<std::optional<std::string>> sql_column_opt_text(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::optional<std::string>();
    if (*type != SQLITE_TEXT) return std::unexpected(type_error(row, index, *type));
    auto text = text_of(row, index);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

SqlResult<std::string> sql_column_text(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type != SQLITE_TEXT) return std::unexpected(type_error(row, index, *type));
    return text_of(row, index);
}

SqlResult<std::optional<Bytes>> sql_column_opt_blob(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::optional<Bytes>();
    if (*type != SQLITE_BLOB) return std::unexpected(type_error(row, index, *type));
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row.handle(), index));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index));
    if (bytes == nullptr) return std::optional<Bytes>(Bytes());
    return std::optional<Bytes>(Bytes(bytes, bytes + n));
}

SqlResult<Bytes> sql_column_blob(const Row& row, int index) {
    auto type = column_class(row, index);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type == SQLITE_NULL) return std::unexpected(type_error(row, index, *type));
    return required(sql_column_opt_blob(row, index));
}

// ---- Pragmas, busy timeout, transactions ----

std::string pragma_text(std::string_view name, std::optional<SqlValue> value) {
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) plain = false;
    }
    std::string text = "PRAGMA ";
    if (plain) {
        text += name;
    } else {
        text += '"';
        for (char c : name) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    if (value) {
        text += '=';
        const auto& v = value->storage();
        if (auto* i = std::get_if<std::int64_t>(&v)) {
            text += std::to_string(*i);
        } else if (auto* t = std::get_if<std::string>(&v)) {
            text += '\'';
            for (char c : *t) {
                if (c == '\'') text += '\'';
                text += c;
            }
            text += '\'';
        } else if (auto* d = std::get_if<double>(&v)) {
            text += fmt::format("{}", *d);
        } else {
            text += "NULL";
        }
    }
    return text;
}

SqlResult<void> set_pragma(Connection& conn, std::string_view name, std::int64_t value) {
    return execute_batch(conn, pragma_text(name, SqlValue(value)));
}

SqlResult<void> set_pragma(Connection& conn, std::string_view name, std::string_view value) {
    return execute_batch(conn, pragma_text(name, SqlValue(value)));
}

SqlResult<void> set_busy_timeout(Connection& conn, std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    const int clamped = ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                             : static_cast<int>(ms);
    const int rc = sqlite3_busy_timeout(conn.handle(), clamped);
    if (rc != SQLITE_OK) return std::unexpected(SqlError::sqlite(conn.handle(), rc));
    return {};
}

SqlResult<void> commit_or_roll_back(Connection& conn) {
    auto committed = execute_batch(conn, "COMMIT");
    finish_transaction(conn);
    return committed;
}

void finish_transaction(Connection& conn) {
    if (!conn.in_transaction()) return;
    (void)execute_batch(conn, "ROLLBACK");
}

SqlResult<Transaction> Transaction::begin(Connection& conn) {
    auto begun = execute_batch(conn, "BEGIN DEFERRED");
    if (!begun) return std::unexpected(std::move(begun.error()));
    return Transaction(conn);
}

Transaction::~Transaction() {
    if (conn_ != nullptr) finish_transaction(*conn_);
}

SqlResult<void> Transaction::commit() {
    Connection* conn = std::exchange(conn_, nullptr);
    auto committed = execute_batch(*conn, "COMMIT");
    if (!committed) {
        conn_ = conn;  // still inside: the drop rolls back
        return committed;
    }
    return {};
}

}  // namespace vz::store
