// "status", "platform" and "library.identity" over a fresh library.

#include "vz-api/status.h"

#include <gtest/gtest.h>

#include "api_fixture.h"
#include "vz-api/call.h"
#include "vz-store/jobs.h"
#include "vz-store/statement.h"

namespace vz::api {
namespace {

using json::JsonValue;
using testing::ApiFixture;
using testing::owner_caller;

void run(store::Db& db, std::string_view sql, std::initializer_list<store::SqlValue> values = {}) {
    auto r = store::execute_statement(db, sql, values);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
}

JsonValue status_of(ApiFixture& f, const Caller& caller) {
    auto r = call_api(*f.api, caller, "status", JsonValue::object());
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(JsonValue());
}

TEST(Status, FreshLibrary) {
    ApiFixture f;
    JsonValue s = status_of(f, owner_caller());
    std::string media = std::string(s.find("media_base")->as_string());
    EXPECT_EQ(media.size(), 64u);
    EXPECT_EQ(media.find_first_not_of("0123456789abcdef"), std::string::npos);
    s.set("media_base", "M");
    EXPECT_EQ(json::json_value_to_string(s),
              R"({"albums_found":{"current":13,"finding":false,"older":false,"version":null},)"
              R"("generation":null,"library":null,"media_base":"M",)"
              R"("quality":{"measured":0,"note":0},"reconciled":false,"review_session":null,)"
              R"("sources":[],"stats":{"analysed":0,"audio":0,"available":0,)"
              R"("duplicate_bytes":0,"duplicate_copies":0,"duplicate_sets":0,"files":0,)"
              R"("health":[],"identified":0,"sources":0,"with_candidates":0}})");
}

TEST(Status, AlbumFindingVersionAndQueuedRun) {
    ApiFixture f;
    auto& db = f.lib.db();
    auto job = store::insert_job(db, "reconcile", "{}", {});
    ASSERT_TRUE(job);
    JsonValue s = status_of(f, owner_caller());
    EXPECT_EQ(json::json_value_to_string(*s.find("albums_found")),
              R"({"current":13,"finding":true,"older":false,"version":null})");
    EXPECT_EQ(*s.find("reconciled"), JsonValue(false));

    struct Case {
        int version;
        bool older;
    };
    int n = 0;
    for (Case k : {Case{12, true}, Case{13, false}, Case{14, false}}) {
        auto other = store::insert_job(db, "scan", "{}", {});
        ASSERT_TRUE(other);
        run(db, "INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (?1, ?2, ?3, 1)",
            {++n, *other, k.version});
        JsonValue st = status_of(f, owner_caller());
        const JsonValue& found = *st.find("albums_found");
        EXPECT_EQ(*found.find("version"), JsonValue(k.version));
        EXPECT_EQ(*found.find("older"), JsonValue(k.older)) << k.version;
        EXPECT_EQ(*st.find("reconciled"), JsonValue(true));
    }
}

TEST(Status, ReviewSessionsQualityAndGeneration) {
    ApiFixture f;
    auto& db = f.lib.db();
    auto job = store::insert_job(db, "reconcile", "{}", {});
    ASSERT_TRUE(job);
    run(db, "UPDATE jobs SET state = 'completed'");
    run(db, "INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, ?1, 13, 1)",
        {*job});
    run(db, "INSERT INTO review_sessions (id, run_id, created_at, closed_at) VALUES (4, 1, 1, 2)");
    EXPECT_TRUE(status_of(f, owner_caller()).find("review_session")->is_null());
    run(db, "INSERT INTO review_sessions (id, run_id, created_at) VALUES (5, 1, 1)");
    EXPECT_EQ(*status_of(f, owner_caller()).find("review_session"), JsonValue(5));

    run(db, "INSERT INTO contents (id, size) VALUES (1, 10), (2, 10), (3, 10)");
    run(db,
        "INSERT INTO quality (content_id, version, measured_at, reading, error) VALUES "
        "(1, 3, 1, 'fine', NULL), (2, 3, 1, NULL, NULL), (3, 3, 1, 'x', 'broken')");
    EXPECT_EQ(json::json_value_to_string(*status_of(f, owner_caller()).find("quality")),
              R"({"measured":2,"note":1})");

    run(db,
        "INSERT INTO generations (id, created_at, run_id, digest, entries) VALUES "
        "(7, 123, 1, 'd', 42)");
    EXPECT_EQ(json::json_value_to_string(*status_of(f, owner_caller()).find("generation")),
              R"({"created_at":123,"entries":42,"id":7})");
    EXPECT_FALSE(status_of(f, owner_caller()).find("albums_found")->find("finding")->as_bool());
}

TEST(Status, GuestMayAskAndSourcesAreListed) {
    ApiFixture f;
    run(f.lib.db(),
        "INSERT INTO sources (id, root, stable_inodes, added_at) VALUES (3, CAST('/music/a' AS "
        "BLOB), 1, 1)");
    Caller guest = testing::person_caller(9, kLevelListener, 1);
    guest.decision.guest = true;
    guest.in_app = false;
    auto r = call_api(*f.api, guest, "status", JsonValue::object());
    ASSERT_TRUE(r) << r.error().message;
    const JsonValue& sources = *r->find("sources");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(*sources.as_array()[0].find("root"), JsonValue("/music/a"));
    EXPECT_EQ(*sources.as_array()[0].find("id"), JsonValue(3));
    EXPECT_EQ(*r->find("stats")->find("sources"), JsonValue(1));
}

TEST(Platform, FeaturesFollowRightsAndTheApp) {
    ApiFixture f;
    struct Case {
        const char* name;
        Caller caller;
        bool features;
        const char* me;
    };
    Caller owner = owner_caller();
    Caller owner_page = owner_caller();
    owner_page.in_app = false;
    Caller listener = testing::person_caller(3, kLevelListener, 3);
    Caller refused_owner = owner_caller();
    refused_owner.refusal =
        access::Refusal{access::sentence::kAccessEnded, access::RefusalReason::Ended};
    Caller nobody = new_caller(CallerConnection::app(), 0);
    Caller shared = new_caller(CallerConnection::app(), 0);
    shared.shared_device = true;
    const Case cases[] = {
        {"owner in app", owner, true,
         R"({"admin":true,"decide":true,"kind":"owner","level":"owner","sealed":true,)"
         R"("shared":false,"user":1})"},
        {"owner on a page", owner_page, false,
         R"({"admin":true,"decide":true,"kind":"owner","level":"owner","sealed":false,)"
         R"("shared":false,"user":1})"},
        {"listener", listener, false,
         R"({"admin":false,"decide":false,"kind":"member","level":"listener","sealed":true,)"
         R"("shared":false,"user":3})"},
        {"stored refusal", refused_owner, false,
         R"({"admin":false,"decide":false,"kind":"owner","level":"owner","sealed":true,)"
         R"("shared":false,"user":1})"},
        {"nobody", nobody, false,
         R"({"admin":false,"decide":false,"kind":"member","level":null,"sealed":false,)"
         R"("shared":false,"user":0})"},
        {"shared device", shared, false,
         R"({"admin":false,"decide":false,"kind":"member","level":null,"sealed":false,)"
         R"("shared":true,"user":0})"},
    };
    for (const auto& k : cases) {
        JsonValue p = platform_answer(*f.api, k.caller);
        EXPECT_EQ(*p.find("sort"), JsonValue(k.features)) << k.name;
        EXPECT_EQ(*p.find("rules"), JsonValue(k.features)) << k.name;
        EXPECT_EQ(json::json_value_to_string(*p.find("me")), k.me) << k.name;
        EXPECT_EQ(*p.find("library"), JsonValue(f.api->library_id()));
        p.set("me", nullptr);
        p.set("library", "L");
        p.set("sort", false);
        p.set("rules", false);
        EXPECT_EQ(json::json_value_to_string(p),
                  R"({"device":"computer","discogs":true,"folders":true,"great78":true,)"
                  R"("hot100":true,"library":"L","me":null,"music":"folders",)"
                  R"("platform":"desktop","rules":false,"sort":false})");
    }
}

TEST(LibraryIdentity, IsTheStoredLibraryId) {
    ApiFixture f;
    auto r = call_api(*f.api, owner_caller(), "library.identity", JsonValue::object());
    ASSERT_TRUE(r);
    auto stored = f.lib.db().setting("library.id");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(json::json_value_to_string(*r), R"({"id":")" + **stored + R"("})");
    EXPECT_EQ((**stored).size(), 36u);
    EXPECT_EQ((**stored)[14], '4');
}

}  // namespace
}  // namespace vz::api
