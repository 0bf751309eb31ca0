#include "vz-store/quality.h"

#include <gtest/gtest.h>

#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

void analysis(Db& db, std::int64_t content, std::string_view health = "ok",
              std::optional<std::string_view> format = "flac") {
    auto n = execute_statement(db,
                               "INSERT OR REPLACE INTO analyses (content_id, analyzer, "
                               "analyzer_version, format, bitrate_kbps, duration_ms, health) "
                               "VALUES (?1, 'p', 1, ?2, 900, 1000, ?3)",
                               {content, SqlValue(format), health});
    ASSERT_TRUE(n) << n.error().text();
}

const QualityReading kGood{3, 44'100, 19'500, true, 0.25, 30, "likely lossless"};

TEST(Quality, WriteReadAndReplace) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    EXPECT_EQ(expect_ok(read_quality_outcome(db, c)), std::nullopt);
    expect_ok(write_quality_reading(db, c, 3, QualityOutcome(kGood)));
    EXPECT_EQ(expect_ok(read_quality(db, c)), kGood);
    EXPECT_EQ(expect_ok(read_quality_outcome(db, c)), QualityOutcome(kGood));
    expect_ok(write_quality_reading(db, c, 4, QualityOutcome(QualityFailed{4, "silent"})));
    EXPECT_EQ(expect_ok(read_quality(db, c)), std::nullopt);
    EXPECT_EQ(expect_ok(read_quality_outcome(db, c)), QualityOutcome(QualityFailed{4, "silent"}));
    auto nulls = query_one(db,
                           "SELECT count(*) FROM quality WHERE sample_rate IS NULL AND "
                           "bandwidth_hz IS NULL AND reading IS NULL AND error = 'silent'",
                           {}, first_i64);
    EXPECT_EQ(*nulls, 1);
}

TEST(Quality, CountsListsAndForgetting) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(count_quality_readings(db)), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    const auto src = make_source(db);
    const auto a = make_content(db, 10), b = make_content(db, 10), c = make_content(db, 10);
    make_file(db, src, "a", a);
    const auto gone = make_file(db, src, "b", b);
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {gone}));
    for (auto id : {a, b, c}) analysis(db, id);
    expect_ok(write_quality_reading(db, a, 4, QualityOutcome(kGood)));
    auto no_text = kGood;
    no_text.reading.reset();
    expect_ok(write_quality_reading(db, b, 4, QualityOutcome(no_text)));
    expect_ok(write_quality_reading(db, c, 3, QualityOutcome(QualityFailed{3, "x"})));
    EXPECT_EQ(expect_ok(count_quality_readings(db)), (std::pair<std::int64_t, std::int64_t>{2, 1}));
    auto rows = expect_ok(list_quality_readings(db));
    ASSERT_EQ(rows.size(), 1u);
    auto stored = kGood;
    stored.version = 4;  // the version written, not the one in the record
    EXPECT_EQ(rows[0], (ContentQualityRow{a, "flac", stored}));
    EXPECT_EQ(expect_ok(forget_other_quality_versions(db, 4)), 1);
    EXPECT_EQ(expect_ok(forget_other_quality_versions(db, 4)), 0);
}

TEST(Quality, WorkLists) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(make_content(db, 10));
        make_file(db, src, std::to_string(i), ids.back());
    }
    analysis(db, ids[0]);                      // never measured
    analysis(db, ids[1]);                      // measured at 3
    analysis(db, ids[2]);                      // failed at 4
    analysis(db, ids[3], "damaged");           // never listed
    analysis(db, ids[4], "ok", std::nullopt);  // no format: never listed
    analysis(db, ids[5]);                      // measured at 4
    ASSERT_TRUE(
        execute_statement(db, "UPDATE files SET available = 0 WHERE content_id = ?1", {ids[5]}));
    expect_ok(write_quality_reading(db, ids[1], 3, QualityOutcome(kGood)));
    expect_ok(write_quality_reading(db, ids[2], 4, QualityOutcome(QualityFailed{4, "x"})));
    EXPECT_EQ(expect_ok(list_contents_needing_quality(db, 4)),
              (std::vector<std::int64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(expect_ok(list_contents_needing_quality(db, 2)),
              (std::vector<std::int64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(expect_ok(list_contents_needing_quality(db, 3)),
              (std::vector<std::int64_t>{ids[0], ids[2]}));

    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO envelopes (content_id, version, measured_at, "
                                  "hop_ms, data) VALUES (?1, 2, 0, 10, x'')",
                                  {ids[0]}));
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO loudness (content_id, version, measured_at, error) "
                                  "VALUES (?1, 2, 0, 'bad'), (?2, 2, 0, NULL)",
                                  {ids[0], ids[1]}));
    EXPECT_EQ(expect_ok(list_contents_needing_envelope(db, 2)),
              (std::vector<std::int64_t>{ids[1], ids[2]}));
    EXPECT_EQ(expect_ok(list_contents_needing_loudness(db, 2)),
              (std::vector<std::int64_t>{ids[0], ids[2]}));
}

TEST(Quality, SmallReadsOfAContent) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db, "/m");
    const auto c = make_content(db, 10);
    const auto f7 = make_file(db, src, "seven", c);
    make_file(db, src, "nine", c);
    make_file(db, src, "twelve", c);
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {f7}));
    EXPECT_EQ(expect_ok(find_content_file_with_format(db, c)), std::nullopt);
    EXPECT_EQ(expect_ok(read_analyzer(db, c)), std::nullopt);
    EXPECT_EQ(expect_ok(read_content_duration_ms(db, c)), std::nullopt);
    analysis(db, c);
    EXPECT_EQ(expect_ok(find_content_file_with_format(db, c)),
              (FileWithFormat{bytes_of("/m/nine"), "flac", 900}));
    EXPECT_EQ(expect_ok(read_analyzer(db, c)), (std::pair<std::string, std::uint32_t>{"p", 1}));
    EXPECT_EQ(expect_ok(read_content_duration_ms(db, c)), 1000);
    ASSERT_TRUE(execute_statement(db, "UPDATE analyses SET duration_ms = NULL"));
    EXPECT_EQ(expect_ok(read_content_duration_ms(db, c)), std::nullopt);
    EXPECT_EQ(expect_ok(read_fingerprint(db, c)), std::nullopt);
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO fingerprints (content_id, algorithm, version, "
                                  "decoder, seconds, vals) VALUES (?1, 'c', 1, 'd', 2, "
                                  "x'0100000002000000ffff')",
                                  {c}));
    EXPECT_EQ(expect_ok(read_fingerprint(db, c)), (Fingerprint{"c", 1, "d", 2.0, {1, 2}}));
    EXPECT_EQ(fingerprint_values(fingerprint_bytes({0xdeadbeef, 7})),
              (std::vector<std::uint32_t>{0xdeadbeef, 7}));
}

}  // namespace
}  // namespace vz::store
