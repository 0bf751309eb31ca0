#pragma once
// The store's own short forms of the statement layer, one of each: statement
// failures lifted into store failures, the four row shapes (one row, an
// optional row, every row, effect only), a row read column by column into a
// record, single-column readers, writes of many rows all or nothing, and the
// checks on names and words that people give.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store {

namespace rows {

// ---- Statement failures as store failures ----

template <class T>
StoreResult<T> lift(SqlResult<T> result) {
    if (!result) return std::unexpected(StoreError(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// A statement run for its effect (a statement-layer or store result), its
// changed-row count dropped.
template <class E>
StoreResult<void> effect(std::expected<std::int64_t, E> result) {
    if (!result) return std::unexpected(StoreError(std::move(result.error())));
    return {};
}

// ---- The four row shapes ----

// Binds the values to ?1..?n of a (cached or single-use) statement and runs it
// for its effect: the rows changed.
inline StoreResult<std::int64_t> exec(Connection& conn, std::string_view sql,
                                      std::span<const SqlValue> values,
                                      Prepare how = Prepare::Cached) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    {
        // Binds through the query starter, which checks the parameter count;
        // dropping the query resets the statement and keeps its bindings.
        auto bound = query_with_params(*stmt, values);
        if (!bound) return std::unexpected(StoreError(std::move(bound.error())));
    }
    return lift(execute_bound(*stmt));
}

inline StoreResult<std::int64_t> exec(Connection& conn, std::string_view sql,
                                      std::initializer_list<SqlValue> values = {},
                                      Prepare how = Prepare::Cached) {
    return exec(conn, sql, std::span<const SqlValue>(values.begin(), values.size()), how);
}

// The first row through the reader; "no rows" stays a failure.
template <class F>
StoreResult<RowValue<F>> one_row(Connection& conn, std::string_view sql,
                                 std::initializer_list<SqlValue> values, F&& reader,
                                 Prepare how = Prepare::Cached) {
    return lift(query_one(conn, sql, values, std::forward<F>(reader), how));
}

// The first row through the reader, none when there is no row.
template <class F>
StoreResult<std::optional<RowValue<F>>> opt_row(Connection& conn, std::string_view sql,
                                                std::initializer_list<SqlValue> values, F&& reader,
                                                Prepare how = Prepare::Cached) {
    return lift(optional_row(query_one(conn, sql, values, std::forward<F>(reader), how)));
}

// Every row through the reader, in the statement's order.
template <class F>
StoreResult<std::vector<RowValue<F>>> all_rows(Connection& conn, std::string_view sql,
                                               std::initializer_list<SqlValue> values, F&& reader,
                                               Prepare how = Prepare::Cached) {
    return lift(query_list(conn, sql, values, std::forward<F>(reader), how));
}

template <class F>
StoreResult<std::vector<RowValue<F>>> all_rows(Connection& conn, std::string_view sql,
                                               std::span<const SqlValue> values, F&& reader,
                                               Prepare how = Prepare::Cached) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    return lift(collect_store_rows(*query, std::forward<F>(reader)));
}

// A write of many rows, all or nothing. Inside the caller's transaction it
// commits or rolls back with it (a savepoint there would copy every page it
// touches once more, which a scan of a whole library feels); on its own it
// is a transaction of its own.
template <class F>
auto all_or_nothing(Db& db, F&& work) {
    if (db.in_transaction()) return work();
    return vz_atomic(db, std::forward<F>(work));
}

// ---- Reading a row ----

// Reads columns one after another; the first failure is kept and every later
// take does nothing, so a reader can chain takes and test once at the end.
class Fields {
  public:
    explicit Fields(const Row& row, int first = 0) : row_(row), next_(first) {}

    template <class T, class Reader>
    Fields& take(T& out, Reader reader) {
        const int index = next_++;
        if (error_) return *this;
        auto value = reader(row_, index);
        if (!value) {
            error_ = std::move(value.error());
        } else {
            out = std::move(*value);
        }
        return *this;
    }
    Fields& skip() {
        ++next_;
        return *this;
    }
    int next() const { return next_; }
    bool ok() const { return !error_.has_value(); }
    SqlError error() const { return *error_; }

  private:
    const Row& row_;
    int next_;
    std::optional<SqlError> error_;
};

// Gives a record built by a chain of takes, or the first failure.
template <class T>
SqlResult<T> finish(const Fields& fields, T value) {
    if (!fields.ok()) return std::unexpected(fields.error());
    return value;
}

// The value a column reader gives, without its SqlResult wrapper.
template <auto Read>
using ColumnValue = typename std::invoke_result_t<decltype(Read), const Row&, int>::value_type;

// A row reader of the first two columns into a pair, each through its column
// reader: rows::pair_of<sql_column_i64, sql_column_text>.
template <auto ReadFirst, auto ReadSecond>
SqlResult<std::pair<ColumnValue<ReadFirst>, ColumnValue<ReadSecond>>> pair_of(const Row& row) {
    std::pair<ColumnValue<ReadFirst>, ColumnValue<ReadSecond>> p;
    Fields f(row);
    f.take(p.first, ReadFirst).take(p.second, ReadSecond);
    return finish(f, std::move(p));
}

// Cuts a text into lines at each line feed; a carriage return right before a
// line feed goes with it; a line feed at the end starts no further line; an
// empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace rows

// Single-column readers beside statement.h's first_text, first_i64 and
// first_u32.
inline SqlResult<bool> first_bool(const Row& row) {
    return sql_column_bool(row, 0);
}
inline SqlResult<std::optional<std::int64_t>> first_opt_i64(const Row& row) {
    return sql_column_opt_i64(row, 0);
}
inline SqlResult<std::optional<std::string>> first_opt_text(const Row& row) {
    return sql_column_opt_text(row, 0);
}

// ---- Names and words people give ----

// Names people give are at most this many characters.
inline constexpr std::size_t kMaxNameChars = 100;

// "{what} needs a name" / "{what}’s name is too long".
inline constexpr std::string_view kNeedsAName = "{} needs a name";
inline constexpr std::string_view kNameTooLong = "{}’s name is too long";

// The trimmed name, or the refusal naming `what` ("a device", "a person",
// "an invite"). White space is Unicode's; the length counts characters.
StoreResult<std::string> check_name(std::string_view what, std::string_view name);

// The number of Unicode scalar values in UTF-8 text (bytes that do not start a
// character are not counted).
std::size_t count_chars(std::string_view text);
// The first `n` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n);
// The text without Unicode white space at both ends.
std::string_view trim_text(std::string_view text);

// A word as shown inside a refusal: in double quotes, with double quotes,
// backslashes and control characters escaped.
std::string quoted_word(std::string_view word);

// A signed 64-bit decimal integer: an optional sign, then digits only; none
// for anything else or a value out of range.
std::optional<std::int64_t> parse_i64(std::string_view text);

// 64 characters, each 0-9 or a-f.
bool is_lower_hex64(std::string_view text);
// ASCII letters lower-cased, other bytes unchanged.
std::string ascii_lowercase(std::string_view text);

// Unwraps a result inside a function that returns an expected of another
// value: on failure the error is returned.
#define VZ_STORE_TRY(var, expr)                                                 \
    auto var##_result = (expr);                                                 \
    if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
    auto var = std::move(*var##_result)

#define VZ_STORE_CHECK(expr)                                                  \
    do {                                                                      \
        auto vz_store_check_result = (expr);                                  \
        if (!vz_store_check_result)                                           \
            return std::unexpected(std::move(vz_store_check_result.error())); \
    } while (false)

}  // namespace vz::store
