// Position keys, alone and as the playlist entries use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "vz-core/clock.h"
#include "vz-store/playlists.h"
#include "vz-store/positions.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::optional<std::string_view> key(const char* k) {
    if (k == nullptr) return std::nullopt;
    return std::string_view(k);
}

TEST(PositionDigits, ValuesFollowByteOrder) {
    for (std::size_t i = 0; i < kPositionDigits.size(); ++i) {
        EXPECT_EQ(position_digit_value(kPositionDigits[i]), static_cast<int>(i));
        if (i > 0) {
            EXPECT_LT(kPositionDigits[i - 1], kPositionDigits[i]);
        }
    }
    for (char c : std::string_view("-_ ~/:\x80")) EXPECT_EQ(position_digit_value(c), 0) << c;
}

TEST(PositionBetween, Vectors) {
    struct Case {
        const char* lower;
        const char* upper;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, nullptr, "V"}, {"V", nullptr, "l"},  {nullptr, "V", "G"},
        {"A", "U", "K"},         {"A", "B", "AV"},     {"A", "B5", "B"},
        {"A0", "A1", "A0V"},     {"V", "W", "VV"},     {nullptr, "1", "0V"},
        {nullptr, "01", "00V"},  {"z", nullptr, "zV"}, {"zz", nullptr, "zzV"},
        {"V", "", "l"},          {"", "V", "G"},       {"V", "V01", "V00V"},
        {"y", "z", "yV"},        {"G", "l", "W"},      {"0V", "1", "0l"},
    };
    for (const Case& c : cases) {
        const std::string got = position_between(key(c.lower), key(c.upper));
        EXPECT_EQ(got, c.want) << (c.lower ? c.lower : "-") << " / " << (c.upper ? c.upper : "-");
        if (c.lower && *c.lower) {
            EXPECT_LT(std::string_view(c.lower), got);
        }
        if (c.upper && *c.upper) {
            EXPECT_LT(got, std::string_view(c.upper));
        }
    }
}

TEST(PositionsBetween, Vectors) {
    struct Case {
        const char* lower;
        const char* upper;
        std::size_t n;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, {}},
        {nullptr, nullptr, 1, {"V"}},
        {nullptr, nullptr, 3, {"G", "V", "l"}},
        {nullptr, nullptr, 5, {"8", "G", "V", "d", "l"}},
        {"V", "W", 1, {"VV"}},
        {"V", "W", 3, {"VG", "VV", "Vl"}},
        {"A", nullptr, 2, {"N", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(positions_between(key(c.lower), key(c.upper), c.n), c.want) << c.n;
    }
}

TEST(PositionsBetween, ManyKeysRiseStrictlyInsideTheGap) {
    for (std::size_t n : {2u, 7u, 61u, 62u, 63u, 500u}) {
        const auto keys = positions_between(std::string_view("A"), std::string_view("B"), n);
        ASSERT_EQ(keys.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_LT(std::string_view("A"), keys[i]);
            EXPECT_LT(keys[i], std::string_view("B"));
            EXPECT_NE(keys[i].back(), '0');
            if (i > 0) {
                EXPECT_LT(keys[i - 1], keys[i]) << n << " at " << i;
            }
        }
    }
}

TEST(PositionBetween, RepeatedInsertionAtTheFrontStaysOrdered) {
    std::string upper = "V";
    for (int i = 0; i < 200; ++i) {
        const std::string k = position_between(std::nullopt, std::string_view(upper));
        ASSERT_LT(k, upper) << i;
        ASSERT_NE(k.back(), '0');
        upper = k;
    }
    EXPECT_EQ(upper.front(), '0');
}

// ---- As the entries use them ----

NewPlaylistEntry song(std::string title) {
    NewPlaylistEntry e;
    e.title = std::move(title);
    e.artist = "Artist";
    return e;
}

class PlaylistPositions : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_ = testing::insert_user(db(), "ann");
        playlist_ = expect_ok(create_playlist(db(), owner_, "Mix")).id;
    }
    Db& db() { return lib_.db(); }
    std::vector<std::string> live_titles() {
        std::vector<std::string> out;
        for (const auto& e : expect_ok(list_playlist_entries(db(), playlist_))) {
            out.push_back(e.title);
        }
        return out;
    }
    std::vector<std::string> live_positions() {
        std::vector<std::string> out;
        for (const auto& e : expect_ok(list_playlist_entries(db(), playlist_))) {
            out.push_back(e.position);
        }
        return out;
    }
    std::string add(std::string title, std::optional<std::string> before = std::nullopt) {
        auto uids = expect_ok(add_playlist_entries(
            db(), playlist_, before ? std::optional<std::string_view>(*before) : std::nullopt,
            {song(std::move(title))}));
        return uids.at(0);
    }
    core::TestClock clock_;
    TestLibrary lib_;
    std::int64_t owner_ = 0;
    std::int64_t playlist_ = 0;
};

TEST_F(PlaylistPositions, FirstKeysOfAList) {
    const std::string v = add("v");
    EXPECT_EQ(live_positions(), (std::vector<std::string>{"V"}));
    add("l");
    add("g", v);
    EXPECT_EQ(live_positions(), (std::vector<std::string>{"G", "V", "l"}));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"g", "v", "l"}));
}

TEST_F(PlaylistPositions, ThreeAddedAtOnceTakeTheHalvingKeysInTheOrderGiven) {
    auto uids = expect_ok(
        add_playlist_entries(db(), playlist_, std::nullopt, {song("a"), song("b"), song("c")}));
    EXPECT_EQ(uids.size(), 3u);
    EXPECT_EQ(live_positions(), (std::vector<std::string>{"G", "V", "l"}));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "c"}));
    auto more = expect_ok(add_playlist_entries(db(), playlist_, uids[2], {song("x"), song("y")}));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "x", "y", "c"}));
}

TEST_F(PlaylistPositions, RenumberingFiveGivesTheEvenKeys) {
    for (const char* t : {"a", "b", "c", "d", "e"}) add(t);
    expect_ok(renumber_playlist_entries(db(), playlist_));
    EXPECT_EQ(live_positions(), (std::vector<std::string>{"8", "G", "V", "d", "l"}));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(PlaylistPositions, TheHundredTwentiethAppendRenumbersTheList) {
    add("first");
    std::size_t longest_before = 0;
    for (int i = 1; i <= 120; ++i) {
        add(fmt::format("{}", i));
        if (i < 120) {
            for (const auto& p : live_positions())
                longest_before = std::max(longest_before, p.size());
        }
    }
    EXPECT_EQ(longest_before, 24u);
    const auto keys = live_positions();
    ASSERT_EQ(keys.size(), 121u);
    for (const auto& k : keys) EXPECT_LE(k.size(), 2u) << k;
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const auto titles = live_titles();
    EXPECT_EQ(titles.front(), "first");
    EXPECT_EQ(titles.back(), "120");
}

TEST_F(PlaylistPositions, AddingAtTheFrontAgainAndAgainRenumbersAndKeepsOrder) {
    std::string front = add("0");
    for (int i = 1; i <= 150; ++i) front = add(fmt::format("{}", i), front);
    const auto titles = live_titles();
    ASSERT_EQ(titles.size(), 151u);
    for (int i = 0; i <= 150; ++i)
        EXPECT_EQ(titles[static_cast<std::size_t>(i)], fmt::format("{}", 150 - i));
    for (const auto& k : live_positions()) EXPECT_LE(k.size(), kLongestPosition);
}

TEST_F(PlaylistPositions, InsertingBetweenEqualKeysLandsBetweenThem) {
    const std::string a = add("a");
    const std::string b = add("b");
    const std::string c = add("c");
    // Two neighbours with one key: b and c both at "l", listed by id.
    testing::exec(db(), "UPDATE playlist_entries SET position = 'l' WHERE uid IN (?1, ?2)", {b, c});
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "c"}));
    add("between", c);
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "between", "c"}));
    // And a move into such a gap.
    testing::exec(db(), "UPDATE playlist_entries SET position = 'l' WHERE uid IN (?1, ?2)", {b, c});
    expect_ok(move_playlist_entry(db(), playlist_, a, c));
    const auto titles = live_titles();
    ASSERT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles[2], "a");
    EXPECT_EQ(titles[3], "c");
}

TEST_F(PlaylistPositions, PutBackBesideAnEntryAddedInItsPlaceThenInsertBetween) {
    add("a");
    const std::string b = add("b");
    expect_ok(set_entries_removed(db(), playlist_, {b}, true));
    const std::string c = add("c");  // takes b's key
    expect_ok(set_entries_removed(db(), playlist_, {b}, false));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "c"}));
    add("x", c);
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "x", "c"}));
}

TEST_F(PlaylistPositions, MovesToTheEndAndToTheFront) {
    const std::string a = add("a");
    const std::string b = add("b");
    expect_ok(move_playlist_entry(db(), playlist_, a, std::nullopt));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"b", "a"}));
    const auto keys = live_positions();
    EXPECT_LT(keys[0], keys[1]);
    expect_ok(move_playlist_entry(db(), playlist_, a, b));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PlaylistPositions, RenumberingKeepsATakenOutEntrysPlace) {
    add("a");
    const std::string b = add("b");
    add("c");
    expect_ok(set_entries_removed(db(), playlist_, {b}, true));
    expect_ok(renumber_playlist_entries(db(), playlist_));
    expect_ok(set_entries_removed(db(), playlist_, {b}, false));
    EXPECT_EQ(live_titles(), (std::vector<std::string>{"a", "b", "c"}));
}

// Random edits against a model of the whole list (taken-out entries keep
// their place). New and moved entries must land inside the gap they were
// given, nothing else may move, and no stored key may grow past the limit.
TEST(PositionProperty, RandomEditsKeepTheIntendedOrder) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        core::TestClock clock;
        TestLibrary lib;
        Db& db = lib.db();
        const std::int64_t owner = testing::insert_user(db, "ann");
        const std::int64_t list = expect_ok(create_playlist(db, owner, "Mix")).id;
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        std::vector<std::string> model;       // every entry, list order
        std::map<std::string, bool> removed;  // uid -> taken out
        auto read_all = [&] {
            auto rows = query_list(
                db,
                "SELECT uid, position FROM playlist_entries WHERE playlist_id = ?1 ORDER BY "
                "position, id",
                {list}, [](const Row& r) -> SqlResult<std::pair<std::string, std::string>> {
                    auto u = sql_column_text(r, 0);
                    auto p = sql_column_text(r, 1);
                    if (!u) return std::unexpected(u.error());
                    if (!p) return std::unexpected(p.error());
                    return std::pair{*u, *p};
                });
            EXPECT_TRUE(rows);
            return *rows;
        };
        auto live = [&] {
            std::vector<std::string> out;
            for (const auto& u : model) {
                if (!removed[u]) out.push_back(u);
            }
            return out;
        };
        auto index_in = [](const std::vector<std::string>& v, const std::string& u) {
            return static_cast<std::ptrdiff_t>(std::find(v.begin(), v.end(), u) - v.begin());
        };
        int counter = 0;
        for (int step = 0; step < 400; ++step) {
            const auto before_live = live();
            const int op = static_cast<int>(pick(10));
            std::vector<std::string> placed;  // entries that may take a new place
            std::optional<std::string> lower_uid, upper_uid;
            if (op < 4 || before_live.empty()) {
                const std::size_t n = 1 + pick(3);
                std::optional<std::string> before;
                if (!before_live.empty() && pick(3) != 0)
                    before = before_live[pick(before_live.size())];
                std::vector<NewPlaylistEntry> add;
                for (std::size_t i = 0; i < n; ++i)
                    add.push_back(song(fmt::format("s{}", counter++)));
                auto uids = expect_ok(add_playlist_entries(
                    db, list, before ? std::optional<std::string_view>(*before) : std::nullopt,
                    add));
                placed = uids;
                for (const auto& u : uids) removed[u] = false;
                if (before) {
                    const auto k = static_cast<std::size_t>(index_in(before_live, *before));
                    if (k > 0) lower_uid = before_live[k - 1];
                    upper_uid = before;
                } else if (!before_live.empty()) {
                    lower_uid = before_live.back();
                }
            } else if (op < 7) {
                const std::string moved = before_live[pick(before_live.size())];
                std::vector<std::string> others;
                for (const auto& u : before_live) {
                    if (u != moved) others.push_back(u);
                }
                std::optional<std::string> before;
                if (!others.empty() && pick(3) != 0) before = others[pick(others.size())];
                expect_ok(move_playlist_entry(
                    db, list, moved,
                    before ? std::optional<std::string_view>(*before) : std::nullopt));
                placed = {moved};
                std::erase(model, moved);
                if (before) {
                    const auto k = static_cast<std::size_t>(index_in(others, *before));
                    if (k > 0) lower_uid = others[k - 1];
                    upper_uid = before;
                } else if (!others.empty()) {
                    lower_uid = others.back();
                }
            } else if (op < 9) {
                const std::string out = before_live[pick(before_live.size())];
                EXPECT_EQ(expect_ok(set_entries_removed(db, list, {out}, true)), 1);
                removed[out] = true;
            } else {
                std::vector<std::string> gone;
                for (const auto& u : model) {
                    if (removed[u]) gone.push_back(u);
                }
                if (gone.empty()) continue;
                const std::string back = gone[pick(gone.size())];
                EXPECT_EQ(expect_ok(set_entries_removed(db, list, {back}, false)), 1);
                removed[back] = false;
            }
            const auto stored = read_all();
            std::vector<std::string> order;
            for (const auto& [u, p] : stored) {
                order.push_back(u);
                ASSERT_LE(p.size(), kLongestPosition) << p;
                ASSERT_FALSE(p.empty());
                ASSERT_NE(p.back(), '0') << p;
                for (char c : p) ASSERT_NE(kPositionDigits.find(c), std::string_view::npos) << p;
            }
            // Everything else kept its relative order.
            std::vector<std::string> rest;
            for (const auto& u : order) {
                if (std::find(placed.begin(), placed.end(), u) == placed.end()) rest.push_back(u);
            }
            ASSERT_EQ(rest, model) << "step " << step;
            // The placed entries lie inside their gap, in the order given.
            std::ptrdiff_t last = -1;
            for (const auto& u : placed) {
                const auto at = index_in(order, u);
                ASSERT_GT(at, last);
                last = at;
                if (lower_uid) {
                    ASSERT_GT(at, index_in(order, *lower_uid)) << "step " << step;
                }
                if (upper_uid) {
                    ASSERT_LT(at, index_in(order, *upper_uid)) << "step " << step;
                }
            }
            model = order;
            std::vector<std::string> listed;
            for (const auto& e : expect_ok(list_playlist_entries(db, list)))
                listed.push_back(e.uid);
            ASSERT_EQ(listed, live());
        }
    }
}

}  // namespace
}  // namespace vz::store
