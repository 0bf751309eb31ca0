#pragma once
// Small helpers shared by the people, devices, invites, listening and outbox
// stores: statement-layer results lifted into store results, the quoted form
// of a word a caller gave, name checks and character counts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store {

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

// 64 characters, each 0-9 or a-f.
bool is_lower_hex64(std::string_view text);
// ASCII letters lower-cased, other bytes unchanged.
std::string ascii_lowercase(std::string_view text);

namespace people_sql {

template <class T>
StoreResult<T> lift(SqlResult<T> r) {
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

// One row read by `reader`; "no rows" becomes none.
template <class F>
StoreResult<std::optional<RowValue<F>>> opt_row(Connection& conn, std::string_view sql,
                                                std::initializer_list<SqlValue> values,
                                                F&& reader) {
    auto r = optional_row(query_one(conn, sql, values, std::forward<F>(reader), Prepare::Cached));
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return std::move(*r);
}

// One row read by `reader`; "no rows" is an error.
template <class F>
StoreResult<RowValue<F>> one_row(Connection& conn, std::string_view sql,
                                 std::initializer_list<SqlValue> values, F&& reader) {
    return lift(query_one(conn, sql, values, std::forward<F>(reader), Prepare::Cached));
}

// Every row read by `reader`.
template <class F>
StoreResult<std::vector<RowValue<F>>> all_rows(Connection& conn, std::string_view sql,
                                               std::initializer_list<SqlValue> values, F&& reader) {
    return lift(query_list(conn, sql, values, std::forward<F>(reader), Prepare::Cached));
}

// Runs one statement for its effect; the rows changed.
inline StoreResult<std::int64_t> exec(Connection& conn, std::string_view sql,
                                      std::initializer_list<SqlValue> values = {}) {
    auto stmt = prepare_cached(conn, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    for (int i = 0; const auto& v : values) {
        if (auto b = bind_sql_param(*stmt, ++i, v); !b) {
            return std::unexpected(StoreError(std::move(b.error())));
        }
    }
    if (static_cast<std::size_t>(stmt->parameter_count()) != values.size()) {
        return std::unexpected(StoreError(SqlError::parameter_count(
            static_cast<std::int64_t>(values.size()), stmt->parameter_count())));
    }
    return lift(execute_bound(*stmt));
}

inline SqlResult<std::int64_t> read_i64(const Row& row) {
    return sql_column_i64(row, 0);
}
inline SqlResult<std::optional<std::int64_t>> read_opt_i64(const Row& row) {
    return sql_column_opt_i64(row, 0);
}
inline SqlResult<std::string> read_text(const Row& row) {
    return sql_column_text(row, 0);
}
inline SqlResult<bool> read_bool(const Row& row) {
    return sql_column_bool(row, 0);
}

}  // namespace people_sql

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
