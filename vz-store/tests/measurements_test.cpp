#include "vz-store/measurements.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "vz-core/clock.h"
#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

LoudnessOutcome measured(std::optional<double> lufs, double peak = -1.0,
                         std::optional<std::vector<std::uint32_t>> histogram = std::nullopt) {
    return LoudnessMeasured{lufs, peak, std::move(histogram)};
}

TEST(Loudness, ReadsAndFailures) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(123'000);
    const auto a = make_content(db), silent = make_content(db), failed = make_content(db);
    std::vector<std::uint32_t> histogram(750, 0);
    histogram[0] = 1;
    histogram[749] = 0xfffffffe;
    expect_ok(write_loudness(db, a, 3, measured(-14.5, -0.3, histogram)));
    expect_ok(write_loudness(db, silent, 3, measured(std::nullopt, -90)));
    expect_ok(write_loudness(db, failed, 3, measured(-9)));
    expect_ok(write_loudness(db, failed, 4, LoudnessFailed{"cannot decode"}));

    EXPECT_EQ(expect_ok(read_loudness(db, a)), (LoudnessRow{-14.5, -0.3}));
    EXPECT_EQ(expect_ok(read_loudness_histogram(db, a)), histogram);
    EXPECT_EQ(count_rows(db, "SELECT length(histogram) FROM loudness WHERE content_id = ?1", {a}),
              3000);
    EXPECT_EQ(count_rows(db, "SELECT measured_at FROM loudness WHERE content_id = ?1", {a}),
              123'000);
    EXPECT_EQ(expect_ok(read_loudness(db, silent)), (LoudnessRow{std::nullopt, -90}));
    EXPECT_EQ(expect_ok(read_loudness_histogram(db, silent)), std::nullopt);
    EXPECT_EQ(expect_ok(read_loudness(db, failed)), std::nullopt);
    EXPECT_EQ(expect_ok(read_loudness_histogram(db, failed)), std::nullopt);
    EXPECT_EQ(expect_ok(read_loudness(db, a + 100)), std::nullopt);
    EXPECT_EQ(count_rows(db, "SELECT version FROM loudness WHERE content_id = ?1", {failed}), 4);
}

TEST(Loudness, HistogramBlobsOfAnyLength) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db);
    expect_ok(write_loudness(db, c, 1, measured(-10)));
    struct Case {
        std::size_t bytes;
        std::size_t counts;
    };
    for (const auto& [bytes, counts] : {Case{3001, 750}, Case{8, 2}, Case{3, 0}, Case{0, 0}}) {
        Bytes blob(bytes, 0);
        if (bytes >= 8) blob[4] = 0x02;
        sql(db, "UPDATE loudness SET histogram = ?1", {blob});
        auto read = expect_ok(read_loudness_histogram(db, c));
        ASSERT_TRUE(read) << bytes;
        EXPECT_EQ(read->size(), counts) << bytes;
        if (counts >= 2) {
            EXPECT_EQ((*read)[1], 2u);
        }
    }
    sql(db, "UPDATE loudness SET histogram = 'text'");
    EXPECT_FALSE(read_loudness_histogram(db, c));
    sql(db, "UPDATE loudness SET histogram = NULL, peak_dbfs = NULL");
    EXPECT_FALSE(read_loudness(db, c));
}

TEST(Loudness, MedianOfTheLibrary) {
    struct Case {
        std::vector<std::optional<double>> values;
        std::optional<double> median;
    };
    const Case cases[] = {
        {{-30, -10, -20}, -20},
        {{-20, -10}, -10},
        {{}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{-5, std::nullopt, -7, std::nullopt}, -5},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        auto& db = lib.db();
        for (const auto& v : c.values)
            expect_ok(write_loudness(db, make_content(db), 1, measured(v)));
        expect_ok(write_loudness(db, make_content(db), 1, LoudnessFailed{"x"}));
        EXPECT_EQ(expect_ok(median_library_loudness(db)), c.median) << c.values.size();
    }
}

TEST(Envelopes, StoredBytesAndVersion) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db), empty = make_content(db);
    const Bytes data = {0, 255, 0, 7};
    expect_ok(write_envelope(db, c, 2, 100, data));
    EXPECT_EQ(expect_ok(read_envelope(db, c, 2)), (EnvelopeRow{100, data}));
    EXPECT_EQ(expect_ok(read_envelope(db, c, 1)), std::nullopt);
    expect_ok(write_envelope(db, empty, 2, 100, {}));
    EXPECT_EQ(count_rows(db, "SELECT typeof(data) = 'blob' FROM envelopes WHERE content_id = ?1",
                         {empty}),
              1);
    EXPECT_EQ(expect_ok(read_envelope(db, empty, 2)), (EnvelopeRow{100, {}}));
}

TEST(Layouts, RoundTripBitForBit) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db), bare = make_content(db);
    LayoutRow layout{245.5,
                     {0, 1, 0xdeadbeef, 0xffffffff},
                     {-0.0f, -96.5f, 1.0f, std::bit_cast<float>(0x7fc00001u)}};
    expect_ok(write_layout(db, c, 1, layout));
    const auto read = expect_ok(read_layout(db, c, 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->seconds, 245.5);
    EXPECT_EQ(read->fingerprint, layout.fingerprint);
    ASSERT_EQ(read->levels.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read->levels[i]),
                  std::bit_cast<std::uint32_t>(layout.levels[i]));
    }
    EXPECT_EQ(expect_ok(read_layout(db, c, 2)), std::nullopt);
    // 1.0 is stored as 00 00 80 3F.
    EXPECT_EQ(count_rows(db, "SELECT substr(levels, 9, 4) = x'0000803f' FROM layouts"), 1);

    expect_ok(write_layout(db, bare, 1, LayoutRow{1.0, {}, {}}));
    const auto empty = expect_ok(read_layout(db, bare, 1));
    EXPECT_TRUE(empty->fingerprint.empty());
    EXPECT_TRUE(empty->levels.empty());
}

}  // namespace
}  // namespace vz::store
