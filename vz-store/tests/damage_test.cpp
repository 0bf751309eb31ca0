#include "vz-store/damage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vz-core/clock.h"
#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

DamageSpot spot(std::string found_by, double at, double confidence, std::uint32_t in_other = 0) {
    DamageSpot s;
    s.found_by = std::move(found_by);
    s.at_s = at;
    s.duration_s = 0.1;
    s.kind = "skip";
    s.confidence = confidence;
    s.in_other_copies = in_other;
    return s;
}

DamageReport checked(std::vector<DamageSpot> spots, double seconds = 180,
                     std::optional<double> lined_up = std::nullopt) {
    return DamageChecked{seconds, lined_up, std::move(spots)};
}

struct Damage : ::testing::Test {
    TestLibrary lib;
    Db& db = lib.db();
    std::int64_t source = make_source(db);

    // An analysed content with an available (or unavailable) file.
    std::int64_t content(bool available = true) {
        const auto c = make_content(db);
        make_analysis(db, c);
        make_file(db, source, c, available);
        return c;
    }
};

TEST(ComparedWith, DecodesTheStoredText) {
    struct Case {
        const char* text;
        std::vector<ComparedCopy> copies;
    };
    const Case cases[] = {
        {"12@133.400,15@133.380", {{12, 133.4}, {15, 133.38}}},
        {" 12@1.5 , 15 ", {{12, 1.5}, {15, 0.0}}},
        {"", {}},
        {",,,", {}},
        {"1a@2,@3,7@1", {{7, 1.0}}},
        {"4@ 1.5", {{4, 0.0}}},
        {"-4@1e1", {{-4, 10.0}}},
        {"+5@+2", {{5, 2.0}}},
        {"+@1,-@1,++5@1", {}},
        {"9@x,99999999999999999999@1", {{9, 0.0}}},
        {"\xc2\xa0"
         "3@2\xe3\x80\x80",
         {{3, 2.0}}},
        {"6@2,", {{6, 2.0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_compared_with(c.text), c.copies) << c.text;
    const auto inf = parse_compared_with("1@inf,2@NaN");
    ASSERT_EQ(inf.size(), 2u);
    EXPECT_TRUE(std::isinf(inf[0].at_s));
    EXPECT_TRUE(std::isnan(inf[1].at_s));

    const ComparedCopy copies[] = {{12, 133.4}, {15, 133.38}};
    EXPECT_EQ(format_compared_with(copies), "12@133.400,15@133.380");
    EXPECT_EQ(format_compared_with({}), "");
}

TEST_F(Damage, CheckAndSpotsRoundTripPerVersion) {
    core::TestClock clock(1'700'000'000'000);
    const auto c = content();
    auto copies = spot("copies", 133.0, 0.8);
    copies.compared_with = {{12, 133.4}, {15, 133.38}};
    copies.detail = "departs";
    expect_ok(write_damage_check(db, c, 1, checked({spot("alone", 50, 0.7), copies}, 200, 0.9)));
    EXPECT_EQ(count_rows(db,
                         "SELECT compared_with = '12@133.400,15@133.380' FROM damage_spots "
                         "WHERE found_by = 'copies'"),
              1);
    EXPECT_EQ(count_rows(db, "SELECT checked_at FROM damage_checks"), 1'700'000'000'000);
    EXPECT_EQ(expect_ok(read_damage_check(db, c, 1)), (DamageCheckRow{1, 200, 0.9}));
    auto spots = expect_ok(list_damage_spots(db, c, 1));
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].at_s, 50);
    EXPECT_EQ(spots[1], copies);

    EXPECT_EQ(expect_ok(read_damage_check(db, c, 2)), std::nullopt);
    EXPECT_TRUE(expect_ok(list_damage_spots(db, c, 2)).empty());
    EXPECT_TRUE(expect_ok(list_contents_needing_damage_check(db, 1)).empty());
    EXPECT_EQ(expect_ok(list_contents_needing_damage_check(db, 2)), std::vector{c});
}

TEST_F(Damage, FailureReplacesAnEarlierCheckWhole) {
    const auto c = content();
    expect_ok(write_damage_check(db, c, 1, checked({spot("alone", 1, 0.9)})));
    expect_ok(write_damage_check(db, c, 1, DamageFailed{"cannot decode"}));
    EXPECT_EQ(expect_ok(read_damage_check(db, c, 1)), std::nullopt);
    EXPECT_TRUE(expect_ok(list_damage_spots(db, c, 1)).empty());
    EXPECT_EQ(expect_ok(list_contents_needing_damage_check(db, 1)), std::vector{c});
    EXPECT_EQ(expect_ok(summarize_damage(db, 1, 0.6)).failed, 1);
}

TEST_F(Damage, ABadSpotLeavesTheEarlierCheck) {
    const auto c = content();
    expect_ok(write_damage_check(db, c, 1, checked({spot("alone", 1, 0.9)}, 100)));
    auto bad = spot("alone", 2, 0.5);
    bad.confidence = std::nan("");  // NULL in SQLite: the NOT NULL column refuses it
    EXPECT_FALSE(write_damage_check(db, c, 1, checked({spot("alone", 3, 0.9), bad}, 300)));
    EXPECT_EQ(expect_ok(read_damage_check(db, c, 1))->seconds, 100);
    EXPECT_EQ(expect_ok(list_damage_spots(db, c, 1)).size(), 1u);
}

TEST_F(Damage, ContentsNeedingACheck) {
    const auto fresh = content();
    const auto done = content();
    const auto unavailable = content(false);
    const auto sick = make_content(db);
    make_analysis(db, sick, "flac", "broken");
    make_file(db, source, sick);
    const auto no_format = make_content(db);
    make_analysis(db, no_format, std::nullopt);
    make_file(db, source, no_format);
    expect_ok(write_damage_check(db, done, 1, checked({})));
    (void)unavailable;
    EXPECT_EQ(expect_ok(list_contents_needing_damage_check(db, 1)), std::vector{fresh});
}

TEST_F(Damage, SpotsWorthAListen) {
    const auto a = content();
    const auto b = content();
    const auto hidden = content(false);
    // (lone spot time, copies spot time, worth a listen)
    const std::vector<std::tuple<double, double, bool>> window = {
        {61.2, 61.6, false}, {61.2, 61.7, true}, {61.2, 60.8, false}, {61.2, 60.7, true}};
    for (const auto& [lone, copies, worth] : window) {
        const auto c = content();
        expect_ok(write_damage_check(
            db, c, 1, checked({spot("alone", lone, 0.9), spot("copies", copies, 0.9)})));
        auto listed = expect_ok(list_spots_to_hear(db, 1, 0.6, 10, 0));
        EXPECT_EQ(listed.size(), worth ? 1u : 0u) << lone << " " << copies;
        expect_ok(write_damage_check(db, c, 1, checked({})));
    }

    expect_ok(write_damage_check(db, a, 1,
                                 checked({spot("alone", 1, 0.9), spot("alone", 2, 0.7),
                                          spot("alone", 3, 0.5), spot("alone", 4, 0.95, 1)})));
    expect_ok(write_damage_check(db, b, 1, checked({spot("alone", 5, 0.7)})));
    expect_ok(write_damage_check(db, hidden, 1, checked({spot("alone", 6, 0.99)})));
    auto listed = expect_ok(list_spots_to_hear(db, 1, 0.6, 10, 0));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, a);
    EXPECT_EQ(listed[0].second.confidence, 0.9);
    EXPECT_EQ(listed[1].first, a);  // a is the lower content id of the two at 0.7
    EXPECT_EQ(listed[2].first, b);
    auto page = expect_ok(list_spots_to_hear(db, 1, 0.6, 1, 1));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0], listed[1]);

    // The summary counts the unavailable content's spot too.
    const auto summary = expect_ok(summarize_damage(db, 1, 0.6));
    EXPECT_EQ(summary.to_hear_spots, 4);
    EXPECT_EQ(summary.to_hear_contents, 3);
}

TEST_F(Damage, Summary) {
    EXPECT_EQ(expect_ok(summarize_damage(db, 1, 0.6)), DamageSummary{});
    const auto a = content();
    const auto b = content();
    const auto c = content();
    expect_ok(write_damage_check(
        db, a, 1, checked({spot("copies", 1, 0.9), spot("copies", 9, 0.9)}, 3600, 0.5)));
    expect_ok(write_damage_check(db, b, 1, checked({spot("copies", 1, 0.9)}, 1800)));
    expect_ok(write_damage_check(db, c, 1, DamageFailed{"no"}));
    const auto s = expect_ok(summarize_damage(db, 1, 0.6));
    EXPECT_EQ(s.checked, 2);
    EXPECT_DOUBLE_EQ(s.hours, 1.5);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.lined_up, 1);
    EXPECT_EQ(s.damaged_contents, 2);
    EXPECT_EQ(s.damaged_spots, 3);
    EXPECT_EQ(s.to_hear_spots, 0);
    EXPECT_EQ(expect_ok(summarize_damage(db, 2, 0.6)), DamageSummary{});
}

TEST_F(Damage, ComparisonsAndPruning) {
    const auto c = content();
    expect_ok(record_damage_comparison(db, "3,5", 1));
    EXPECT_TRUE(expect_ok(is_damage_set_compared(db, "3,5", 1)));
    EXPECT_FALSE(expect_ok(is_damage_set_compared(db, "3,5", 2)));
    EXPECT_FALSE(expect_ok(is_damage_set_compared(db, "3,6", 1)));
    expect_ok(write_damage_check(db, c, 1, checked({spot("alone", 1, 0.9)})));
    expect_ok(prune_damage_versions(db, 1));
    EXPECT_TRUE(expect_ok(is_damage_set_compared(db, "3,5", 1)));
    EXPECT_TRUE(expect_ok(read_damage_check(db, c, 1)));
    expect_ok(prune_damage_versions(db, 2));
    EXPECT_FALSE(expect_ok(is_damage_set_compared(db, "3,5", 1)));
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM damage_checks"), 0);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM damage_spots"), 0);
}

TEST_F(Damage, BadStoredSpotFailsTheList) {
    const auto c = content();
    expect_ok(write_damage_check(db, c, 1, checked({spot("alone", 1, 0.9)})));
    sql(db, "UPDATE damage_spots SET in_other_copies = -1");
    auto r = list_damage_spots(db, c, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().sql()->kind(), SqlErrorKind::OutOfRange);
    sql(db, "UPDATE damage_spots SET in_other_copies = 0, compared_with = 'x@1,2@3'");
    EXPECT_EQ(expect_ok(list_damage_spots(db, c, 1))[0].compared_with,
              (std::vector<ComparedCopy>{{2, 3.0}}));
}

}  // namespace
}  // namespace vz::store
