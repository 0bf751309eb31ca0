#pragma once
// Short forms of the statement layer for the reconciliation, damage, chart,
// chain, explicit and measurement queries: each lifts statement failures into
// store failures, and the single-row reads turn "no rows" into none.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store::measure {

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
    auto n = execute_bound(*stmt);
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return *n;
}

inline StoreResult<std::int64_t> exec(Connection& conn, std::string_view sql,
                                      std::initializer_list<SqlValue> values = {},
                                      Prepare how = Prepare::Cached) {
    return exec(conn, sql, std::span<const SqlValue>(values.begin(), values.size()), how);
}

// The first row through the reader; "no rows" stays a failure.
template <class F>
StoreResult<RowValue<F>> one(Connection& conn, std::string_view sql,
                             std::initializer_list<SqlValue> values, F&& reader,
                             Prepare how = Prepare::Cached) {
    auto r = query_one(conn, sql, values, std::forward<F>(reader), how);
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return std::move(*r);
}

// The first row through the reader, none when there is no row.
template <class F>
StoreResult<std::optional<RowValue<F>>> maybe(Connection& conn, std::string_view sql,
                                              std::initializer_list<SqlValue> values, F&& reader,
                                              Prepare how = Prepare::Cached) {
    auto r = optional_row(query_one(conn, sql, values, std::forward<F>(reader), how));
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return std::move(*r);
}

// Every row through the reader, in the statement's order.
template <class F>
StoreResult<std::vector<RowValue<F>>> all(Connection& conn, std::string_view sql,
                                          std::initializer_list<SqlValue> values, F&& reader,
                                          Prepare how = Prepare::Cached) {
    auto r = query_list(conn, sql, values, std::forward<F>(reader), how);
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return std::move(*r);
}

template <class F>
StoreResult<std::vector<RowValue<F>>> all(Connection& conn, std::string_view sql,
                                          std::span<const SqlValue> values, F&& reader,
                                          Prepare how = Prepare::Cached) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    auto r = collect_store_rows(*query, std::forward<F>(reader));
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return std::move(*r);
}

// Cuts a text into lines at each line feed; a carriage return right before a
// line feed goes with it; a line feed at the end starts no further line; an
// empty text gives no lines.
inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) {
            out.emplace_back(text);
            break;
        }
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace vz::store::measure
