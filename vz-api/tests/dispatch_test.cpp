// The dispatcher: every name of the table answers from its handler or with
// the not-built error; names outside it with "no method"; the access
// sub-dispatcher first; the two prefix families.

#include "vz-api/dispatch.h"

#include <gtest/gtest.h>

#include "api_fixture.h"
#include "vz-api/access_check.h"
#include "vz-api/call.h"
#include "vz-api/method_table.h"

namespace vz::api {
namespace {

using json::JsonValue;
using testing::ApiFixture;
using testing::owner_caller;

CallResult echo(Api&, const Caller&, std::string_view method, const JsonValue&) {
    return JsonValue(std::string("handled ") + std::string(method));
}

TEST(Dispatch, EveryMethodOfTheTableAnswers) {
    ApiFixture f;
    Caller owner = owner_caller();
    int built = 0;
    for (const auto& row : method_table()) {
        auto r = dispatch_method(*f.api, owner, row.name, JsonValue::object());
        if (row.name == "status" || row.name == "platform" || row.name == "library.identity") {
            EXPECT_TRUE(r.has_value()) << row.name << ": " << r.error().message;
            ++built;
            continue;
        }
        ASSERT_FALSE(r.has_value()) << row.name;
        EXPECT_EQ(r.error(), not_built_error(row.name)) << row.name;
        EXPECT_EQ(r.error().message, "not built yet: " + std::string(row.name));
    }
    EXPECT_EQ(built, 3);
}

TEST(Dispatch, EveryMethodThroughTheCallEntry) {
    ApiFixture f;
    Caller owner = owner_caller();
    for (const auto& row : method_table()) {
        auto r = call_api(*f.api, owner, row.name, JsonValue::object());
        auto checked = check_access(owner, row.name, JsonValue::object());
        if (!checked) {
            ASSERT_FALSE(r) << row.name;
            EXPECT_EQ(r.error(), checked.error()) << row.name;
        } else if (!r) {
            EXPECT_EQ(r.error(), not_built_error(row.name)) << row.name;
        }
    }
}

TEST(Dispatch, NamesOutsideTheTable) {
    ApiFixture f;
    for (std::string_view name :
         {"Status", "status ", "statu", "", "player", "playerX", "charts", "playlists.nope",
          "me.nope", "together.nope", "sharing.nope", "x\0y"}) {
        auto r = dispatch_method(*f.api, owner_caller(), name, JsonValue::object());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, "no method " + std::string(name));
        EXPECT_EQ(r.error().code, ErrorCode::Refused);
        EXPECT_FALSE(r.error().reason.has_value());
    }
}

TEST(Dispatch, PrefixFamiliesTakeEveryNameOfTheirPrefix) {
    ApiFixture f;
    // Before the families exist, names of the table are not built yet and
    // others are unknown.
    auto before = dispatch_method(*f.api, owner_caller(), "player.zzz", JsonValue::object());
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message, "no method player.zzz");
    auto table = dispatch_method(*f.api, owner_caller(), "player.play", JsonValue::object());
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, "not built yet: player.play");

    f.api->handlers().add_family(Route::Player, echo);
    f.api->handlers().add_family(Route::Charts, echo);
    f.api->handlers().add_family(Route::Playlists, echo);
    for (std::string_view name : {"player.", "player.zzz", "player.play", "charts.", "charts.x"}) {
        auto r = dispatch_method(*f.api, owner_caller(), name, JsonValue::object());
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(*r, JsonValue("handled " + std::string(name)));
    }
    // Exact-name families do not take unknown verbs.
    auto verb = dispatch_method(*f.api, owner_caller(), "playlists.nope", JsonValue::object());
    ASSERT_FALSE(verb);
    EXPECT_EQ(verb.error().message, "no method playlists.nope");
    EXPECT_TRUE(dispatch_method(*f.api, owner_caller(), "playlists.get", JsonValue::object()));
}

TEST(Dispatch, AccessSubDispatcherIsAskedFirst) {
    ApiFixture f;
    std::vector<std::string> asked;
    f.api->handlers().set_access([&](Api&, const Caller&, std::string_view method,
                                     const JsonValue&) -> std::optional<CallResult> {
        asked.emplace_back(method);
        if (method == "people.list") return CallResult(std::unexpected(refused("access says no")));
        if (method == "me.card.set") return CallResult(JsonValue("card"));
        return std::nullopt;
    });
    f.api->handlers().add("people.list", echo);
    f.api->handlers().add_family(Route::Me, echo);

    auto people = dispatch_method(*f.api, owner_caller(), "people.list", JsonValue::object());
    ASSERT_FALSE(people);
    EXPECT_EQ(people.error().message, "access says no");
    auto card = dispatch_method(*f.api, owner_caller(), "me.card.set", JsonValue::object());
    ASSERT_TRUE(card);
    EXPECT_EQ(*card, JsonValue("card"));
    auto me = dispatch_method(*f.api, owner_caller(), "me", JsonValue::object());
    ASSERT_TRUE(me);
    EXPECT_EQ(*me, JsonValue("handled me"));
    auto status = dispatch_method(*f.api, owner_caller(), "status", JsonValue::object());
    EXPECT_TRUE(status);
    EXPECT_EQ(asked, (std::vector<std::string>{"people.list", "me.card.set", "me", "status"}));
}

TEST(Dispatch, OwnHandlerOverridesFamilyAndSharedAnswers) {
    ApiFixture f;
    auto advanced = [](Api&, const Caller&, std::string_view, const JsonValue&) {
        return CallResult(JsonValue("advanced"));
    };
    EXPECT_TRUE(f.api->handlers().add("settings.advanced", advanced));
    EXPECT_TRUE(f.api->handlers().add("storage.backups", advanced));
    EXPECT_FALSE(f.api->handlers().add("no.such", advanced));
    auto a = dispatch_method(*f.api, owner_caller(), "settings.advanced", JsonValue::object());
    auto b = dispatch_method(*f.api, owner_caller(), "storage.backups", JsonValue::object());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace vz::api
