// Moving a kept library's waiting outbox, and the repair of outbox ids that
// every opening runs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/kept_outbox.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

const std::string kKeyA(64, 'a');
const std::string kKeyB(64, 'b');
const std::string kKeyC(64, 'c');

void run(Db& db, std::string_view sql, std::initializer_list<SqlValue> values = {}) {
    auto r = execute_statement(db, sql, values);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
}

void add_changes(Db& db, std::string_view outbox, std::initializer_list<int> seqs) {
    for (int seq : seqs) {
        run(db,
            "INSERT INTO kept_changes (library, seq, id, kind, params, made_ms, kept_at) "
            "VALUES (?1, ?2, ?3, 'playlists.add', '{}', 1, 2)",
            {outbox, seq, fmt::format("{}-{}", outbox, seq)});
    }
}

std::vector<std::string> changes_of(Db& db, std::string_view outbox) {
    auto rows =
        query_list(db, "SELECT seq || ':' || id FROM kept_changes WHERE library = ?1 ORDER BY seq",
                   {outbox}, first_text);
    EXPECT_TRUE(rows) << rows.error().text();
    return rows.value_or(std::vector<std::string>{});
}

TEST(KeptOutbox, AMoveToAnIdWithoutAnEpochRenamesIt) {
    TestLibrary lib;
    auto& db = lib.db();
    run(db,
        "INSERT INTO kept_epochs (library, epoch, next_seq, as_user) VALUES ('old', 'e1', 4, 3)");
    add_changes(db, "old", {1, 2, 3});
    run(db, "INSERT INTO kept_dropped (library, at, kind, words) VALUES ('old', 1, 'k', 'w')");
    expect_ok(move_kept_outbox(db, "old", "new"));
    EXPECT_EQ(changes_of(db, "new"), (std::vector<std::string>{"1:old-1", "2:old-2", "3:old-3"}));
    EXPECT_TRUE(changes_of(db, "old").empty());
    auto epoch = query_one(
        db,
        "SELECT epoch || ':' || next_seq || ':' || as_user FROM kept_epochs WHERE library = 'new'",
        {}, first_text);
    EXPECT_EQ(*epoch, "e1:4:3");
    auto dropped = query_one(db, "SELECT library FROM kept_dropped", {}, first_text);
    EXPECT_EQ(*dropped, "new");
}

TEST(KeptOutbox, AMoveToAnIdWithAnEpochRenumbersBehindIt) {
    TestLibrary lib;
    auto& db = lib.db();
    run(db,
        "INSERT INTO kept_epochs (library, epoch, next_seq, as_user) VALUES ('old', 'e1', 4, 9)");
    run(db, "INSERT INTO kept_epochs (library, epoch, next_seq) VALUES ('new', 'e2', 5)");
    add_changes(db, "old", {1, 2, 3});
    add_changes(db, "new", {3, 4});
    expect_ok(move_kept_outbox(db, "old", "new"));
    EXPECT_EQ(changes_of(db, "new"),
              (std::vector<std::string>{"3:new-3", "4:new-4", "5:old-1", "6:old-2", "7:old-3"}));
    auto epoch = query_one(
        db,
        "SELECT epoch || ':' || next_seq || ':' || as_user FROM kept_epochs WHERE library = 'new'",
        {}, first_text);
    EXPECT_EQ(*epoch, "e2:8:9");
    auto old_epochs =
        query_one(db, "SELECT count(*) FROM kept_epochs WHERE library = 'old'", {}, first_i64);
    EXPECT_EQ(*old_epochs, 0);
}

TEST(KeptOutbox, EmptyOrEqualIdsMoveNothing) {
    TestLibrary lib;
    auto& db = lib.db();
    add_changes(db, "old", {1});
    expect_ok(move_kept_outbox(db, "old", ""));
    expect_ok(move_kept_outbox(db, "", "old"));
    expect_ok(move_kept_outbox(db, "old", "old"));
    EXPECT_EQ(changes_of(db, "old").size(), 1u);
}

TEST(KeptOutbox, TheOpeningRepairsOutboxIdsSavedUnderTheLibrarysName) {
    TestLibrary lib;
    {
        auto& db = lib.db();
        // Saved under its name by an older window, in other letter case.
        run(db, "INSERT INTO kept_libraries (library, outbox_library, name) VALUES (?1, ?2, ?3)",
            {kKeyA, "  home music ", "Home Music (as Ann)"});
        run(db, "INSERT INTO kept_epochs (library, epoch) VALUES ('  home music ', 'e')");
        add_changes(db, "  home music ", {1, 2});
        // A name without the closing parenthesis is compared whole.
        run(db, "INSERT INTO kept_libraries (library, outbox_library, name) VALUES (?1, ?2, ?3)",
            {kKeyB, "Cabin", "Cabin (as Bo"});
        // Two libraries sharing one outbox id are left alone.
        run(db, "INSERT INTO kept_libraries (library, outbox_library, name) VALUES (?1, ?2, ?3)",
            {kKeyC, "Cabin", "Cabin (as Cy)"});
        add_changes(db, "Cabin", {1});
    }
    lib.close();
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    auto db = lock_and_open_library(lib.path());
    set_store_log_sink(previous);
    ASSERT_TRUE(db) << db.error().text();
    auto outbox_of = [&](const std::string& key) {
        return *query_one(*db, "SELECT outbox_library FROM kept_libraries WHERE library = ?1",
                          {key}, first_text);
    };
    EXPECT_EQ(outbox_of(kKeyA), kKeyA);
    EXPECT_EQ(outbox_of(kKeyB), "Cabin");
    EXPECT_EQ(outbox_of(kKeyC), "Cabin");
    EXPECT_EQ(changes_of(*db, kKeyA).size(), 2u);
    EXPECT_EQ(changes_of(*db, "Cabin").size(), 1u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "vz_store::kept");
    EXPECT_EQ(events[0].message, "a joined library's outbox id repaired to its key");
    EXPECT_EQ(events[0].level, LogLevel::Info);
    EXPECT_EQ(events[0].field("old"), "  home music ");
    EXPECT_EQ(events[0].field("new"), kKeyA);
    EXPECT_EQ(events[1].message,
              "several kept libraries share this outbox id: their waiting changes are left where "
              "they are");
    EXPECT_EQ(events[1].level, LogLevel::Warn);
    EXPECT_EQ(events[1].field("old"), "Cabin");
    // A second opening finds nothing more to do.
    db = Db(Connection(), std::nullopt);
    auto again = lock_and_open_library(lib.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(expect_ok(repair_kept_outbox_ids(*again)), 0);
}

}  // namespace
}  // namespace vz::store
