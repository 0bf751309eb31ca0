#include "vz-store/audio.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;
using Twin = AudioTwin;

TEST(AudioDigests, ThreeReadingsAndOverwrite) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 100);
    using S = AudioDigestReading::State;
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 2)).state, S::NotMeasured);
    expect_ok(save_audio_digest(db, c, 2, AudioDigestOutcome(std::int64_t{-42})));
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 2)), (AudioDigestReading{S::Measured, -42}));
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 3)).state, S::NotMeasured);
    expect_ok(save_audio_digest(db, c, 2, AudioDigestOutcome(std::string("undecodable"))));
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 2)).state, S::Unreadable);
    auto row = query_one(db,
                         "SELECT count(*) || ':' || coalesce(digest, 'null') || ':' || error "
                         "FROM audio_digests",
                         {}, first_text);
    EXPECT_EQ(*row, "1:null:undecodable");
    // A newer version replaces the row.
    expect_ok(save_audio_digest(db, c, 3, AudioDigestOutcome(std::int64_t{7})));
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 2)).state, S::NotMeasured);
    EXPECT_EQ(expect_ok(read_audio_digest(db, c, 3)).digest, 7);
}

TEST(SameAudio, SmallestContentSizeCounts) {
    for (std::int64_t size : {std::int64_t{16'383}, std::int64_t{16'384}}) {
        TestLibrary lib;
        auto& db = lib.db();
        const auto src = make_source(db);
        const auto c = make_content(db, size);
        const auto a = make_file(db, src, "a", c, size);
        const auto b = make_file(db, src, "b", c, size);
        auto list = expect_ok(list_same_audio_files(db, 1));
        if (size < kSameAudioMinBytes) {
            EXPECT_TRUE(list.empty());
        } else {
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0],
                      (SameAudioFile{a, src, bytes_of("a"), Twin{Twin::Kind::Content, c}}));
            EXPECT_EQ(list[1].id, b);
            EXPECT_EQ(list[1].twin, list[0].twin);
        }
    }
}

TEST(SameAudio, DigestsJoinContentsOfTheAskedVersionOnly) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto c1 = make_content(db, 20'000), c2 = make_content(db, 20'000),
               c3 = make_content(db, 20'000);
    const auto f1 = make_file(db, src, "1", c1);
    const auto f2 = make_file(db, src, "2", c1);
    const auto f3 = make_file(db, src, "3", c1);
    const auto f4 = make_file(db, src, "4", c2);
    make_file(db, src, "5", c3);
    expect_ok(save_audio_digest(db, c1, 1, AudioDigestOutcome(std::int64_t{99})));
    expect_ok(save_audio_digest(db, c2, 1, AudioDigestOutcome(std::int64_t{99})));
    expect_ok(save_audio_digest(db, c3, 2, AudioDigestOutcome(std::int64_t{99})));
    auto list = expect_ok(list_same_audio_files(db, 1));
    std::vector<std::int64_t> ids;
    for (const auto& f : list) {
        ids.push_back(f.id);
        EXPECT_EQ(f.twin, (Twin{Twin::Kind::Digest, 99}));
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{f1, f2, f3, f4}));
}

// A stored digest that equals a negated content id must not join that
// content's files with another content's.
TEST(SameAudio, DigestNeverCollidesWithAContentKey) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto plain = make_content(db, 20'000);
    const auto measured = make_content(db, 20'000);
    make_file(db, src, "p", plain);
    const auto m = make_file(db, src, "m", measured);
    expect_ok(save_audio_digest(db, measured, 1, AudioDigestOutcome(-plain)));
    expect_ok(save_audio_digest(db, measured, 1, AudioDigestOutcome(plain)));
    EXPECT_TRUE(expect_ok(list_same_audio_files(db, 1)).empty());
    // and one more file of the measured content makes a group of its own
    const auto m2 = make_file(db, src, "m2", measured);
    auto list = expect_ok(list_same_audio_files(db, 1));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, m);
    EXPECT_EQ(list[1].id, m2);
}

TEST(SameAudio, UnavailableAndNonAudioFilesDoNotCount) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto c = make_content(db, 20'000);
    const auto a = make_file(db, src, "a", c);
    make_file(db, src, "img", c, 20'000, FileKind::Image);
    const auto gone = make_file(db, src, "gone", c);
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {gone}));
    EXPECT_TRUE(expect_ok(list_same_audio_files(db, 1)).empty());
    make_file(db, src, "b", c);
    EXPECT_EQ(expect_ok(list_same_audio_files(db, 1)).front().id, a);
}

TEST(AudioDigests, DigestsOfManyFilesInChunks) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    std::vector<std::int64_t> ids;
    const auto measured = make_content(db, 20'000);
    const auto failed = make_content(db, 20'000);
    expect_ok(save_audio_digest(db, measured, 1, AudioDigestOutcome(std::int64_t{5})));
    expect_ok(save_audio_digest(db, failed, 1, AudioDigestOutcome(std::string("bad"))));
    for (int i = 0; i < 1'201; ++i) {
        ids.push_back(make_file(db, src, std::to_string(i), i % 2 == 0 ? measured : failed));
    }
    ids.push_back(999'999);  // unknown
    auto map = expect_ok(read_audio_digests_of_files(db, ids, 1));
    EXPECT_EQ(map.size(), 601u);
    EXPECT_EQ(map.at(ids[1'200]), 5);
    EXPECT_FALSE(map.contains(ids[1]));
    EXPECT_TRUE(expect_ok(read_audio_digests_of_files(db, ids, 2)).empty());
    EXPECT_TRUE(expect_ok(read_audio_digests_of_files(db, {}, 1)).empty());
}

TEST(AudioDigests, FileTagFacts) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto healthy = make_content(db, 20'000), broken = make_content(db, 20'000),
               bare = make_content(db, 20'000);
    const auto f1 = make_file(db, src, "1", healthy);
    const auto f2 = make_file(db, src, "2", broken);
    const auto f3 = make_file(db, src, "3", bare);
    const auto f4 = make_file(db, src, "4", std::nullopt);
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO analyses (content_id, analyzer, analyzer_version, "
                                  "health) VALUES (?1, 'a', 1, 'ok'), (?2, 'a', 1, 'damaged')",
                                  {healthy, broken}));
    ASSERT_TRUE(execute_statement(
        db,
        "INSERT INTO tag_assertions (content_id, ord, tag_type, key, value, att_picture_type) "
        "VALUES (?1, 0, 'id3v2', 'TITLE', 'x', NULL), (?1, 1, 'id3v2', 'TITLE', 'y', NULL), "
        "(?1, 2, 'id3v2', 'ARTIST', '', NULL), (?1, 3, 'id3v2', 'APIC', '', 'front'), "
        "(?1, 4, 'id3v2', 'ALBUM', 'z', NULL)",
        {healthy}));
    const std::int64_t ask[] = {f1, f2, f3, f4, 999};
    auto facts = expect_ok(read_file_tag_facts(db, ask));
    EXPECT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts.at(f1), (FileTagFacts{true, 3}));
    EXPECT_EQ(facts.at(f2), (FileTagFacts{false, 0}));
    EXPECT_EQ(facts.at(f3), (FileTagFacts{std::nullopt, 0}));
    EXPECT_EQ(facts.at(f4), (FileTagFacts{std::nullopt, 0}));
}

TEST(AudioDigests, StateSignatureFollowsChanges) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(library_state_signature(db)), (LibraryStateSignature{0, 0, 0}));
    core::TestClock clock(1'000);
    const auto src = make_source(db);
    const auto c = make_content(db, 20'000);
    const auto f = make_file(db, src, "a", c);
    make_file(db, src, "b", c);
    auto s1 = expect_ok(library_state_signature(db));
    EXPECT_EQ(s1.files, (f + 1) * 1'000'003 + 2 + 2);
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {f}));
    auto s2 = expect_ok(library_state_signature(db));
    EXPECT_EQ(s2.files, s1.files - 1);
    expect_ok(save_audio_digest(db, c, 1, AudioDigestOutcome(std::int64_t{1})));
    EXPECT_EQ(expect_ok(library_state_signature(db)).digests, 1'001);
    ASSERT_TRUE(execute_statement(
        db, "INSERT INTO analyses (content_id, analyzer, analyzer_version) VALUES (?1, 'a', 1)",
        {c}));
    EXPECT_EQ(expect_ok(library_state_signature(db)).analyses, 1 + c);
    ASSERT_TRUE(execute_statement(db, "UPDATE analyses SET analyzer_version = 2"));
    EXPECT_EQ(expect_ok(library_state_signature(db)).analyses, 1 + c);
}

}  // namespace
}  // namespace vz::store
