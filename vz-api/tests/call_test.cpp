// The call entry: its order, the outbox path, the person at this computer,
// the timed path's log lines and the thread's asking device.

#include "vz-api/call.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "vz-api/access_check.h"
#include "vz-api/method_table.h"
#include "vz-api/transaction.h"
#include "vz-core/clock.h"
#include "vz-store/playlists.h"
#include "vz-store/settings.h"
#include "vz-store/statement.h"

namespace vz::api {
namespace {

using json::JsonValue;
using testing::ApiFixture;
using testing::owner_caller;
using testing::phone_caller;

constexpr std::string_view kHex32 = "0123456789abcdefABCDEF0123456789";

JsonValue object_of(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
    JsonValue o = JsonValue::object();
    for (const auto& [k, v] : members) o.set(k, v);
    return o;
}

std::int64_t count_rows(store::Db& db, std::string_view sql) {
    auto r = store::query_one(db, sql, {},
                              [](const store::Row& row) { return store::sql_column_i64(row, 0); });
    EXPECT_TRUE(r.has_value());
    return r.value_or(-1);
}

// The first method of the table that matches.
const MethodRow& first_row(auto pred) {
    for (const auto& row : method_table()) {
        if (pred(row)) return row;
    }
    throw std::runtime_error("no such method in the table");
}

TEST(CallEntry, StoredRefusalBeatsEverything) {
    ApiFixture f;
    Caller c = phone_caller(2, 5);
    c.refusal = access::Refusal{access::sentence::kDeviceRemoved, access::RefusalReason::Removed};
    ApiError expected = api_error_from_refusal(*c.refusal);
    bool ran = false;
    f.api->handlers().add("me.mark", [&](Api&, const Caller&, std::string_view, const JsonValue&) {
        ran = true;
        return CallResult(JsonValue::object());
    });
    for (std::string_view method : {"status", "no.such.method", "charts.status", "me.mark"}) {
        JsonValue params = object_of({{"outbox_id", kHex32}});
        auto r = call_api(*f.api, c, method, params);
        ASSERT_FALSE(r.has_value()) << method;
        EXPECT_EQ(r.error(), expected) << method;
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(count_rows(f.lib.db(), "SELECT count(*) FROM outbox_online"), 0);
}

TEST(CallEntry, UnknownNameAndMissingHandler) {
    ApiFixture f;
    auto unknown = call_api(*f.api, owner_caller(), "Status", JsonValue::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "no method Status");
    EXPECT_EQ(unknown.error().code, ErrorCode::Refused);
    auto later = call_api(*f.api, owner_caller(), "albums", JsonValue::object());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message, "not built yet: albums");
    EXPECT_EQ(later.error().code, ErrorCode::Refused);
}

TEST(CallEntry, ChartsRefusedToRestrictedViewersOnly) {
    ApiFixture f;
    f.api->handlers().add_family(Route::Charts,
                                 [](Api&, const Caller&, std::string_view m, const JsonValue&) {
                                     return CallResult(JsonValue(m));
                                 });
    struct Case {
        std::uint8_t level;
        bool sees_family;
        bool refused;
    };
    for (Case k : {Case{kLevelListener, false, true}, Case{kLevelNone, false, true},
                   Case{kLevelListener, true, false}, Case{kLevelAdministrator, false, false},
                   Case{kLevelOwner, false, false}}) {
        Caller c = testing::person_caller(3, k.level, 6);
        c.sees_family = k.sees_family;
        auto r = call_api(*f.api, c, "charts.status", JsonValue::object());
        if (k.refused) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, kNothingSharedYet);
            EXPECT_EQ(r.error().code, ErrorCode::Refused);
            EXPECT_FALSE(r.error().reason.has_value());
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, JsonValue("charts.status"));
        }
    }
}

TEST(CallEntry, ScopedMethodOfPartialViewerNeverRunsUnscoped) {
    ApiFixture f;
    bool ran = false;
    f.api->handlers().add("albums", [&](Api&, const Caller&, std::string_view, const JsonValue&) {
        ran = true;
        return CallResult(JsonValue::object());
    });
    Caller c = testing::person_caller(3, kLevelListener, 3);
    c.decision.views = std::vector<std::int64_t>{7};
    c.view_ids = {7};
    auto r = call_api(*f.api, c, "albums", JsonValue::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not built yet: albums");
    EXPECT_FALSE(ran);

    f.api->handlers().set_scoped([](Api&, const Caller&, std::string_view m, const JsonValue&) {
        return CallResult(JsonValue(std::string("scoped ") + std::string(m)));
    });
    auto scoped = call_api(*f.api, c, "albums", JsonValue::object());
    ASSERT_TRUE(scoped);
    EXPECT_EQ(*scoped, JsonValue("scoped albums"));
    EXPECT_FALSE(ran);
}

// Hearing every view is not seeing everything while explicit songs are
// filtered: such callers are answered on the scoped path too.
TEST(CallEntry, ScopedMethodOfCallerWithFilteredExplicitSongsRunsScoped) {
    ApiFixture f;
    f.api->handlers().add("albums", [](Api&, const Caller&, std::string_view, const JsonValue&) {
        return CallResult(JsonValue("plain"));
    });
    f.api->handlers().set_scoped([](Api&, const Caller&, std::string_view, const JsonValue&) {
        return CallResult(JsonValue("scoped"));
    });
    struct Case {
        std::uint8_t explicit_songs;
        bool filtered;
        bool hears_everything;
        const char* want;
    };
    const Case cases[] = {
        {kExplicitClean, true, true, "scoped"},
        {kExplicitHidden, true, true, "scoped"},
        {kExplicitAllowed, false, true, "plain"},
        {kExplicitAllowed, false, false, "scoped"},
    };
    for (const auto& k : cases) {
        Caller c = testing::person_caller(3, kLevelListener, 3);
        c.explicit_songs = k.explicit_songs;
        c.explicit_filtered = k.filtered;
        if (!k.hears_everything) {
            c.decision.views = std::vector<std::int64_t>{7};
            c.view_ids = {7};
        }
        auto r = call_api(*f.api, c, "albums", JsonValue::object());
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, JsonValue(k.want)) << int(k.explicit_songs) << " " << k.hears_everything;
    }
    // A method that is not scoped runs plain for everyone.
    const MethodRow& plain_row = first_row(
        [](const MethodRow& r) { return !r.is_scoped() && !r.outbox && r.route == Route::Own; });
    f.api->handlers().add(plain_row.name,
                          [](Api&, const Caller&, std::string_view, const JsonValue&) {
                              return CallResult(JsonValue("plain"));
                          });
    Caller clean = testing::person_caller(3, kLevelListener, 6);
    clean.explicit_songs = kExplicitClean;
    clean.explicit_filtered = true;
    auto r = call_api(*f.api, clean, plain_row.name, JsonValue::object());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, JsonValue("plain"));
}

TEST(CallEntry, PersonAtComputerKeptByEditCallsForFiveMinutes) {
    core::TestClock clock(1'800'000'000'000);
    ApiFixture f;
    const MethodRow& edit =
        first_row([](const MethodRow& r) { return r.level == 4 && !r.is_scoped() && !r.outbox; });
    const MethodRow& plain = first_row([](const MethodRow& r) { return r.level < 4 && !r.outbox; });
    Caller app = owner_caller();
    std::int64_t t0 = core::now_ms();
    f.api->set_person_at_computer(true, 2, t0);

    // An edit-level call every four minutes keeps the person.
    for (int i = 1; i <= 3; ++i) {
        clock.advance_ms(240'000);
        (void)call_api(*f.api, app, edit.name, JsonValue::object());
        EXPECT_EQ(f.api->person_at_computer(), (PersonAtComputer{true, 2, core::now_ms()}));
    }
    // Level-0 calls and calls from a phone leave the time alone.
    std::int64_t last = core::now_ms();
    clock.advance_ms(200'000);
    (void)call_api(*f.api, app, plain.name, JsonValue::object());
    Caller phone = phone_caller(2, 9);
    phone.decision.rights = {0, 1, 2, 3, 4};
    (void)call_api(*f.api, phone, edit.name, JsonValue::object());
    EXPECT_EQ(f.api->person_at_computer().time, last);

    // Five minutes without an edit: the next edit-level call drops the choice.
    clock.advance_ms(100'000);
    (void)call_api(*f.api, app, edit.name, JsonValue::object());
    EXPECT_EQ(f.api->person_at_computer(), (PersonAtComputer{false, 2, core::now_ms()}));
}

TEST(CallEntry, SlowCallsLoggedAboveOneSecond) {
    core::TestClock clock;
    testing::CapturedLog log;
    ApiFixture f;
    std::int64_t sleep = 0;
    bool fail = false;
    f.api->handlers().add("revision", [&](Api&, const Caller&, std::string_view, const JsonValue&) {
        core::sleep_ms(sleep);
        if (fail) return CallResult(std::unexpected(refused("it broke")));
        return CallResult(JsonValue::object());
    });
    sleep = 1'000;
    ASSERT_TRUE(call_api(*f.api, owner_caller(), "revision", JsonValue::object()));
    std::string text = log.text();
    EXPECT_NE(text.find("vz_api: call method=\"revision\" ms=1000"), std::string::npos) << text;
    EXPECT_EQ(text.find("slow call"), std::string::npos) << text;

    sleep = 1'001;
    ASSERT_TRUE(call_api(*f.api, owner_caller(), "revision", JsonValue::object()));
    text = log.text();
    EXPECT_NE(text.find("vz_api: slow call method=\"revision\" ms=1001"), std::string::npos)
        << text;

    sleep = 5;
    fail = true;
    ASSERT_FALSE(call_api(*f.api, owner_caller(), "revision", JsonValue::object()));
    text = log.text();
    EXPECT_NE(text.find("vz_api: call failed method=\"revision\" ms=5 error=\"it broke\""),
              std::string::npos)
        << text;
}

TEST(CallEntry, FailedEditDoesNotStampLastEdit) {
    core::TestClock clock;
    ApiFixture f;
    bool fail = true;
    f.api->handlers().add("track.edit",
                          [&](Api&, const Caller&, std::string_view, const JsonValue&) {
                              if (fail) return CallResult(std::unexpected(refused("no")));
                              return CallResult(JsonValue::object());
                          });
    std::int64_t before = f.api->last_edit_us();
    clock.advance_ms(10);
    EXPECT_FALSE(call_api(*f.api, owner_caller(), "track.edit", JsonValue::object()));
    EXPECT_EQ(f.api->last_edit_us(), before);
    fail = false;
    EXPECT_TRUE(call_api(*f.api, owner_caller(), "track.edit", JsonValue::object()));
    EXPECT_EQ(f.api->last_edit_us(), core::monotonic_us());
}

TEST(CallEntry, AskingDeviceSetForTheHandlerAndPutBack) {
    ApiFixture f;
    std::vector<std::optional<std::int64_t>> seen;
    bool fail = false;
    bool nest = false;
    f.api->handlers().add(
        "revision", [&](Api& api, const Caller&, std::string_view, const JsonValue&) -> CallResult {
            seen.push_back(store::asking_device());
            if (nest) {
                nest = false;
                (void)call_api(api, owner_caller(), "revision", JsonValue::object());
                seen.push_back(store::asking_device());
            }
            if (fail) return std::unexpected(refused("failed"));
            return JsonValue::object();
        });
    store::AskingDeviceScope outer(77);
    Caller phone = phone_caller(2, 5);

    ASSERT_TRUE(call_api(*f.api, phone, "revision", JsonValue::object()));
    EXPECT_EQ(store::asking_device(), 77);
    fail = true;
    ASSERT_FALSE(call_api(*f.api, phone, "revision", JsonValue::object()));
    EXPECT_EQ(store::asking_device(), 77);
    fail = false;
    nest = true;
    ASSERT_TRUE(call_api(*f.api, phone, "revision", JsonValue::object()));
    EXPECT_EQ(store::asking_device(), 77);
    ASSERT_TRUE(call_api(*f.api, owner_caller(), "revision", JsonValue::object()));
    // phone, phone (failed), phone, nested app call (none), phone again, app (none).
    std::vector<std::optional<std::int64_t>> want{5, 5, 5, std::nullopt, 5, std::nullopt};
    EXPECT_EQ(seen, want);
}

// "me.mark" that counts its runs in a setting, written in a write transaction.
struct MarkHandler {
    int runs = 0;
    bool fail_before_write = false;
    bool fail_after_write = false;
    std::vector<JsonValue> params_seen;

    void install(Api& api) {
        api.handlers().add(
            "me.mark",
            [this](Api& a, const Caller&, std::string_view, const JsonValue& params) -> CallResult {
                ++runs;
                params_seen.push_back(params);
                if (fail_before_write) return std::unexpected(refused("nothing written"));
                auto written = api_write(a.write(), [&](store::Db& db) {
                    return store::write_setting(db, "test.runs", std::to_string(runs));
                });
                if (!written) return std::unexpected(written.error());
                if (fail_after_write) return std::unexpected(refused("written, then failed"));
                JsonValue answer = JsonValue::object();
                answer.set("run", runs);
                return answer;
            });
    }
};

TEST(OutboxPath, ResendAnswersTheStoredAnswerWithoutRunningAgain) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    Caller phone = phone_caller(2, 5);
    JsonValue params = object_of({{"outbox_id", kHex32}, {"file", 3}, {"outbox_made", 1}});

    auto first = call_api(*f.api, phone, "me.mark", params);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(json::json_value_to_string(*first), R"({"run":1})");
    auto again = call_api(*f.api, phone, "me.mark", params);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(mark.runs, 1);
    // The handler never sees the outbox keys.
    ASSERT_EQ(mark.params_seen.size(), 1u);
    EXPECT_EQ(json::json_value_to_string(mark.params_seen[0]), R"({"file":3})");
    EXPECT_EQ(count_rows(f.lib.db(),
                         "SELECT count(*) FROM outbox_online WHERE device = 5 AND "
                         "user = 2 AND answer = '{\"run\":1}'"),
              1);
}

TEST(OutboxPath, MalformedOutboxIdRunsAsAPlainCall) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    Caller phone = phone_caller(2, 5);
    std::string id31(kHex32.substr(1));
    std::string id33 = std::string(kHex32) + "a";
    std::string not_hex = "g" + std::string(kHex32.substr(1));
    for (JsonValue id : {JsonValue(id31), JsonValue(id33), JsonValue(not_hex), JsonValue(12345)}) {
        JsonValue params = object_of({{"outbox_id", id}, {"local_uid", "l:00112233"}});
        ASSERT_TRUE(call_api(*f.api, phone, "me.mark", params));
    }
    EXPECT_EQ(mark.runs, 4);
    for (const auto& p : mark.params_seen) EXPECT_EQ(json::json_value_to_string(p), "{}");
    EXPECT_EQ(count_rows(f.lib.db(), "SELECT count(*) FROM outbox_online"), 0);
}

TEST(OutboxPath, OnlyAKeyedPersonalDeviceRecordsChanges) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    JsonValue params = object_of({{"outbox_id", kHex32}});
    Caller app = owner_caller();  // connection kind 0
    Caller door = phone_caller(2, 5);
    door.channel = kChannelDoor;
    Caller listen_only = phone_caller(2, 5);
    listen_only.decision.listen_only = true;
    listen_only.decision.rights = {0, 1, 2, 3};
    for (const Caller* c : {&app, &door}) {
        ASSERT_TRUE(call_api(*f.api, *c, "me.mark", params));
        ASSERT_TRUE(call_api(*f.api, *c, "me.mark", params));
    }
    EXPECT_EQ(mark.runs, 4);
    EXPECT_EQ(count_rows(f.lib.db(), "SELECT count(*) FROM outbox_online"), 0);
}

TEST(OutboxPath, ChangeThatWritesNothingRunsAgainOnResend) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    mark.fail_before_write = true;
    Caller phone = phone_caller(2, 5);
    JsonValue params = object_of({{"outbox_id", kHex32}});
    auto r = call_api(*f.api, phone, "me.mark", params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "nothing written");
    mark.fail_before_write = false;
    auto again = call_api(*f.api, phone, "me.mark", params);
    ASSERT_TRUE(again);
    EXPECT_EQ(mark.runs, 2);
}

TEST(OutboxPath, ChangeCommittedThenFailedAnswersEmptyObjectOnce) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    mark.fail_after_write = true;
    Caller phone = phone_caller(2, 5);
    JsonValue params = object_of({{"outbox_id", kHex32}});
    auto r = call_api(*f.api, phone, "me.mark", params);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, JsonValue::object());
    auto again = call_api(*f.api, phone, "me.mark", params);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, JsonValue::object());
    EXPECT_EQ(mark.runs, 1);
}

TEST(OutboxPath, AppliedElsewhereAnswersEmptyObject) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    ASSERT_TRUE(store::execute_statement(f.lib.db(),
                                         "INSERT INTO outbox_applied (device, user, id, seq, "
                                         "applied_at, answer) VALUES (5, 2, ?1, 1, 1, "
                                         "'{\"fate\":\"applied\",\"uids\":[]}')",
                                         {kHex32}));
    auto r = call_api(*f.api, phone_caller(2, 5), "me.mark", object_of({{"outbox_id", kHex32}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, JsonValue::object());
    EXPECT_EQ(mark.runs, 0);
}

TEST(OutboxPath, UnreadableStoredAnswerGivesEmptyObject) {
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    ASSERT_TRUE(store::execute_statement(f.lib.db(),
                                         "INSERT INTO outbox_online (device, user, id, at, "
                                         "answer) VALUES (5, 2, ?1, 1, '{not json')",
                                         {kHex32}));
    auto r = call_api(*f.api, phone_caller(2, 5), "me.mark", object_of({{"outbox_id", kHex32}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, JsonValue::object());
    EXPECT_EQ(mark.runs, 0);
}

TEST(OutboxPath, PlaylistAddOfMoreThanHundredFilesRunsPlain) {
    ApiFixture f;
    int runs = 0;
    f.api->handlers().add(
        "playlists.add",
        [&](Api& a, const Caller&, std::string_view, const JsonValue&) -> CallResult {
            ++runs;
            auto w = api_write(
                a.write(), [](store::Db& db) { return store::write_setting(db, "test.add", "1"); });
            if (!w) return std::unexpected(w.error());
            return JsonValue::object();
        });
    Caller phone = phone_caller(2, 5);
    for (int n : {100, 101}) {
        JsonValue files = JsonValue::array();
        for (int i = 0; i < n; ++i) files.push(i);
        JsonValue params = object_of({{"outbox_id", kHex32}, {"files", files}});
        ASSERT_TRUE(call_api(*f.api, phone, "playlists.add", params));
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(count_rows(f.lib.db(), "SELECT count(*) FROM outbox_online"), 1);
}

TEST(OutboxPath, OutboxTimesOutsideTheirWindowAreAbsent) {
    core::TestClock clock(1'800'000'000'000);
    ApiFixture f;
    MarkHandler mark;
    mark.install(*f.api);
    std::int64_t now = core::now_ms();
    struct Case {
        JsonValue made;
        bool kept;
    };
    const Case cases[] = {
        {JsonValue(now), true},
        {JsonValue(now + 86'400'000), true},
        {JsonValue(now + 86'400'001), false},
        {JsonValue(now - 7'776'000'000 + 1), true},
        {JsonValue(now - 7'776'000'000), false},
        {JsonValue(1.5), false},
        {JsonValue(std::to_string(now)), false},
    };
    int n = 0;
    for (const auto& k : cases) {
        std::string id = fmt::format("{:032x}", ++n);
        JsonValue params = object_of({{"outbox_id", id}, {"outbox_made", k.made}});
        ASSERT_TRUE(call_api(*f.api, phone_caller(2, 5), "me.mark", params));
        auto made = store::query_one(
            f.lib.db(), "SELECT made FROM outbox_online WHERE id = ?1", {id},
            [](const store::Row& row) { return store::sql_column_opt_i64(row, 0); });
        ASSERT_TRUE(made) << id;
        EXPECT_EQ(made->has_value(), k.kept) << json::json_value_to_string(k.made);
    }
}

TEST(OutboxPath, LocalUidOfANewPlaylistIsMapped) {
    ApiFixture f;
    auto handler = [](Api& a, const Caller& caller, std::string_view,
                      const JsonValue&) -> CallResult {
        auto made = api_write(a.write(), [&](store::Db& db) {
            return store::create_playlist(db, caller.user_id(), "Away");
        });
        if (!made) return std::unexpected(made.error());
        JsonValue answer = JsonValue::object();
        answer.set("uid", made->uid);
        return answer;
    };
    f.api->handlers().add("playlists.create", handler);
    f.api->handlers().add("playlists.rename", handler);
    Caller phone = phone_caller(1, 5);
    std::string other_id(32, 'b');
    auto created = call_api(*f.api, phone, "playlists.create",
                            object_of({{"outbox_id", kHex32}, {"local_uid", "l:00112233"}}));
    ASSERT_TRUE(created) << created.error().message;
    auto renamed = call_api(*f.api, phone, "playlists.rename",
                            object_of({{"outbox_id", other_id}, {"local_uid", "l:44556677"}}));
    ASSERT_TRUE(renamed) << renamed.error().message;
    auto map =
        store::query_one(f.lib.db(),
                         "SELECT group_concat(local || '=' || uid || '@' || id) FROM "
                         "outbox_map WHERE device = 5 AND user = 1",
                         {}, [](const store::Row& row) { return store::sql_column_text(row, 0); });
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, "l:00112233=" + std::string(created->find("uid")->as_string()) + "@" +
                        std::string(kHex32));
}

TEST(CallEntryAnswers, ActorsNamed) {
    std::vector<store::UserRow> people(3);
    people[0].id = 1;
    people[0].uid = "u-owner";
    people[0].name = "Ada";
    people[1].id = 2;
    people[1].uid = "u-bob";
    people[1].name = "Bob";
    people[2].id = 3;
    people[2].uid = "u-gone";
    people[2].name = "Gone";
    people[2].removed_at = 5;
    auto parsed = json::parse_json_text(
        R"([{"actor":"user","decided_by":"user:u-bob","n":{"actor":"user:3"}},)"
        R"({"actor":"use"},{"actor":"policy:x@1"},{"actor":"user:2","actor_name":"old"}])");
    ASSERT_TRUE(parsed);
    JsonValue answer = *parsed;
    name_actors(answer, people, std::string("u-owner"), 2);
    EXPECT_EQ(json::json_value_to_string(answer),
              R"([{"actor":"user","actor_name":"Ada","actor_you":false,"decided_by":"user:u-bob",)"
              R"("decided_by_name":"Bob","decided_by_you":true,"n":{"actor":"user:3",)"
              R"("actor_name":null,"actor_you":false}},{"actor":"use"},{"actor":"policy:x@1"},)"
              R"({"actor":"user:2","actor_name":"Bob","actor_you":true}])");

    // Without an owner, "user" stays as it is.
    JsonValue lone = *json::parse_json_text(R"({"actor":"user"})");
    name_actors(lone, people, std::nullopt, 2);
    EXPECT_EQ(json::json_value_to_string(lone), R"({"actor":"user"})");
}

TEST(CallEntryAnswers, PrivateFieldsStripped) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {R"({"path":"/home/a/x.flac","title":"t"})", R"({"title":"t"})"},
        {R"({"path":"\\\\server\\x"})", R"({})"},
        {R"({"path":"C:\\Music\\x"})", R"({})"},
        {R"({"path":"d:/x"})", R"({})"},
        {R"({"path":"Album/01.flac"})", R"({"path":"Album/01.flac"})"},
        {R"({"path":"C:"})", R"({"path":"C:"})"},
        {R"({"path":5})", R"({"path":5})"},
        {R"({"archive":1,"waiting":[],"review":{},"decisions":null,"keep":true})",
         R"({"keep":true})"},
        {R"([{"tracks":[{"path":"/x","n":1}]}])", R"([{"tracks":[{"n":1}]}])"},
    };
    for (const auto& k : cases) {
        auto parsed = json::parse_json_text(k.in);
        ASSERT_TRUE(parsed) << k.in;
        JsonValue v = *parsed;
        strip_private_fields(v);
        EXPECT_EQ(json::json_value_to_string(v), k.out) << k.in;
    }
}

TEST(CallEntryAnswers, AlbumOfRestrictedViewerLosesPrivateFieldsAndNamesActors) {
    ApiFixture f;
    f.api->handlers().add("album", [](Api&, const Caller&, std::string_view, const JsonValue&) {
        return CallResult(*json::parse_json_text(
            R"({"path":"/music/a","review":{"x":1},"decisions":[{"actor":"user"}],)"
            R"("tracks":[{"actor":"user","path":"a/b.flac"}]})"));
    });
    Caller viewer = testing::person_caller(2, kLevelListener, 3);
    viewer.sees_family = false;
    auto r = call_api(*f.api, viewer, "album", JsonValue::object());
    ASSERT_TRUE(r) << r.error().message;
    const JsonValue* tracks = r->find("tracks");
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(r->find("path"), nullptr);
    EXPECT_EQ(r->find("review"), nullptr);
    EXPECT_EQ(r->find("decisions"), nullptr);
    const JsonValue& track = tracks->as_array()[0];
    EXPECT_EQ(*track.find("path"), JsonValue("a/b.flac"));
    ASSERT_NE(track.find("actor_name"), nullptr);
    EXPECT_TRUE(track.find("actor_name")->is_string());  // the owner of the test library

    auto owner = call_api(*f.api, owner_caller(), "album", JsonValue::object());
    ASSERT_TRUE(owner);
    EXPECT_NE(owner->find("path"), nullptr);
    EXPECT_NE(owner->find("review"), nullptr);
}

}  // namespace
}  // namespace vz::api
