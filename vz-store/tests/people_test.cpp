// People, views, grants, app passwords and the Guest over a fresh library
// (owner 1, window device 1, the Everything view 1).

#include "vz-store/people.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vz-core/clock.h"
#include "vz-store/listeners.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::int64_t scalar(Db& db, const std::string& sql) {
    return expect_ok(rows::one_row(db, sql, {}, first_i64));
}

PersonSpec member(std::string name) {
    PersonSpec s;
    s.name = std::move(name);
    s.created_at = 1'000;
    return s;
}

UserRow read_literal_user(Db& db, std::string_view kind, std::string_view expl,
                          std::string_view unknown, std::string_view level,
                          std::string_view guest) {
    const std::string sql = fmt::format(
        "SELECT 5, 'u', 'n', '{}', 0, 0, 0, 0, 7, '{}', '{}', NULL, 0, NULL, '{}', 1, 1, 0, NULL, "
        "0, NULL, {}",
        kind, expl, unknown, level, guest);
    return expect_ok(rows::one_row(db, sql, {}, user_from_row));
}

TEST(PeopleRows, UnknownWordsReadAsTheLowestSetting) {
    TestLibrary lib;
    auto u = read_literal_user(lib.db(), "Owner", "", "Hidden", "admin", "NULL");
    EXPECT_EQ(u.kind, UserKind::Member);
    EXPECT_EQ(u.explicit_songs, SongFilter::Allowed);
    EXPECT_FALSE(u.unknown_explicit);
    EXPECT_EQ(u.level, PersonLevel::Listener);
    EXPECT_FALSE(u.guest.has_value());

    struct Case {
        std::string_view guest;
        std::optional<bool> want;
    };
    for (const Case& c :
         {Case{"NULL", std::nullopt}, Case{"0", false}, Case{"1", true}, Case{"7", true}}) {
        auto g = read_literal_user(lib.db(), "owner", "clean", "hidden", "owner", c.guest);
        EXPECT_EQ(g.guest, c.want) << c.guest;
        EXPECT_EQ(g.kind, UserKind::Owner);
        EXPECT_EQ(g.explicit_songs, SongFilter::Clean);
        EXPECT_TRUE(g.unknown_explicit);
        EXPECT_EQ(g.level, PersonLevel::Owner);
    }
}

TEST(PeopleRows, DeviceKindOutsideTheFourFailsTheRead) {
    TestLibrary lib;
    auto& db = lib.db();
    auto fields = expect_ok(rows::one_row(
        db, "SELECT 3, 'd', NULL, 'Window', NULL, 'x', NULL, NULL, 0, 0, NULL, 5, NULL, NULL, 0",
        {}, read_device_row_fields));
    EXPECT_FALSE(fields.user_id);
    EXPECT_FALSE(fields.key);
    EXPECT_FALSE(fields.songs);
    auto d = device_from_fields(fields);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), StoreErrorKind::Refused);
    EXPECT_EQ(d.error().text(), "device kind Window");

    auto null_label = rows::one_row(
        db, "SELECT 3, 'd', NULL, 'window', NULL, NULL, NULL, NULL, 0, 0, NULL, 5, NULL, NULL, 0",
        {}, read_device_row_fields);
    ASSERT_FALSE(null_label);
    EXPECT_EQ(null_label.error().sql()->kind(), SqlErrorKind::ColumnType);
}

TEST(People, PresentUsersListTheOwnerFirstThenByCreationAndId) {
    TestLibrary lib;
    auto& db = lib.db();
    auto early = member("Early");
    early.created_at = -5;  // before the owner
    auto a = expect_ok(add_person(db, early));
    auto b = expect_ok(add_person(db, member("Bea")));
    auto c = expect_ok(add_person(db, member("Cid")));
    auto list = expect_ok(list_present_users(db));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, a.id);
    EXPECT_EQ(list[2].id, b.id);
    EXPECT_EQ(list[3].id, c.id);
}

TEST(People, UpdatePersonFollowsTheOwnerRules) {
    TestLibrary lib;
    auto& db = lib.db();
    PersonChanges hide;
    hide.explicit_songs = SongFilter::Hidden;
    auto r = update_person(db, 1, hide);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kOwnerHearsEverything);

    PersonChanges demote;
    demote.level = PersonLevel::Listener;
    r = update_person(db, 1, demote);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the owner’s level does not change, and there is one owner");

    PersonChanges no_admin;
    no_admin.can_admin = false;
    no_admin.can_download = false;
    auto owner = expect_ok(update_person(db, 1, no_admin));
    EXPECT_TRUE(owner.can_admin);
    EXPECT_TRUE(owner.can_download);

    auto m = expect_ok(add_person(db, member("Mo")));
    PersonChanges promote_to_owner;
    promote_to_owner.level = PersonLevel::Owner;
    EXPECT_FALSE(update_person(db, m.id, promote_to_owner));
}

TEST(People, UpdatePersonLevelsSwitchesAndExplicitTable) {
    struct Case {
        const char* what;
        std::optional<PersonLevel> level;
        std::optional<SongFilter> expl;
        std::optional<bool> share, decide, download;
        PersonLevel want_level;
        bool want_admin, want_share, want_decide, want_download;
    };
    const Case cases[] = {
        {"administrator",
         PersonLevel::Administrator,
         {},
         {},
         {},
         {},
         PersonLevel::Administrator,
         true,
         false,
         false,
         false},
        {"listener",
         PersonLevel::Listener,
         {},
         {},
         {},
         {},
         PersonLevel::Listener,
         false,
         false,
         false,
         false},
        {"administrator, clean",
         PersonLevel::Administrator,
         SongFilter::Clean,
         {},
         {},
         {},
         PersonLevel::Administrator,
         false,
         false,
         false,
         false},
        {"clean with share and decide",
         {},
         SongFilter::Clean,
         true,
         true,
         true,
         PersonLevel::Listener,
         false,
         false,
         false,
         true},
        {"allowed with share and decide",
         {},
         SongFilter::Allowed,
         true,
         true,
         {},
         PersonLevel::Listener,
         false,
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        TestLibrary lib;
        auto& db = lib.db();
        auto m = expect_ok(add_person(db, member("Mo")));
        PersonChanges ch;
        ch.level = c.level;
        ch.explicit_songs = c.expl;
        ch.can_share = c.share;
        ch.can_decide = c.decide;
        ch.can_download = c.download;
        auto after = expect_ok(update_person(db, m.id, ch));
        EXPECT_EQ(after.level, c.want_level) << c.what;
        EXPECT_EQ(after.can_admin, c.want_admin) << c.what;
        EXPECT_EQ(after.can_share, c.want_share) << c.what;
        EXPECT_EQ(after.can_decide, c.want_decide) << c.what;
        EXPECT_EQ(after.can_download, c.want_download) << c.what;
    }
}

TEST(People, UpdatePersonNamesAndEndDates) {
    TestLibrary lib;
    auto& db = lib.db();
    auto m = expect_ok(add_person(db, member("Mo")));
    PersonChanges ch;
    ch.name = "  \t ";
    auto r = update_person(db, m.id, ch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "a person needs a name");
    // A name of any length used to be stored here; it is held to 100 characters.
    ch.name = std::string(101, 'x');
    r = update_person(db, m.id, ch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "a person’s name is too long");
    EXPECT_EQ(expect_ok(read_user_row(db, m.id))->name, "Mo");

    ch.name = "  Mona  ";
    ch.ends_at_change = PersonChanges::EndsAt::Set;
    ch.ends_at = 99;
    auto after = expect_ok(update_person(db, m.id, ch));
    EXPECT_EQ(after.name, "Mona");
    EXPECT_EQ(after.ends_at, 99);
    PersonChanges keep;
    EXPECT_EQ(expect_ok(update_person(db, m.id, keep)).ends_at, 99);
    PersonChanges clear;
    clear.ends_at_change = PersonChanges::EndsAt::Clear;
    EXPECT_FALSE(expect_ok(update_person(db, m.id, clear)).ends_at);

    expect_ok(remove_person(db, m.id, 5));
    r = update_person(db, m.id, keep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), fmt::format("no user {}", m.id));
}

TEST(People, LoginsFromNames) {
    struct Case {
        std::string_view name;
        std::string_view login;
    };
    for (const Case& c : {Case{"Zoë Ångström", "zoeangstrom"}, Case{"Zoë’s Room", "zoesroom"},
                          Case{"Æsa", "sa"}, Case{"王小明", "listener"}, Case{"Ñu 42", "nu42"}}) {
        EXPECT_EQ(login_base(c.name), c.login) << c.name;
    }
    TestLibrary lib;
    auto& db = lib.db();
    auto a = expect_ok(add_person(db, member("Ann")));
    auto b = expect_ok(add_person(db, member("ann")));
    auto c = expect_ok(add_person(db, member("ANN")));
    EXPECT_EQ(expect_ok(ensure_login(db, a.id)), "ann");
    expect_ok(remove_person(db, a.id, 5));  // a removed person keeps the login taken
    EXPECT_EQ(expect_ok(ensure_login(db, b.id)), "ann2");
    EXPECT_EQ(expect_ok(ensure_login(db, c.id)), "ann3");
    PersonChanges rename;
    rename.name = "Zed";
    expect_ok(update_person(db, b.id, rename));
    EXPECT_EQ(expect_ok(ensure_login(db, b.id)), "ann2");
    EXPECT_EQ(expect_ok(find_user_by_login(db, "ann2"))->id, b.id);
    EXPECT_FALSE(expect_ok(find_user_by_login(db, "ann")));  // removed
}

TEST(People, OwnerIsNamedOnce) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(name_owner_if_unnamed(db, "Ada"));
    expect_ok(name_owner_if_unnamed(db, "Bob"));
    EXPECT_EQ(expect_ok(load_owner(db)).name, "Ada");
}

TEST(Grants, SetGrantTable) {
    TestLibrary lib;
    auto& db = lib.db();
    auto m = expect_ok(add_person(db, member("Mo")));
    auto v = expect_ok(create_view(db, "Kids", {}, std::nullopt));
    auto g = expect_ok(set_grant(db, m.id, v.id, false, true));
    EXPECT_TRUE(g.listen);
    EXPECT_TRUE(g.download);
    g = expect_ok(set_grant(db, m.id, v.id, false, false));
    EXPECT_FALSE(g.listen);
    EXPECT_FALSE(g.download);
    EXPECT_EQ(scalar(db, fmt::format("SELECT count(*) FROM grants WHERE view_id = {}", v.id)), 0);
    g = expect_ok(set_grant(db, 1, 1, false, false));  // the owner's Everything grant stays
    EXPECT_TRUE(g.listen);
    EXPECT_TRUE(g.download);
    auto missing = set_grant(db, m.id, 999, true, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no view 999");
}

TEST(Views, EverythingKeepsItsSourcesAndTakesNoItems) {
    TestLibrary lib;
    auto& db = lib.db();
    auto renamed = expect_ok(update_view(db, 1, std::string(" All "), std::nullopt, std::nullopt));
    EXPECT_EQ(renamed.name, "All");
    auto r = update_view(db, 1, std::nullopt, std::vector<std::int64_t>{3}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Everything is the whole library");
    auto item = set_view_item(db, 1, "album", "k", "t", std::nullopt, true);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().text(), "Everything has every album already");
    auto del = delete_view(db, 1);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().text(), "Everything cannot be removed");
}

TEST(Views, CreateUpdateItemsAndOrder) {
    TestLibrary lib;
    auto& db = lib.db();
    auto bad = create_view(db, "B", {}, std::string("{"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("the view's filter: ")) << bad.error().text();
    EXPECT_FALSE(create_view(db, "  ", {}, std::nullopt));

    auto b = expect_ok(create_view(db, "B", {3, 7}, std::nullopt));
    EXPECT_EQ(b.uid.size(), 32u);
    EXPECT_EQ(b.sources, (std::vector<std::int64_t>{3, 7}));
    EXPECT_FALSE(b.filter);
    auto a = expect_ok(create_view(db, "A", {}, std::string(R"({"q":"x"})")));
    auto list = expect_ok(list_views(db));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].everything);
    EXPECT_EQ(list[1].id, a.id);
    EXPECT_EQ(list[2].id, b.id);

    auto cleared = expect_ok(update_view(db, a.id, std::nullopt, std::nullopt, FilterChange{}));
    EXPECT_FALSE(cleared.filter);

    core::TestClock clock(5'000);
    expect_ok(set_view_item(db, b.id, "album", "k1", "One", std::nullopt, true));
    clock.advance_ms(10);
    expect_ok(set_view_item(db, b.id, "song", "k0", "Zero", std::string("Art"), true));
    clock.advance_ms(10);
    expect_ok(set_view_item(db, b.id, "album", "k1", "One again", std::nullopt, true));
    auto view = expect_ok(read_view(db, b.id));
    ASSERT_EQ(view->items.size(), 2u);
    EXPECT_EQ(view->items[0].key, "k1");  // keeps its first place
    EXPECT_EQ(view->items[0].title, "One again");
    EXPECT_EQ(view->items[1].artist, "Art");
    expect_ok(set_view_item(db, b.id, "song", "absent", "x", std::nullopt, false));
    auto wrong = set_view_item(db, b.id, "art\"ist", "k", "t", std::nullopt, true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "a view picks albums or songs, not \"art\\\"ist\"");

    expect_ok(rows::exec(db, "UPDATE views SET sources = 'x' WHERE id = ?1", {b.id}));
    auto broken = read_view(db, b.id);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with(fmt::format("view {}'s sources: ", b.id)));
}

TEST(Devices, LastSeenIsWrittenAtMostOnceAMinute) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t t0 = 36'000'000;
    struct Step {
        std::int64_t at;
        std::int64_t stored;
    };
    for (const Step& s : {Step{t0, t0}, Step{t0 + 59'999, t0}, Step{t0 + 60'001, t0 + 60'001},
                          Step{t0, t0 + 60'001}}) {
        expect_ok(touch_device_last_seen(db, 1, s.at));
        EXPECT_EQ(expect_ok(read_device_row(db, 1))->last_seen_at, s.stored) << s.at;
    }
}

TEST(Devices, PageDeviceIsMadeOnceWithItsFirstLabel) {
    TestLibrary lib;
    auto& db = lib.db();
    auto first = expect_ok(ensure_page_device(db, "Browser"));
    auto second = expect_ok(ensure_page_device(db, "Other"));
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(second.label, "Browser");
    EXPECT_EQ(second.kind, DeviceKind::Page);
    EXPECT_EQ(second.user_id, 1);
    EXPECT_EQ(second.uid.size(), 16u);
    auto list = expect_ok(list_device_rows(db));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, DeviceKind::Window);
}

TEST(AppPasswords, LabelsAreTrimmedAndBounded) {
    TestLibrary lib;
    auto& db = lib.db();
    auto pw = expect_ok(add_app_password(db, 1, "  Phone  ", 10));
    EXPECT_EQ(pw.label, "Phone");
    auto too_long = add_app_password(db, 1, std::string(101, 'a'), 10);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().text(), "an app password’s name is too long");
    expect_ok(touch_app_password(db, pw.id, 100'000));
    expect_ok(touch_app_password(db, pw.id, 130'000));
    EXPECT_EQ(expect_ok(read_app_password(db, pw.id))->last_used_at, 100'000);
    EXPECT_EQ(expect_ok(list_live_app_passwords(db, 1)).size(), 1u);
}

TEST(PeopleAndGuest, AddPersonGrantsTheChosenViews) {
    TestLibrary lib;
    auto& db = lib.db();
    auto hidden = member("Hid");
    hidden.explicit_songs = SongFilter::Hidden;
    hidden.can_decide = true;
    hidden.can_download = true;
    auto h = expect_ok(add_person(db, hidden));
    EXPECT_FALSE(h.can_decide);
    EXPECT_TRUE(h.can_download);
    auto grants = expect_ok(list_user_grants(db, h.id));
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0], (GrantRow{h.id, 1, true, true}));

    auto allowed = member("All");
    allowed.can_decide = true;
    EXPECT_TRUE(expect_ok(add_person(db, allowed)).can_decide);

    auto v3 = expect_ok(create_view(db, "v3", {}, std::nullopt));
    auto v7 = expect_ok(create_view(db, "v7", {}, std::nullopt));
    auto picked = member("Pick");
    picked.views = std::vector<std::int64_t>{v3.id, v7.id};
    auto p = expect_ok(add_person(db, picked));
    grants = expect_ok(list_user_grants(db, p.id));
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].view_id, v3.id);
    EXPECT_EQ(grants[1].view_id, v7.id);

    const auto people_before = scalar(db, "SELECT count(*) FROM users");
    auto bad = member("Bad");
    bad.views = std::vector<std::int64_t>{v3.id, 999};
    auto r = add_person(db, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no view 999");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM users"), people_before);

    auto long_name = add_person(db, member(std::string(101, 'n')));
    ASSERT_FALSE(long_name);
    EXPECT_EQ(long_name.error().text(), "a person’s name is too long");
}

TEST(PeopleAndGuest, RemovePersonTakesOutDevicesPasswordsAndPicks) {
    TestLibrary lib;
    auto& db = lib.db();
    auto m = expect_ok(add_person(db, member("Mo")));
    for (int i = 0; i < 2; ++i) {
        expect_ok(rows::exec(db,
                             "INSERT INTO devices (uid, user_id, kind, key, label, created_at) "
                             "VALUES (?1, ?2, 'personal', NULL, 'd', 1)",
                             {fmt::format("dev{}", i), m.id}));
    }
    expect_ok(add_app_password(db, m.id, "pw", 1));
    expect_ok(add_to_pick_list(db, 1, m.id, std::nullopt, 1));
    expect_ok(choose_listener(db, 1, m.id, 1, std::nullopt));
    auto gone = expect_ok(remove_person(db, m.id, 500));
    EXPECT_EQ(gone, (std::vector<std::int64_t>{2, 3}));
    auto after = expect_ok(read_user_row(db, m.id));
    EXPECT_EQ(after->removed_at, 500);
    EXPECT_EQ(after->removal_no, 1);
    EXPECT_EQ(
        scalar(db, "SELECT count(*) FROM devices WHERE removed_at = 500 AND removed_lost = 0"), 2);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM app_passwords WHERE revoked_at = 500"), 1);
    EXPECT_EQ(
        scalar(db, "SELECT count(*) FROM listeners") + scalar(db, "SELECT count(*) FROM pick_list"),
        0);
    EXPECT_TRUE(expect_ok(list_user_grants(db, m.id)).empty());
    EXPECT_TRUE(expect_ok(remove_person(db, m.id, 600)).empty());
    EXPECT_EQ(expect_ok(read_user_row(db, m.id))->removal_no, 1);

    auto owner = remove_person(db, 1, 5);
    ASSERT_FALSE(owner);
    EXPECT_EQ(owner.error().text(), "the owner cannot be removed");
}

TEST(PeopleAndGuest, GuestLifecycle) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_FALSE(expect_ok(find_guest_user(db)));
    auto g = expect_ok(add_guest(db, std::nullopt, 50));
    EXPECT_EQ(g.name, "Guest");
    EXPECT_EQ(g.guest, true);
    EXPECT_TRUE(g.unknown_explicit);
    EXPECT_EQ(expect_ok(list_user_grants(db, g.id)),
              (std::vector<GrantRow>{{g.id, 1, true, false}}));

    auto v = expect_ok(create_view(db, "Guests", {}, std::nullopt));
    expect_ok(set_guest_views(db, g.id, std::vector<std::int64_t>{v.id}));
    EXPECT_EQ(expect_ok(list_user_grants(db, g.id)),
              (std::vector<GrantRow>{{g.id, v.id, true, false}}));

    expect_ok(choose_listener(db, 1, g.id, 10, std::nullopt));
    EXPECT_TRUE(expect_ok(set_guest_on(db, g.id, true)).empty());
    EXPECT_EQ(expect_ok(set_guest_on(db, g.id, false)), (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(expect_ok(read_listener(db, 1)));
    EXPECT_EQ(expect_ok(find_guest_user(db))->guest, false);

    auto again = add_guest(db, std::nullopt, 60);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "this library has its Guest already");
    auto not_guest = set_guest_on(db, 1, true);
    ASSERT_FALSE(not_guest);
    EXPECT_EQ(not_guest.error().text(), "that is not the Guest");
}

TEST(PeopleAndGuest, ClearingTheGuestsListeningTakesSharesOfItsPlaylists) {
    TestLibrary lib;
    auto& db = lib.db();
    auto g = expect_ok(add_guest(db, std::nullopt, 50));
    auto m = expect_ok(add_person(db, member("Mo")));
    expect_ok(rows::exec(db,
                         "INSERT INTO playlists (uid, user_id, name, created_at, updated_at) "
                         "VALUES ('pg', ?1, 'g', 1, 1), ('pm', ?2, 'm', 1, 1)",
                         {g.id, m.id}));
    expect_ok(rows::exec(db,
                         "INSERT INTO playlist_shares (playlist_id, user_id) SELECT id, ?2 FROM "
                         "playlists WHERE uid = 'pg' UNION ALL SELECT id, ?1 FROM playlists "
                         "WHERE uid = 'pm'",
                         {g.id, m.id}));
    expect_ok(rows::exec(db,
                         "INSERT INTO plays (user_id, started_at, heard_ms, finished, skipped) "
                         "VALUES (?1, 1, 1, 0, 0), (?2, 1, 1, 0, 0)",
                         {g.id, m.id}));
    expect_ok(rows::exec(db,
                         "INSERT INTO stars (user_id, kind, key, starred_at) VALUES (?1, 'song', "
                         "'k', 1)",
                         {g.id}));
    expect_ok(choose_listener(db, 1, g.id, 10, std::nullopt));
    // plays 1 + stars 1 + shares 2 + playlists 1
    EXPECT_EQ(expect_ok(clear_guest_listening(db, g.id)), 5);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlist_shares"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM plays"), 1);
    EXPECT_TRUE(expect_ok(read_listener(db, 1)));
    EXPECT_EQ(expect_ok(list_user_grants(db, g.id)).size(), 1u);
}

TEST(PeopleChecks, NamesAndTables) {
    EXPECT_EQ(*check_name("a device", "  Kitchen TV  "), "Kitchen TV");
    auto blank = check_name("a device", " \u00a0 ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().text(), "a device needs a name");
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "é";
    EXPECT_TRUE(check_name("a person", hundred));
    auto over = check_name("a person", hundred + "é");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "a person’s name is too long");
    for (auto t : kPersonTables) {
        const bool listening = t == "plays" || t == "stars" || t == "ratings" || t == "playlists" ||
                               t == "play_queues" || t == "listening_marks" ||
                               t == "playlist_shares" || t == "resume_positions";
        EXPECT_EQ(is_guest_listening_table(t), listening) << t;
    }
    EXPECT_FALSE(is_guest_listening_table("Plays"));
    EXPECT_FALSE(is_guest_listening_table("users"));
}

}  // namespace
}  // namespace vz::store
