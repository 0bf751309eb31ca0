// The restored-library reset and history pruning.

#include "vz-store/restored.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/access_rows.h"
#include "vz-store/listeners.h"
#include "vz-store/people.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::int64_t count(Db& db, const std::string& sql) {
    return expect_ok(rows::one_row(db, sql, {}, first_i64));
}

TEST(RestoredReset, MarksSettingsNoticesAndTheGuest) {
    TestLibrary lib;
    auto& db = lib.db();
    PersonSpec s;
    s.name = "Admin";
    const auto admin = expect_ok(add_person(db, s)).id;
    PersonChanges up;
    up.level = PersonLevel::Administrator;
    expect_ok(update_person(db, admin, up));
    s.name = "Listener";
    const auto listener = expect_ok(add_person(db, s)).id;
    auto guest = expect_ok(add_guest(db, std::nullopt, 1));
    expect_ok(choose_listener(db, 1, guest.id, 5, std::nullopt));
    expect_ok(rows::exec(db,
                         "INSERT INTO plays (user_id, started_at, heard_ms, finished, skipped) "
                         "VALUES (?1, 1, 1, 0, 0)",
                         {guest.id}));

    expect_ok(reset_access_after_restore(db, 5'000, std::nullopt));
    EXPECT_EQ(expect_ok(db.setting("access.restored_at")), "5000");
    EXPECT_FALSE(expect_ok(db.setting("access.restored_backup_at")));
    EXPECT_EQ(expect_ok(db.setting("library.shared")), "off");
    EXPECT_TRUE(expect_ok(load_access_list(db)).restored);
    EXPECT_EQ(expect_ok(find_guest_user(db))->guest, false);
    EXPECT_FALSE(expect_ok(read_listener(db, 1)));
    EXPECT_EQ(count(db, "SELECT count(*) FROM plays"), 0);

    const std::string text =
        "This library was restored from a backup. It serves no one but this computer’s own "
        "window until the owner has checked the list of people and devices there.";
    for (std::int64_t who : {std::int64_t{1}, admin}) {
        auto n = expect_ok(list_notices(db, who));
        ASSERT_EQ(n.size(), 1u) << who;
        EXPECT_EQ(n[0].kind, "restored");
        EXPECT_EQ(n[0].body, text);
        EXPECT_EQ(n[0].made_at, 5'000);
    }
    EXPECT_TRUE(expect_ok(list_notices(db, listener)).empty());
    EXPECT_TRUE(expect_ok(list_notices(db, guest.id)).empty());
}

TEST(RestoredReset, NamesTheBackupsDay) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t made = 1'700'000'000'000;  // 2023-11-14 22:13:20 UTC
    expect_ok(reset_access_after_restore(db, 9, made));
    EXPECT_EQ(expect_ok(db.setting("access.restored_backup_at")), std::to_string(made));
    EXPECT_EQ(expect_ok(list_notices(db, 1))[0].body,
              "This library was restored from a backup made on 2023-11-14. It serves no one but "
              "this computer’s own window until the owner has checked the list of people and "
              "devices there.");
}

TEST(RestoredReset, AFailureLeavesNoMark) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(rows::exec(db, "DROP TABLE notices"));
    EXPECT_FALSE(reset_access_after_restore(db, 9, std::nullopt));
    EXPECT_FALSE(expect_ok(db.setting("access.restored_at")));
    EXPECT_FALSE(db.in_transaction());
}

struct History {
    TestLibrary lib;
    void run(std::int64_t id) {
        expect_ok(rows::exec(lib.db(),
                             "INSERT INTO jobs (id, kind, state, params, created_at, "
                             "updated_at) VALUES (?1, 'k', 'completed', '{}', 0, 0)",
                             {id}));
        expect_ok(rows::exec(lib.db(),
                             "INSERT INTO recon_runs (id, job_id, version, created_at) VALUES "
                             "(?1, ?1, 1, 0)",
                             {id}));
    }
    void generation(std::int64_t id, std::optional<std::int64_t> run) {
        expect_ok(rows::exec(lib.db(),
                             "INSERT INTO generations (id, created_at, run_id, digest, entries) "
                             "VALUES (?1, 0, ?2, 'd', 0)",
                             {id, run}));
    }
    void session(std::int64_t run, bool closed) {
        expect_ok(rows::exec(lib.db(),
                             "INSERT INTO review_sessions (run_id, created_at, closed_at) VALUES "
                             "(?1, 0, ?2)",
                             {run, closed ? std::optional<std::int64_t>(1) : std::nullopt}));
    }
};

TEST(PruneHistory, KeepsTheNewestAndWhatIsNamed) {
    History h;
    auto& db = h.lib.db();
    EXPECT_EQ(expect_ok(prune_library_history(db)), (PrunedHistory{0, 0}));
    for (int r = 1; r <= 6; ++r) h.run(r);
    // Generation 1 names run 1 and a plan names it; generation 2 names run 2.
    h.generation(1, 1);
    h.generation(2, 2);
    for (int g = 3; g <= 6; ++g) h.generation(g, std::nullopt);
    expect_ok(rows::exec(db,
                         "INSERT INTO mat_plans (created_at, generation, view, dest, code) VALUES "
                         "(0, 1, 'v', x'2f', 'c')"));
    h.session(3, false);  // open: run 3 stays
    h.session(4, true);   // closed: goes, and run 4 with it
    h.session(6, true);   // of a kept run: stays
    // Generations 2 and 3 go; runs 2 (its generation is gone) and 4 go; run 1
    // (named by a kept generation) and run 3 (an open session) stay.
    EXPECT_EQ(expect_ok(prune_library_history(db)), (PrunedHistory{2, 2}));
    auto ids = [&](const char* table) {
        return expect_ok(rows::one_row(
            db, fmt::format("SELECT group_concat(id) FROM (SELECT id FROM {} ORDER BY id)", table),
            {}, first_text));
    };
    EXPECT_EQ(ids("generations"), "1,4,5,6");
    EXPECT_EQ(ids("recon_runs"), "1,3,5,6");
    EXPECT_EQ(count(db, "SELECT count(*) FROM review_sessions"), 2);
    EXPECT_EQ(expect_ok(prune_library_history(db)), (PrunedHistory{0, 0}));
}

}  // namespace
}  // namespace vz::store
