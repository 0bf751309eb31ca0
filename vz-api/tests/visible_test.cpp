// What a caller sees: whether a set is needed and its key, the cache of
// sets, and the door's file requests.

#include "vz-api/visible.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vz-store/tests/fixture.h"

namespace vz::api {
namespace {

constexpr std::int64_t kEverything = 1;

Caller person(std::vector<std::int64_t> views, std::uint8_t explicit_songs = kExplicitAllowed,
              bool unknown_hidden = false) {
    Caller caller = new_caller(CallerConnection::app(), 0);
    caller.decision.person = 5;
    caller.person_id = 5;
    caller.nobody_known = false;
    caller.level = kLevelListener;
    caller.decision.rights = {0, 1};
    caller.view_ids = std::move(views);
    caller.explicit_songs = explicit_songs;
    caller.explicit_filtered = explicit_songs != kExplicitAllowed;
    caller.unknown_explicit_hidden = unknown_hidden;
    return caller;
}

TEST(VisibleSetKey, WhoSeesEverythingAndWhoGetsASet) {
    EXPECT_FALSE(visible_set_key(person({kEverything}), kEverything).has_value());
    EXPECT_FALSE(visible_set_key(person({4, kEverything}), kEverything).has_value());

    auto views = visible_set_key(person({5, 3, 5}), kEverything);
    ASSERT_TRUE(views.has_value());
    EXPECT_EQ(views->view_ids, (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(views->handling, kHandlingNone);
    EXPECT_EQ(*views, *visible_set_key(person({3, 5}), kEverything));

    auto hidden = visible_set_key(person({kEverything}, kExplicitHidden), kEverything);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(hidden->handling, kHandlingHide);
    EXPECT_FALSE(hidden->unknown_hidden);
    EXPECT_TRUE(great78_open_for(*hidden, kEverything));

    auto strict = visible_set_key(person({kEverything}, kExplicitHidden, true), kEverything);
    ASSERT_TRUE(strict.has_value());
    EXPECT_TRUE(strict->unknown_hidden);
    EXPECT_FALSE(great78_open_for(*strict, kEverything));

    auto clean = visible_set_key(person({kEverything}, kExplicitClean), kEverything);
    ASSERT_TRUE(clean.has_value());
    EXPECT_EQ(clean->handling, kHandlingClean);

    // Nobody known hears no view: an empty set, never everything.
    auto nobody = visible_set_key(new_caller(CallerConnection::app(), 0), kEverything);
    ASSERT_TRUE(nobody.has_value());
    EXPECT_TRUE(nobody->view_ids.empty());
    EXPECT_FALSE(great78_open_for(*nobody, kEverything));
    EXPECT_FALSE(great78_open_for(*views, kEverything));
}

TEST(VisibleSetKey, SetsWithoutFilteringServeEachOtherWhateverTheFlag) {
    const VisibleSetKey plain{{3}, kHandlingNone, false};
    const VisibleSetKey plain_flag{{3}, kHandlingNone, true};
    const VisibleSetKey hide{{3}, kHandlingHide, false};
    const VisibleSetKey hide_flag{{3}, kHandlingHide, true};
    EXPECT_TRUE(plain.served_by(plain_flag));
    EXPECT_FALSE(hide.served_by(hide_flag));
    EXPECT_FALSE(hide.served_by(plain));
    EXPECT_TRUE(hide.served_by(hide));
    EXPECT_FALSE(plain.served_by(VisibleSetKey{{3, 4}, kHandlingNone, false}));
}

std::shared_ptr<VisibleSet> make_set(std::vector<std::int64_t> views,
                                     VisibleSetValidity validity = {}) {
    auto set = std::make_shared<VisibleSet>();
    set->key = VisibleSetKey{std::move(views), kHandlingNone, false};
    set->validity = validity;
    set->views_read = set->key.view_ids.size();
    return set;
}

TEST(VisibleSetCache, ServesOnlyWhileItsValidityAndViewsHold) {
    VisibleSetCache cache;
    const VisibleSetValidity now{7, 3, 99, nullptr};
    auto set = make_set({3, 5}, now);
    cache.store(set);
    const VisibleSetKey key{{3, 5}, kHandlingNone, false};
    EXPECT_EQ(cache.find(key, now, 2), set);
    EXPECT_EQ(cache.find(key, VisibleSetValidity{8, 3, 99, nullptr}, 2), nullptr);
    int statuses = 0;
    EXPECT_EQ(cache.find(key, VisibleSetValidity{7, 3, 99, &statuses}, 2), nullptr);
    EXPECT_EQ(cache.find(key, now, 1), nullptr);  // a view was removed since
    EXPECT_EQ(cache.find(key, now, 2, [](const VisibleSet&) { return false; }), nullptr);
    EXPECT_EQ(cache.find(VisibleSetKey{{3}, kHandlingNone, false}, now, 1), nullptr);
}

TEST(VisibleSetCache, TheSeventeenthSetEmptiesTheCache) {
    VisibleSetCache cache;
    for (std::int64_t view = 1; view <= 16; ++view) cache.store(make_set({view}));
    EXPECT_EQ(cache.size(), 16u);
    cache.store(make_set({1}));  // replacing a key keeps the others
    EXPECT_EQ(cache.size(), 16u);
    cache.store(make_set({17}));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.find(VisibleSetKey{{17}, kHandlingNone, false}, {}, 1), nullptr);
    EXPECT_EQ(cache.find(VisibleSetKey{{1}, kHandlingNone, false}, {}, 1), nullptr);
}

// A library tree of two nodes: a file and a folder.
struct Door {
    store::testing::TempDir scans;
    CallerSight sight{CallerSight::Kind::Everything, nullptr};
    std::vector<std::string> remembered{"c1.jpg"};

    Door() { std::filesystem::create_directory(scans / "rel-1"); }

    FetchLookups lookups() {
        FetchLookups l;
        l.sight = [this] { return sight; };
        l.remembered_cover = [this](std::int64_t person, std::string_view cover) {
            return person == 5 &&
                   std::find(remembered.begin(), remembered.end(), cover) != remembered.end();
        };
        l.scans_dir = [this] { return std::optional(scans.path()); };
        l.tree_node = [](std::string_view path) -> std::optional<TreeNode> {
            if (path == "/Artist/Album/01.flac") return TreeNode{true, 42};
            if (path == "/Artist/Album") return TreeNode{false, 0};
            return std::nullopt;
        };
        return l;
    }
};

TEST(FetchPath, WhatAListenerWhoSeesEverythingMayFetch) {
    Door door;
    const Caller listener = person({kEverything});
    const std::pair<std::string_view, bool> cases[] = {
        {"/_copy/abc", false},
        {"/_player/ws", false},  // no level 3
        {"/_covers/any.jpg", true},
        {"/_scans/rel-1/front-1.jpg", true},
        {"/_scans/rel-2/front-1.jpg", false},  // no such folder
        {"/_scans/../etc/passwd", false},
        {"/_scans//x.jpg", false},
        {"/_great78/audio/x/1", true},
        {"/_great78/clean/x/1", true},
        {"/_great78/labels/x", true},
        {"/_great78/kept/x", false},
        {"/Artist/Album/01.flac", true},
        {"/Artist/Album", false},  // a folder
        {"/Nowhere", false},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(caller_may_fetch_path(listener, path, door.lookups()), allowed) << path;
    }
    Caller family = listener;
    family.sees_family = true;
    family.decision.rights = {0, 1, 3};
    EXPECT_TRUE(caller_may_fetch_path(family, "/_player/ws", door.lookups()));
    EXPECT_TRUE(caller_may_fetch_path(family, "/_great78/kept/x", door.lookups()));
    EXPECT_TRUE(caller_may_fetch_path(family, "/Artist/Album", door.lookups()));
    EXPECT_TRUE(caller_may_fetch_path(family, "/_scans/anything/x.jpg", door.lookups()));
    EXPECT_FALSE(caller_may_fetch_path(family, "/_copy/abc", door.lookups()));
}

TEST(FetchPath, WithAVisibleSet) {
    Door door;
    auto set = make_set({3});
    set->files = {42};
    set->scan_folders = {"rel-9"};
    door.sight = CallerSight{CallerSight::Kind::Set, set};
    Caller caller = person({3});
    caller.sees_family = true;
    const std::pair<std::string_view, bool> cases[] = {
        {"/_covers/c1.jpg", true},       {"/_covers/c2.jpg", false}, {"/_scans/rel-9/a.jpg", true},
        {"/_scans/rel-1/a.jpg", false},  // exists, but not the set's
        {"/_great78/audio/x", false},    // the set does not open the catalogue
        {"/Artist/Album/01.flac", true}, {"/Artist/Album", false},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(caller_may_fetch_path(caller, path, door.lookups()), allowed) << path;
    }
    set->files.clear();
    EXPECT_FALSE(caller_may_fetch_path(caller, "/Artist/Album/01.flac", door.lookups()));
}

TEST(FetchPath, NobodyRefusedRestoredOrUnknownSightFetchNothing) {
    Door door;
    Caller refused_caller = person({kEverything});
    refused_caller.refusal =
        access::Refusal{access::sentence::kDeviceRemoved, access::RefusalReason::Removed};
    Caller restored = person({kEverything});
    restored.restored = true;
    for (const Caller& caller :
         {new_caller(CallerConnection::app(), 0), refused_caller, restored}) {
        EXPECT_FALSE(caller_may_fetch_path(caller, "/_covers/c1.jpg", door.lookups()));
        EXPECT_FALSE(caller_may_fetch_path(caller, "/Artist/Album/01.flac", door.lookups()));
    }
    door.sight = CallerSight{};
    EXPECT_FALSE(caller_may_fetch_path(person({kEverything}), "/_covers/c1.jpg", door.lookups()));
}

TEST(FetchPath, ScanFolderNames) {
    store::testing::TempDir scans;
    std::filesystem::create_directory(scans / "rel-1");
    std::ofstream(scans / "file") << "x";
    EXPECT_TRUE(scan_allowed_for_visible("rel-1", scans.path()));
    for (std::string_view bad : {"", ".", "..", "rel-1/..", "file", "missing"}) {
        EXPECT_FALSE(scan_allowed_for_visible(bad, scans.path())) << bad;
    }
}

}  // namespace
}  // namespace vz::api
