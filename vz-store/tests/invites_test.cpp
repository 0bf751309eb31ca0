// Invites and arrivals.

#include "vz-store/invites.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

InviteSpec wanted(std::int64_t made_at, std::int64_t expires_at) {
    InviteSpec s;
    s.made_by_user = 1;
    s.made_at = made_at;
    s.expires_at = expires_at;
    return s;
}

ArrivalSpec arrival(std::int64_t invite, std::string key, std::int64_t at) {
    return ArrivalSpec{std::move(key), "says", "label", "code", "wait", invite, at};
}

TEST(Invites, MakingStoresNamesAndViews) {
    TestLibrary lib;
    auto& db = lib.db();
    auto s = wanted(0, 100);
    s.name = "   ";
    auto blank = expect_ok(make_invite(db, s));
    EXPECT_EQ(blank.name, "");
    EXPECT_FALSE(blank.views);
    EXPECT_EQ(blank.uid.size(), 32u);
    EXPECT_EQ(blank.explicit_songs, SongFilter::Allowed);
    s.name = " Gran ";
    s.views = std::vector<std::int64_t>{3, 7};
    auto named = expect_ok(make_invite(db, s));
    EXPECT_EQ(named.name, "Gran");
    EXPECT_EQ(named.views, (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT views FROM invites WHERE id = ?1", {named.id},
                                      first_text)),
              "[3,7]");
    s.name = std::string(101, 'x');
    auto long_name = make_invite(db, s);
    ASSERT_FALSE(long_name);
    EXPECT_EQ(long_name.error().text(), "an invite’s name is too long");
    auto list = expect_ok(list_invite_rows(db));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, named.id);
}

TEST(Invites, StoredViewsAndWordsAreRead) {
    TestLibrary lib;
    auto& db = lib.db();
    auto inv = expect_ok(make_invite(db, wanted(0, 100)));
    struct Case {
        std::string views;
        std::optional<std::vector<std::int64_t>> want;
    };
    for (const Case& c : {Case{"[]", std::vector<std::int64_t>{}},
                          Case{" \t[3, 7]\n", std::vector<std::int64_t>{3, 7}}}) {
        expect_ok(rows::exec(db, "UPDATE invites SET views = ?2 WHERE id = ?1", {inv.id, c.views}));
        EXPECT_EQ(expect_ok(read_invite_row(db, inv.id))->views, c.want) << c.views;
    }
    for (std::string_view bad : {"[\"3\"]", "[1.5]", "[99999999999999999999]", "[1] x"}) {
        expect_ok(rows::exec(db, "UPDATE invites SET views = ?2 WHERE id = ?1", {inv.id, bad}));
        auto r = list_invite_rows(db);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), StoreErrorKind::Corrupt);
        EXPECT_TRUE(r.error().text().starts_with(fmt::format(
            "corrupt or unexpected value in the database: invite {}’s views: ", inv.id)))
            << r.error().text();
    }
    expect_ok(rows::exec(db, "UPDATE invites SET views = NULL, explicit = 'odd' WHERE id = ?1",
                         {inv.id}));
    EXPECT_EQ(expect_ok(read_invite_row(db, inv.id))->explicit_songs, SongFilter::Hidden);
}

TEST(Invites, LifeOfAnInvite) {
    InviteRow r;
    r.made_at = 100;
    r.expires_at = 100;
    EXPECT_EQ(invite_life_ms(r), 1);
    r.expires_at = 700;
    EXPECT_EQ(invite_life_ms(r), 600);
    r.life_ms = 50;
    EXPECT_EQ(invite_life_ms(r), 50);
}

TEST(Invites, AnInviteExpiringNowIsClosed) {
    TestLibrary lib;
    auto& db = lib.db();
    auto inv = expect_ok(make_invite(db, wanted(0, 1'000)));
    expect_ok(add_invite_arrival(db, arrival(inv.id, "k1", 500)));
    EXPECT_FALSE(expect_ok(use_invite(db, inv.id, 1, 1, 1'000)));
    EXPECT_FALSE(expect_ok(take_invite_allow(db, inv.id, 1, 1, 1'000)));
    EXPECT_FALSE(expect_ok(show_invite_again(db, inv.id, 5'000, 1, std::nullopt, 1'000)));
    EXPECT_EQ(expect_ok(drop_stale_invite_arrivals(db, 1'000)), 1);
    EXPECT_TRUE(expect_ok(show_invite_again(db, inv.id, 5'000, 1, 1, 999)));
    auto shown = expect_ok(read_invite_row(db, inv.id));
    EXPECT_EQ(shown->expires_at, 5'000);
    EXPECT_EQ(shown->shown_by_device, 1);
    EXPECT_TRUE(expect_ok(use_invite(db, inv.id, 1, 1, 1'000)));
    EXPECT_FALSE(expect_ok(use_invite(db, inv.id, 1, 1, 1'001)));
}

TEST(Invites, FamilyAllowsCountUpToTheirLimit) {
    TestLibrary lib;
    auto& db = lib.db();
    auto s = wanted(0, 10'000);
    s.kind = "family";
    s.max_allows = 3;
    auto fam = expect_ok(make_invite(db, s));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(expect_ok(take_invite_allow(db, fam.id, 1, 1, 10)));
    EXPECT_FALSE(expect_ok(take_invite_allow(db, fam.id, 1, 1, 11)));
    auto after = expect_ok(read_invite_row(db, fam.id));
    EXPECT_EQ(after->allows, 3);
    EXPECT_EQ(after->used_at, 10);
    EXPECT_FALSE(after->used_by_user);
    EXPECT_FALSE(after->used_by_device);

    auto r = wanted(0, 10'000);
    r.kind = "recovery";
    r.max_allows = 1;
    auto rec = expect_ok(make_invite(db, r));
    expect_ok(add_invite_arrival(db, arrival(rec.id, "waiter", 5)));
    EXPECT_TRUE(expect_ok(take_invite_allow(db, rec.id, 1, 1, 20)));
    auto used = expect_ok(read_invite_row(db, rec.id));
    EXPECT_EQ(used->used_by_user, 1);
    EXPECT_EQ(used->used_by_device, 1);
    EXPECT_EQ(used->used_at, 20);
    EXPECT_TRUE(expect_ok(list_waiting_invite_arrivals(db)).empty());  // dropped with the use
}

TEST(Invites, RevokingDropsArrivalsEvenWhenUsed) {
    TestLibrary lib;
    auto& db = lib.db();
    auto a = expect_ok(make_invite(db, wanted(0, 10'000)));
    auto b = expect_ok(make_invite(db, wanted(0, 10'000)));
    EXPECT_TRUE(expect_ok(use_invite(db, a.id, 1, 1, 5)));
    auto waiting = expect_ok(add_invite_arrival(db, arrival(b.id, "k", 6)));
    // A used invite is not revoked, but stale arrivals go all the same.
    expect_ok(rows::exec(db, "UPDATE invite_arrivals SET invite_id = ?1", {a.id}));
    EXPECT_FALSE(expect_ok(revoke_invite(db, a.id, 7)));
    EXPECT_EQ(expect_ok(read_invite_arrival_row(db, waiting.id))->state, "dropped");
    EXPECT_TRUE(expect_ok(revoke_invite(db, b.id, 8)));
    EXPECT_FALSE(expect_ok(revoke_invite(db, b.id, 9)));
}

TEST(Arrivals, ThirtyMinutesAndEightWaiting) {
    TestLibrary lib;
    auto& db = lib.db();
    auto inv = expect_ok(make_invite(db, wanted(0, 100'000'000)));
    auto early = expect_ok(add_invite_arrival(db, arrival(inv.id, "early", 0)));
    auto later = expect_ok(add_invite_arrival(db, arrival(inv.id, "later", 1)));
    EXPECT_EQ(early.state, "waiting");
    EXPECT_EQ(expect_ok(drop_stale_invite_arrivals(db, 1'800'000)), 1);
    EXPECT_EQ(expect_ok(read_invite_arrival_row(db, early.id))->state, "dropped");
    EXPECT_EQ(expect_ok(read_invite_arrival_row(db, later.id))->state, "waiting");
    EXPECT_EQ(expect_ok(read_invite_arrival_row(db, early.id))->decided_at, 1'800'000);

    for (int i = 0; i < 7; ++i) {
        expect_ok(add_invite_arrival(db, arrival(inv.id, fmt::format("k{}", i), 2'000 + i)));
    }
    auto ninth = add_invite_arrival(db, arrival(inv.id, "ninth", 3'000));
    ASSERT_FALSE(ninth);
    EXPECT_EQ(ninth.error().text(), "8 people are waiting on this invite already");
    // Arriving again with the same key takes the old place.
    auto again = expect_ok(add_invite_arrival(db, arrival(inv.id, "k3", 3'001)));
    EXPECT_EQ(expect_ok(list_waiting_invite_arrivals(db)).size(), 8u);
    EXPECT_EQ(expect_ok(find_invite_arrival_by_wait(db, "k3", "wait"))->id, again.id);
    EXPECT_TRUE(
        expect_ok(decide_invite_arrival(db, again.id, "allowed", 4'000, 1, 1, std::nullopt)));
    EXPECT_FALSE(
        expect_ok(decide_invite_arrival(db, again.id, "refused", 4'001, 1, 1, std::nullopt)));
    EXPECT_TRUE(add_invite_arrival(db, arrival(inv.id, "ninth", 4'002)));
}

}  // namespace
}  // namespace vz::store
