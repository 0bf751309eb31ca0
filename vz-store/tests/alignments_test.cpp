#include "vz-store/alignments.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

TEST(Alignments, SavedPerOrderedPairAndAlgorithm) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = make_content(db, 1), b = make_content(db, 2), c = make_content(db, 3);
    expect_ok(save_alignment(db, a, b, "xcorr", 0.25, "{\"v\":1}"));
    expect_ok(save_alignment(db, a, b, "xcorr", 0.5, "{\"v\":2}"));
    expect_ok(save_alignment(db, c, a, "xcorr", 1.0, "{}"));
    expect_ok(save_alignment(db, a, c, "other", 1.0, "{}"));
    EXPECT_EQ(expect_ok(read_alignment(db, a, b, "xcorr")), (StoredAlignment{0.5, "{\"v\":2}"}));
    EXPECT_EQ(expect_ok(read_alignment(db, b, a, "xcorr")), std::nullopt);
    EXPECT_EQ(expect_ok(list_alignments(db, "xcorr")),
              (std::vector<AlignmentRow>{{a, b, "{\"v\":2}"}, {c, a, "{}"}}));
}

TEST(WordTimings, NewestPerLyricsAndAligner) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'000);
    const auto song = make_content(db, 1), other = make_content(db, 2);
    expect_ok(write_word_timings(db, song, "h1", "A", "[a]", std::nullopt));
    clock.advance_ms(10);
    expect_ok(write_word_timings(db, song, "h1", "B", "[b]", "{\"vocals\":\"v\"}"));
    clock.advance_ms(10);
    expect_ok(write_word_timings(db, other, "h1", "A", "[o]", std::nullopt));
    expect_ok(write_word_timings(db, song, "h2", "A", "[2]", std::nullopt));

    auto newest = expect_ok(read_word_timings(db, song, "h1", std::nullopt));
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, (WordTimings{"B", 1'010, "[b]", "{\"vocals\":\"v\"}"}));
    EXPECT_EQ(expect_ok(read_word_timings(db, song, "h1", "A"))->body, "[a]");
    EXPECT_EQ(expect_ok(read_word_timings(db, song, "h9", std::nullopt)), std::nullopt);

    clock.advance_ms(10);
    expect_ok(write_word_timings(db, song, "h1", "A", "[a2]", std::nullopt));
    auto again = expect_ok(read_word_timings(db, song, "h1", std::nullopt));
    EXPECT_EQ(again->aligner, "A");
    EXPECT_EQ(again->created_at, 1'030);
    EXPECT_EQ(again->stems, std::nullopt);
    EXPECT_EQ(expect_ok(read_word_timings(db, song, "h1", "B"))->body, "[b]");

    auto listed = expect_ok(list_word_timings_for_lyrics(db, "h1"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, song);
    EXPECT_EQ(listed[0].second.body, "[a2]");
    EXPECT_EQ(listed[1].first, other);
    EXPECT_EQ(listed[2].second.aligner, "B");

    EXPECT_EQ(expect_ok(delete_word_timings(db, song)), 3);
    EXPECT_EQ(expect_ok(delete_word_timings(db, song)), 0);
    EXPECT_EQ(expect_ok(list_word_timings_for_lyrics(db, "h1")).size(), 1u);
}

}  // namespace
}  // namespace vz::store
