// The statement layer: binding, the row shapes, typed column reads and their
// failure texts, the statement cache, pragmas and transaction ending.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "vz-store/statement.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

Connection memory() {
    auto conn = Connection::open(":memory:");
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

void run(Connection& conn, std::string_view sql) {
    auto r = execute_batch(conn, sql);
    ASSERT_TRUE(r.has_value()) << r.error().text();
}

// Reads one column of "SELECT <expr> AS <name>" with a reader.
template <class F>
auto read_expr(Connection& conn, std::string_view expr, F reader) {
    return query_one(conn, "SELECT " + std::string(expr), {}, reader);
}

TEST(Statement, ColumnReadersTakeOnlyTheirStorageClasses) {
    auto conn = memory();
    run(conn,
        "CREATE TABLE t (a, title, c); "
        "INSERT INTO t VALUES (1, NULL, 3);");
    auto null_title = query_one(conn, "SELECT a, c, 5, title FROM t", {},
                                [](const Row& r) { return sql_column_i64(r, 3); });
    ASSERT_FALSE(null_title);
    EXPECT_EQ(null_title.error().kind(), SqlErrorKind::ColumnType);
    EXPECT_EQ(null_title.error().text(), "Invalid column type Null at index: 3, name: title");

    auto real_as_int =
        read_expr(conn, "3.5 AS x", [](const Row& r) { return sql_column_i64(r, 0); });
    ASSERT_FALSE(real_as_int);
    EXPECT_EQ(real_as_int.error().text(), "Invalid column type Real at index: 0, name: x");

    auto int_as_float = read_expr(conn, "3", [](const Row& r) { return sql_column_f64(r, 0); });
    ASSERT_TRUE(int_as_float);
    EXPECT_EQ(*int_as_float, 3.0);

    auto blob_as_text =
        read_expr(conn, "x'41' AS b", [](const Row& r) { return sql_column_text(r, 0); });
    ASSERT_FALSE(blob_as_text);
    EXPECT_EQ(blob_as_text.error().text(), "Invalid column type Blob at index: 0, name: b");

    auto text_as_blob =
        read_expr(conn, "'A' AS s", [](const Row& r) { return sql_column_blob(r, 0); });
    ASSERT_FALSE(text_as_blob);
    EXPECT_EQ(text_as_blob.error().text(), "Invalid column type Text at index: 0, name: s");

    auto int_as_text =
        read_expr(conn, "7 AS n", [](const Row& r) { return sql_column_text(r, 0); });
    ASSERT_FALSE(int_as_text);
    EXPECT_EQ(int_as_text.error().kind(), SqlErrorKind::ColumnType);

    auto opt_null = read_expr(conn, "NULL", [](const Row& r) { return sql_column_opt_i64(r, 0); });
    ASSERT_TRUE(opt_null);
    EXPECT_FALSE(opt_null->has_value());

    auto empty_blob =
        read_expr(conn, "zeroblob(0)", [](const Row& r) { return sql_column_blob(r, 0); });
    ASSERT_TRUE(empty_blob);
    EXPECT_TRUE(empty_blob->empty());
}

TEST(Statement, IntegerRangesAreCheckedOnTheStoredValue) {
    auto conn = memory();
    struct Case {
        const char* expr;
        bool ok;
        std::string text;
    };
    const Case u32_cases[] = {
        {"4294967295", true, ""},
        {"4294967296", false, "Integer 4294967296 out of range at index 0"},
        {"-1", false, "Integer -1 out of range at index 0"},
        {"0", true, ""},
    };
    for (const auto& c : u32_cases) {
        auto r = read_expr(conn, c.expr, [](const Row& row) { return sql_column_u32(row, 0); });
        EXPECT_EQ(r.has_value(), c.ok) << c.expr;
        if (!r) {
            EXPECT_EQ(r.error().text(), c.text) << c.expr;
        }
    }
    auto u8 = read_expr(conn, "-1", [](const Row& row) { return sql_column_u8(row, 0); });
    ASSERT_FALSE(u8);
    EXPECT_EQ(u8.error().text(), "Integer -1 out of range at index 0");
    auto u16 = read_expr(conn, "65536", [](const Row& row) { return sql_column_u16(row, 0); });
    ASSERT_FALSE(u16);
    EXPECT_EQ(u16.error().kind(), SqlErrorKind::OutOfRange);
    auto u8_ok = read_expr(conn, "255", [](const Row& row) { return sql_column_u8(row, 0); });
    ASSERT_TRUE(u8_ok);
    EXPECT_EQ(*u8_ok, 255);
}

TEST(Statement, BooleansAreNonZeroIntegersAndNullIsAFailure) {
    auto conn = memory();
    const std::pair<const char*, bool> cases[] = {{"2", true}, {"-1", true}, {"0", false}};
    for (const auto& [expr, want] : cases) {
        auto r = read_expr(conn, expr, [](const Row& row) { return sql_column_bool(row, 0); });
        ASSERT_TRUE(r) << expr;
        EXPECT_EQ(*r, want) << expr;
    }
    auto null = read_expr(conn, "NULL", [](const Row& row) { return sql_column_bool(row, 0); });
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().kind(), SqlErrorKind::ColumnType);
}

TEST(Statement, ColumnIndexPastTheEndFails) {
    auto conn = memory();
    auto r = read_expr(conn, "1, 2, 3", [](const Row& row) { return sql_column_i64(row, 5); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Invalid column index: 5");
}

TEST(Statement, TextMustBeUtf8) {
    auto conn = memory();
    struct Case {
        const char* blob_hex;
        std::string text;
    };
    const Case cases[] = {
        {"FF", "invalid utf-8 sequence of 1 bytes from index 0 at index 2"},
        {"41C3", "incomplete utf-8 byte sequence from index 1 at index 2"},
        {"41E282", "incomplete utf-8 byte sequence from index 1 at index 2"},
        {"E2FF", "invalid utf-8 sequence of 1 bytes from index 0 at index 2"},
        {"E282FF", "invalid utf-8 sequence of 2 bytes from index 0 at index 2"},
        {"EDA080", "invalid utf-8 sequence of 1 bytes from index 0 at index 2"},  // a surrogate
        {"C0AF", "invalid utf-8 sequence of 1 bytes from index 0 at index 2"},    // overlong
    };
    for (const auto& c : cases) {
        auto r = query_one(conn, fmt::format("SELECT 1, 2, CAST(x'{}' AS TEXT)", c.blob_hex), {},
                           [](const Row& row) { return sql_column_text(row, 2); });
        ASSERT_FALSE(r) << c.blob_hex;
        EXPECT_EQ(r.error().kind(), SqlErrorKind::InvalidUtf8);
        EXPECT_EQ(r.error().text(), c.text) << c.blob_hex;
    }
    auto good = query_one(conn, "SELECT CAST(x'C3A9E282AC' AS TEXT)", {}, first_text);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "é€");
}

TEST(Statement, ParameterCountsFollowTheWalk) {
    auto conn = memory();
    auto stmt = prepare_single(conn, "SELECT ?1 + ?2");
    ASSERT_TRUE(stmt);
    struct Case {
        std::vector<SqlValue> values;
        std::string text;
    };
    const Case cases[] = {
        {{1}, "Wrong number of parameters passed to query. Got 1, needed 2"},
        {{1, 2, 3, 4, 5}, "Wrong number of parameters passed to query. Got 3, needed 2"},
        {{}, "Wrong number of parameters passed to query. Got 0, needed 2"},
    };
    for (const auto& c : cases) {
        auto q = query_with_params(*stmt, c.values);
        ASSERT_FALSE(q);
        EXPECT_EQ(q.error().kind(), SqlErrorKind::ParameterCount);
        EXPECT_EQ(q.error().text(), c.text);
    }
    auto none = prepare_single(conn, "SELECT 1");
    ASSERT_TRUE(none);
    auto one_too_many = query_with_id(*none, 7);
    ASSERT_FALSE(one_too_many);
    EXPECT_EQ(one_too_many.error().text(),
              "Wrong number of parameters passed to query. Got 1, needed 0");
    auto exec = execute_statement(conn, "SELECT ?1", {1, 2});
    ASSERT_FALSE(exec);
    EXPECT_EQ(exec.error().text(), "Wrong number of parameters passed to query. Got 2, needed 1");
}

TEST(Statement, EmptyTextIsNotNullAndValuesBindByKind) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (id INTEGER, v); INSERT INTO t VALUES (1, ''), (2, NULL);");
    auto ids = query_list(conn, "SELECT id FROM t WHERE v = ?1", {""}, first_i64);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::vector<std::int64_t>{1});
    auto types = query_one(
        conn, "SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), typeof(?5), typeof(?6)",
        {std::int64_t{5}, 2.5, "t", Bytes{}, std::optional<std::int64_t>(), true},
        [](const Row& r) -> SqlResult<std::string> {
            std::string all;
            for (int i = 0; i < 6; ++i) {
                auto t = sql_column_text(r, i);
                if (!t) return std::unexpected(t.error());
                all += *t + ",";
            }
            return all;
        });
    ASSERT_TRUE(types) << types.error().text();
    EXPECT_EQ(*types, "integer,real,text,blob,null,integer,");
}

TEST(Statement, RowShapes) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (3), (1), (2);");
    // One row: the first of three, no failure.
    auto first = query_one(conn, "SELECT id FROM t ORDER BY id", {}, first_i64);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1);
    // Missing row: load_ fails, read_ gives none.
    auto missing = query_one(conn, "SELECT id FROM t WHERE id = ?1", {9}, first_i64);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
    auto none = optional_row(query_one(conn, "SELECT id FROM t WHERE id = ?1", {9}, first_i64));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // Other failures are not turned into none.
    auto bad = optional_row(query_one(conn, "SELECT nope FROM t", {}, first_i64));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "no such column: nope");
    // Many rows, in the statement's order; empty is an empty list.
    auto all = query_list(conn, "SELECT id FROM t ORDER BY id DESC", {}, first_i64);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<std::int64_t>{3, 2, 1}));
    auto empty = query_list(conn, "SELECT id FROM t WHERE id > 10", {}, first_i64);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A failing row in the middle fails the whole list.
    run(conn, "INSERT INTO t VALUES (NULL), (9);");
    auto partial = query_list(conn, "SELECT id FROM t ORDER BY id IS NULL, id", {}, first_i64);
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().kind(), SqlErrorKind::ColumnType);
}

TEST(Statement, EffectOnlyStatements) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER);");
    auto inserted = execute_statement(conn, "INSERT INTO t VALUES (?1, ?2)", {"a", 1});
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*inserted, 1);
    EXPECT_EQ(last_insert_id(conn), 1);
    auto ignored = execute_statement(conn, "INSERT OR IGNORE INTO t VALUES (?1, ?2)", {"a", 2});
    ASSERT_TRUE(ignored);
    EXPECT_EQ(*ignored, 0);
    auto upsert = execute_statement(
        conn, "INSERT INTO t VALUES (?1, ?2) ON CONFLICT (k) DO UPDATE SET v = excluded.v",
        {"a", 3});
    ASSERT_TRUE(upsert);
    EXPECT_EQ(*upsert, 1);
    auto select = execute_statement(conn, "SELECT * FROM t");
    ASSERT_FALSE(select);
    EXPECT_EQ(select.error().text(), "Execute returned results - did you mean to call query?");
    auto pragma = execute_statement(conn, "PRAGMA user_version");
    ASSERT_FALSE(pragma);
    EXPECT_EQ(pragma.error().kind(), SqlErrorKind::ReturnedRows);
    auto unique = execute_statement(conn, "INSERT INTO t VALUES ('a', 1)");
    ASSERT_FALSE(unique);
    EXPECT_EQ(unique.error().text(), "UNIQUE constraint failed: t.k");
    EXPECT_EQ(unique.error().extended_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST(Statement, OneStatementPerPreparedText) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (id INTEGER);");
    auto two = prepare_single(conn, "DELETE FROM t; DELETE FROM t");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().text(), "Multiple statements provided");
    auto cached_two = prepare_cached(conn, "DELETE FROM t; DELETE FROM t;");
    ASSERT_FALSE(cached_two);
    EXPECT_EQ(cached_two.error().kind(), SqlErrorKind::MultipleStatements);
    for (const char* fine :
         {"DELETE FROM t;  ", "DELETE FROM t; -- done", "DELETE FROM t /* x */"}) {
        auto r = prepare_single(conn, fine);
        EXPECT_TRUE(r) << fine;
    }
}

TEST(Statement, CacheKeepsItsCapacityByTrimmedTextLeastRecentlyUsedFirstOut) {
    auto conn = memory();
    auto text = [](int i) { return fmt::format("SELECT {}", i); };
    for (int i = 0; i <= static_cast<int>(kStatementCacheCapacity); ++i) {
        auto stmt = prepare_cached(conn, text(i));
        ASSERT_TRUE(stmt);
    }
    EXPECT_EQ(conn.cached_statements(), kStatementCacheCapacity);
    // "SELECT 0" was pushed out; "SELECT 1" is still there and is found by
    // its trimmed text, the same prepared statement coming back.
    sqlite3_stmt* held = nullptr;
    {
        auto stmt = prepare_cached(conn, "  SELECT 1\n");
        ASSERT_TRUE(stmt);
        held = stmt->handle();
        EXPECT_EQ(conn.cached_statements(), kStatementCacheCapacity - 1);  // in use
    }
    auto again = prepare_cached(conn, "SELECT 1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), held);
    bool found_zero = false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(conn.handle(), s)) {
        if (std::string_view(sqlite3_sql(s)) == "SELECT 0") found_zero = true;
    }
    EXPECT_FALSE(found_zero);
}

TEST(Statement, ACachedStatementComesBackWithoutTheFailedCallsBindings) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (id INTEGER, v TEXT); INSERT INTO t VALUES (1, 'one');");
    constexpr std::string_view sql = "SELECT v FROM t WHERE id = ?1 AND ?2 IS NULL";
    {
        auto stmt = prepare_cached(conn, sql);
        ASSERT_TRUE(stmt);
        auto q = query_with_params(*stmt, {1, "x", "extra"});  // fails, ?1 and ?2 bound
        ASSERT_FALSE(q);
    }
    auto stmt = prepare_cached(conn, sql);
    ASSERT_TRUE(stmt);
    // With nothing bound, ?1 is NULL and nothing matches.
    auto q = start_query(*stmt);
    ASSERT_FALSE(q);  // two parameters needed
    auto rows =
        query_list(conn, sql, {1, std::optional<std::string>()}, first_text, Prepare::Cached);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, std::vector<std::string>{"one"});
}

TEST(Statement, PragmaTexts) {
    EXPECT_EQ(pragma_text("foreign_keys", SqlValue(1)), "PRAGMA foreign_keys=1");
    EXPECT_EQ(pragma_text("synchronous", SqlValue("NORMAL")), "PRAGMA synchronous='NORMAL'");
    EXPECT_EQ(pragma_text("user_version", std::nullopt), "PRAGMA user_version");
    EXPECT_EQ(pragma_text("we\"ird", SqlValue("it's")), "PRAGMA \"we\"\"ird\"='it''s'");
    EXPECT_EQ(pragma_text("1abc", std::nullopt), "PRAGMA \"1abc\"");
}

TEST(Statement, PragmasSetAndRead) {
    auto conn = memory();
    auto fresh = read_pragma(conn, "user_version", first_u32);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, 0u);
    ASSERT_TRUE(set_pragma(conn, "user_version", 41));
    EXPECT_EQ(*read_pragma(conn, "user_version", first_u32), 41u);
    // An in-memory database cannot use WAL: SQLite answers the mode it kept.
    auto mode = set_pragma_checked(conn, "journal_mode", "WAL", first_text);
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, "memory");
    ASSERT_TRUE(set_busy_timeout(conn, std::chrono::seconds(30)));
    auto check = query_one(conn, "PRAGMA busy_timeout", {}, first_i64);
    ASSERT_TRUE(check);
    EXPECT_EQ(*check, 30000);
}

TEST(Statement, DroppedTransactionRollsBackAndCommittedOneDoesNothingMore) {
    auto conn = memory();
    run(conn, "CREATE TABLE t (id INTEGER);");
    {
        auto tx = Transaction::begin(conn);
        ASSERT_TRUE(tx);
        run(conn, "INSERT INTO t VALUES (1)");
    }
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(*query_one(conn, "SELECT count(*) FROM t", {}, first_i64), 0);
    {
        auto tx = Transaction::begin(conn);
        ASSERT_TRUE(tx);
        run(conn, "INSERT INTO t VALUES (2)");
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(*query_one(conn, "SELECT count(*) FROM t", {}, first_i64), 1);
}

TEST(Statement, CommitOrRollBackLeavesAutocommit) {
    auto conn = memory();
    run(conn,
        "CREATE TABLE p (id INTEGER PRIMARY KEY); "
        "CREATE TABLE c (p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"
        "PRAGMA foreign_keys=1;");
    run(conn, "BEGIN; INSERT INTO c VALUES (5);");
    auto committed = commit_or_roll_back(conn);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().text(), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(*query_one(conn, "SELECT count(*) FROM c", {}, first_i64), 0);
}

}  // namespace
}  // namespace vz::store
