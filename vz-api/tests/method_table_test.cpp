// The method table against the lists the API's documents give: the names,
// the group counts, the guest and restored-library lists, the scoped classes,
// the outbox methods and one route per method.

#include "vz-api/method_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

namespace vz::api {
namespace {

// The guest list, in its own order.
constexpr std::array<std::string_view, 80> kGuestList{
    "status",
    "platform",
    "library.identity",
    "revision",
    "covers.display",
    "me",
    "me.plays",
    "listener",
    "listener.choose",
    "listener.leave",
    "listener.touch",
    "albums",
    "album",
    "file.detail",
    "track.meta",
    "tracks.list",
    "library.ls",
    "art",
    "shelf.albums",
    "shelf.album",
    "shelf.find",
    "shelf.package",
    "shelf.case",
    "shelf.editions",
    "album.editions",
    "edition.art",
    "edition.region",
    "loudness.gain",
    "disc.engraving",
    "lyrics",
    "files.rank",
    "files.lengths",
    "file.picture",
    "search",
    "browse.facets",
    "browse.items",
    "browse.songs",
    "player.capabilities",
    "player.socket",
    "player.time",
    "player.state",
    "player.buffer",
    "me.stars",
    "me.star",
    "me.marks",
    "me.mark",
    "me.resume",
    "me.resume_set",
    "playlists.list",
    "playlists.get",
    "playlists.create",
    "playlists.add",
    "playlists.remove",
    "playlists.unremove",
    "playlists.move",
    "playlists.rename",
    "playlists.delete",
    "playlists.undelete",
    "playlists.pin",
    "playlists.save_view",
    "playlists.freeze",
    "playlists.mixtape",
    "playlists.frame",
    "playlists.note",
    "playlists.side",
    "playlists.refill",
    "playlists.seal",
    "playlists.copy",
    "playlists.tracks",
    "me.recent",
    "player.queue",
    "player.edit",
    "player.play",
    "player.pause",
    "player.toggle",
    "player.seek",
    "player.next",
    "player.prev",
    "player.choose",
    "player.stop",
};

constexpr std::array<std::string_view, 6> kRestoredList{
    "people.remove",    "devices.revoke",   "library.restore",
    "library.restored", "library.identity", "library.open_restored",
};

constexpr std::array<std::string_view, 7> kOutboxMethods{
    "me.mark",          "playlists.add",    "playlists.move",     "playlists.create",
    "playlists.remove", "playlists.rename", "playlists.unremove",
};

std::set<std::string_view> names_where(bool (*keep)(const MethodRow&)) {
    std::set<std::string_view> out;
    for (const MethodRow& row : method_table()) {
        if (keep(row)) out.insert(row.name);
    }
    return out;
}

TEST(MethodTable, HoldsThreeHundredTwentyFourDistinctNames) {
    auto table = method_table();
    ASSERT_EQ(table.size(), 324u);
    std::set<std::string_view> names;
    for (const MethodRow& row : table) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_LE(row.level, 6) << row.name;
    }
}

TEST(MethodTable, GroupsByLevelAndFlagKeepTheirCounts) {
    // Level 0 any, 0 app-only, 1 any, 1 app-only, 2 app-only, 3 any, 4, 5, 6 app-only.
    std::map<std::pair<int, bool>, int> counts;
    for (const MethodRow& row : method_table()) ++counts[{row.level, row.app_only}];
    const std::map<std::pair<int, bool>, int> expected{
        {{0, false}, 13}, {{0, true}, 20}, {{1, false}, 90}, {{1, true}, 15}, {{2, true}, 1},
        {{3, false}, 16}, {{4, true}, 77}, {{5, true}, 64},  {{6, true}, 28}};
    EXPECT_EQ(counts, expected);
}

TEST(MethodTable, RowsRunInGroupOrder) {
    // Within the table the groups follow one another: level ascending, for
    // levels 0 and 1 the open methods before the app-only ones.
    auto table = method_table();
    EXPECT_EQ(table.front().name, "status");
    EXPECT_EQ(table.back().name, "materialize.undo");
    for (std::size_t i = 1; i < table.size(); ++i) {
        auto before = std::pair{table[i - 1].level, table[i - 1].app_only};
        auto after = std::pair{table[i].level, table[i].app_only};
        EXPECT_LE(before, after) << table[i].name;
    }
}

TEST(MethodTable, GuestListIsTheEightyNamesAndAllAreScoped) {
    auto guests = names_where([](const MethodRow& r) { return r.guest; });
    std::set<std::string_view> listed(kGuestList.begin(), kGuestList.end());
    ASSERT_EQ(listed.size(), 80u);
    EXPECT_EQ(guests, listed);
    for (std::string_view name : kGuestList) {
        const MethodRow* row = find_method(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_TRUE(row->is_scoped()) << name;
        // A guest listens: nothing app-only, nothing above playing here.
        EXPECT_FALSE(row->app_only) << name;
        EXPECT_LE(row->level, 3) << name;
    }
}

TEST(MethodTable, RestoredListIsSixNamesOfTheTable) {
    auto open = names_where([](const MethodRow& r) { return r.restored_open; });
    EXPECT_EQ(open, std::set<std::string_view>(kRestoredList.begin(), kRestoredList.end()));
    for (std::string_view name : kRestoredList) EXPECT_TRUE(is_restored_open(name)) << name;
    EXPECT_FALSE(is_restored_open("status"));
    EXPECT_FALSE(is_restored_open("library.identit"));
    EXPECT_FALSE(is_restored_open("library.identity "));
}

TEST(MethodTable, ScopedClassesKeepTheirCounts) {
    std::map<ScopedClass, int> counts;
    for (const MethodRow& row : method_table()) {
        if (row.is_scoped()) ++counts[row.scoped];
    }
    const std::map<ScopedClass, int> expected{
        {ScopedClass::Lists, 11},      {ScopedClass::Item, 25},     {ScopedClass::Charts, 9},
        {ScopedClass::Great78, 9},     {ScopedClass::Personal, 39}, {ScopedClass::PlayerState, 2},
        {ScopedClass::PassThrough, 62}};
    EXPECT_EQ(counts, expected);
    int scoped = 0;
    for (const auto& [cls, n] : counts) scoped += n;
    EXPECT_EQ(scoped, 157);
}

TEST(MethodTable, ScopedClassesOfKnownMethods) {
    const std::pair<std::string_view, ScopedClass> cases[] = {
        {"status", ScopedClass::Lists},
        {"browse.items", ScopedClass::Lists},
        {"album", ScopedClass::Item},
        {"album.editions", ScopedClass::Item},
        {"player.compare", ScopedClass::Item},
        {"charts.song", ScopedClass::Charts},
        {"charts.status", ScopedClass::Lists},
        {"great78.disc", ScopedClass::Great78},
        {"me.star", ScopedClass::Personal},
        {"copies.resume", ScopedClass::Personal},
        {"player.state", ScopedClass::PlayerState},
        {"platform", ScopedClass::PassThrough},
        {"outbox.apply", ScopedClass::PassThrough},
        {"people.update", ScopedClass::None},
        {"review.left", ScopedClass::None},
        {"great78.keep", ScopedClass::None},
    };
    for (const auto& [name, cls] : cases) {
        const MethodRow* row = find_method(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->scoped, cls) << name;
    }
}

TEST(MethodTable, OutboxMethodsAreTheSevenPersonalChanges) {
    auto outbox = names_where([](const MethodRow& r) { return r.outbox; });
    EXPECT_EQ(outbox, std::set<std::string_view>(kOutboxMethods.begin(), kOutboxMethods.end()));
    for (std::string_view name : kOutboxMethods) {
        EXPECT_EQ(find_method(name)->scoped, ScopedClass::Personal) << name;
    }
}

TEST(MethodTable, EveryMethodHasOneRouteAndTheRoutesKeepTheirCounts) {
    std::map<Route, int> counts;
    for (const MethodRow& row : method_table()) ++counts[row.route];
    const std::map<Route, int> expected{
        {Route::Access, 60},   {Route::Me, 10},     {Route::Player, 21}, {Route::Playlists, 25},
        {Route::Together, 18}, {Route::Charts, 10}, {Route::Sharing, 7}, {Route::Copies, 3},
        {Route::Single, 51},   {Route::Own, 119}};
    EXPECT_EQ(counts, expected);
}

TEST(MethodTable, FamilyRoutesFollowTheNames) {
    auto starts = [](std::string_view name, std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix;
    };
    for (const MethodRow& row : method_table()) {
        const std::string_view n = row.name;
        if (starts(n, "player.")) {
            EXPECT_EQ(row.route, Route::Player) << n;
        }
        if (starts(n, "charts.")) {
            EXPECT_EQ(row.route, Route::Charts) << n;
        }
        if (starts(n, "playlists.")) {
            EXPECT_EQ(row.route, Route::Playlists) << n;
        }
        if (starts(n, "together.")) {
            EXPECT_EQ(row.route, Route::Together) << n;
        }
        if (starts(n, "sharing.")) {
            EXPECT_EQ(row.route, Route::Sharing) << n;
        }
        if (starts(n, "invite.") || starts(n, "people.") || starts(n, "devices.") ||
            starts(n, "locked.") || starts(n, "join.") || starts(n, "notices.") ||
            starts(n, "listener")) {
            EXPECT_EQ(row.route, Route::Access) << n;
        }
    }
    // Names that look like a family but are answered elsewhere.
    EXPECT_EQ(find_method("me.card.set")->route, Route::Access);
    EXPECT_EQ(find_method("me.recent")->route, Route::Single);
    EXPECT_EQ(find_method("copies.plan")->route, Route::Single);
    EXPECT_EQ(find_method("copies.check")->route, Route::Single);
    EXPECT_EQ(find_method("library.shared")->route, Route::Access);
    EXPECT_EQ(find_method("library.identity")->route, Route::Own);
    EXPECT_EQ(find_method("settings.advanced")->route, Route::Single);
    EXPECT_EQ(find_method("storage.backups")->route, Route::Single);
}

TEST(MethodTable, FindsEveryRowByItsExactName) {
    for (const MethodRow& row : method_table()) {
        const std::string copy(row.name);  // not the table's own bytes
        const MethodRow* found = find_method(copy);
        ASSERT_EQ(found, &row) << row.name;
        EXPECT_EQ(&method_table()[method_index(*found)], found);
    }
}

TEST(MethodTable, NearNamesAreNotFound) {
    for (std::string_view name : {"", "Status", "status ", " status", "statu", "statuss", "player.",
                                  "player", "charts.", "me.", "playlists.nope", "PEOPLE.list",
                                  "people.list.", "together.tune", "great78.keep_folder.se"}) {
        EXPECT_EQ(find_method(name), nullptr) << name;
    }
    const std::string with_nul("status\0", 7);
    EXPECT_EQ(find_method(with_nul), nullptr);
}

TEST(MethodTable, LevelsOfKnownMethods) {
    struct Case {
        std::string_view name;
        int level;
        bool app_only;
    };
    const Case cases[] = {
        {"status", 0, false},      {"listener.manage", 0, true},    {"browse.items", 1, false},
        {"outbox.apply", 1, true}, {"copies.plan", 2, true},        {"player.play", 3, false},
        {"review.left", 4, true},  {"edition.region_set", 4, true}, {"people.update", 5, true},
        {"follow.link", 5, true},  {"materialize.run", 6, true},    {"library.restore", 6, true},
    };
    for (const Case& c : cases) {
        const MethodRow* row = find_method(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->level, c.level) << c.name;
        EXPECT_EQ(row->app_only, c.app_only) << c.name;
    }
}

}  // namespace
}  // namespace vz::api
