#include "vz-musicbrainz/answers.h"

#include <gtest/gtest.h>

#include "vz-musicbrainz/tests/test_env.h"

namespace vz::musicbrainz {
namespace {

std::string fixture(const std::string& name) {
    return testing::read_file(std::string(VZ_TEST_DATA) + "/" + name);
}

// A search answer with one hit whose members are these.
std::string search_with_hit(const std::string& members) {
    return R"({"created":"2026-01-01T00:00:00Z","releases":[{)" + members + "}]}";
}

JHit one_hit(const std::string& members) {
    auto search = read_search_answer(search_with_hit(members));
    EXPECT_TRUE(search) << search.error();
    if (!search || search->releases.size() != 1) return {};
    return search->releases[0];
}

std::string search_error(const std::string& body) {
    auto search = read_search_answer(body);
    EXPECT_FALSE(search) << body;
    return search ? std::string() : search.error();
}

// The reader's error without its position.
std::string message_of(const std::string& error) {
    return error.substr(0, error.find(" at line "));
}

TEST(MusicBrainzAnswers, SearchWithoutHitsReadsWithOtherKeysBeside) {
    auto search = read_search_answer(R"({"created":"x","count":0,"offset":0,"releases":[]})");
    ASSERT_TRUE(search) << search.error();
    EXPECT_TRUE(search->releases.empty());
}

TEST(MusicBrainzAnswers, AnErrorBodyMissesTheReleases) {
    auto error = search_error(R"({"error":"Invalid mbid.","help":"For usage, please see."})");
    EXPECT_EQ(error, "missing field `releases` at line 1 column 57");
}

TEST(MusicBrainzAnswers, AbsentCountsAreZeroAndBadCountsFailTheWholeAnswer) {
    JHit hit = one_hit(R"("id":"r","title":"T")");
    EXPECT_EQ(hit.score, 0u);
    EXPECT_EQ(hit.track_count, 0u);
    EXPECT_EQ(one_hit(R"("id":"r","title":"T","score":4294967295)").score, 4294967295u);
    for (const std::string bad : {R"("100")", "100.0", "1e2", "-5", "4294967296", "null", "true"}) {
        auto error = search_error(search_with_hit(R"("id":"r","title":"T","score":)" + bad));
        EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << bad << ": " << error;
    }
}

TEST(MusicBrainzAnswers, NullOptionalsAreNoneButNullListsFail) {
    JHit hit = one_hit(R"("id":"r","title":"T","release-group":null,"status":null,"date":null,
                          "country":null,"barcode":null,"disambiguation":null)");
    EXPECT_EQ(hit.release_group, std::nullopt);
    EXPECT_EQ(hit.status, std::nullopt);
    EXPECT_EQ(hit.date, std::nullopt);
    EXPECT_EQ(hit.country, std::nullopt);
    EXPECT_EQ(hit.barcode, std::nullopt);
    EXPECT_EQ(hit.disambiguation, std::nullopt);
    for (const std::string key : {"media", "label-info", "artist-credit"})
        search_error(search_with_hit(R"("id":"r","title":"T",")" + key + R"(":null)"));
    EXPECT_EQ(one_hit(R"("id":"r","title":"T","barcode":"")").barcode, "");
}

TEST(MusicBrainzAnswers, MissingRequiredKeysAreNamedInTableOrder) {
    EXPECT_EQ(message_of(search_error(search_with_hit(R"("score":1)"))), "missing field `id`");
    EXPECT_EQ(message_of(search_error(search_with_hit(R"("id":"r")"))), "missing field `title`");
    EXPECT_EQ(message_of(search_error(search_with_hit(R"("title":"T")"))), "missing field `id`");
}

TEST(MusicBrainzAnswers, ReleaseGroupsAndLabelsOfHits) {
    JHit hit = one_hit(R"("id":"r","title":"T","release-group":{"id":"g"},
                          "label-info":[{"catalog-number":null,"label":null},{"label":{}}])");
    ASSERT_TRUE(hit.release_group);
    EXPECT_EQ(hit.release_group->id, "g");
    EXPECT_EQ(hit.release_group->primary_type, std::nullopt);
    EXPECT_TRUE(hit.release_group->secondary_types.empty());
    ASSERT_EQ(hit.label_info.size(), 2u);
    EXPECT_EQ(hit.label_info[0], (JLabelInfo{std::nullopt, std::nullopt}));
    EXPECT_EQ(hit.label_info[1], (JLabelInfo{std::nullopt, JLabel{std::nullopt}}));
    search_error(
        search_with_hit(R"("id":"r","title":"T","release-group":{"secondary-types":null})"));
}

TEST(MusicBrainzAnswers, Credits) {
    JHit hit = one_hit(
        R"("id":"r","title":"T","artist-credit":[{"name":"A"},{"name":"B","joinphrase":" & "}])");
    EXPECT_EQ(hit.artist_credit, (std::vector<Credit>{{"A", ""}, {"B", " & "}}));
    search_error(search_with_hit(
        R"("id":"r","title":"T","artist-credit":[{"name":"A","joinphrase":null}])"));
    EXPECT_EQ(message_of(search_error(
                  search_with_hit(R"("id":"r","title":"T","artist-credit":[{"joinphrase":""}])"))),
              "missing field `name`");
}

TEST(MusicBrainzAnswers, RepeatedKeysFail) {
    EXPECT_EQ(message_of(search_error(search_with_hit(R"("id":"r","title":"T","title":"U")"))),
              "duplicate field `title`");
    EXPECT_EQ(message_of(search_error(
                  search_with_hit(R"("id":"r","title":"T","status":null,"status":"Official")"))),
              "duplicate field `status`");
    // Unknown keys may repeat.
    EXPECT_EQ(one_hit(R"("id":"r","x":1,"title":"T","x":[2])").title, "T");
}

TEST(MusicBrainzAnswers, KeysAreMatchedExactly) {
    JHit hit = one_hit(R"("id":"r","title":"T","Score":5,"STATUS":"Official")");
    EXPECT_EQ(hit.score, 0u);
    EXPECT_EQ(hit.status, std::nullopt);
    EXPECT_EQ(message_of(search_error(search_with_hit(R"("id":"r","Title":"T")"))),
              "missing field `title`");
    // Escapes in keys are decoded before matching.
    EXPECT_EQ(one_hit(R"("id":"r","\u0074itle":"T")").title, "T");
}

TEST(MusicBrainzAnswers, UnknownValuesAreSkippedAtAnyDepthButMustBeWellFormed) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += i % 2 ? "{\"k\":" : "[";
    std::string close;
    for (int i = 299; i >= 0; --i) close += i % 2 ? "}" : "]";
    // 300 levels inside a skipped value: not counted against the limit.
    JHit hit = one_hit(R"("id":"r","title":"T","tags":)" + deep + "1" + close);
    EXPECT_EQ(hit.id, "r");
    search_error(search_with_hit(R"("id":"r","title":"T","tags":[1,2,)"));
    search_error(search_with_hit(R"("id":"r","title":"T","tags":{"a":tru})"));
}

TEST(MusicBrainzAnswers, WhatFollowsTheAnswer) {
    EXPECT_TRUE(read_search_answer("{\"releases\":[]}  \r\n\t\n"));
    EXPECT_NE(search_error("{\"releases\":[]} {}").find(" at line 1 column "), std::string::npos);
    EXPECT_NE(search_error("").find(" at line 1 column 0"), std::string::npos);
    search_error("{\"releases\":[]}x");
}

TEST(MusicBrainzAnswers, TextsMustBeUtf8AndEscapesAreDecoded) {
    EXPECT_EQ(one_hit(R"("id":"r","title":"\ud83c\udfb5 \u00e9\n\"q\"")").title,
              "\xf0\x9f\x8e\xb5 \xc3\xa9\n\"q\"");
    search_error(search_with_hit("\"id\":\"r\",\"title\":\"\xff\""));
    search_error(search_with_hit(R"("id":"r","title":"\ud83c")"));
}

TEST(MusicBrainzAnswers, WrongKindsNameTheRecordExpected) {
    EXPECT_NE(search_error(R"({"releases":[5]})").find("struct JHit"), std::string::npos);
    EXPECT_NE(search_error("[]").find("struct JSearch"), std::string::npos);
    EXPECT_NE(search_error(R"({"releases":[{"id":"r","title":"T","media":[7]}]})")
                  .find("struct JHitMedium"),
              std::string::npos);
    auto release = read_release_answer(R"({"id":"r","title":"T","release-group":null})");
    ASSERT_FALSE(release);
    EXPECT_NE(release.error().find("struct JGroup"), std::string::npos) << release.error();
    auto recording = read_recording_answer(R"({"id":"r","title":"T","relations":[{"work":"w"}]})");
    ASSERT_FALSE(recording);
    EXPECT_NE(recording.error().find("struct JWork"), std::string::npos) << recording.error();
}

TEST(MusicBrainzAnswers, RecordsInTheArrayForm) {
    auto search = read_search_answer(R"([[["r","T"]]])");
    // A hit needs its optional texts written out; only defaults may be left off.
    EXPECT_FALSE(search);
    auto credits = read_search_answer(
        R"({"releases":[{"id":"r","title":"T","artist-credit":[["A"," & "],["B"]]}]})");
    ASSERT_TRUE(credits) << credits.error();
    EXPECT_EQ(credits->releases[0].artist_credit, (std::vector<Credit>{{"A", " & "}, {"B", ""}}));
    EXPECT_FALSE(read_search_answer(
        R"({"releases":[{"id":"r","title":"T","artist-credit":[["A","","x"]]}]})"));
    auto genres = read_genres_answer(R"({"genres":[["rock",3],["pop"]]})");
    ASSERT_TRUE(genres) << genres.error();
    EXPECT_EQ(genres->genres, (std::vector<JGenre>{{"rock", 3}, {"pop", 0}}));
    EXPECT_FALSE(read_genres_answer(R"({"genres":[[]]})"));
    auto recording = read_recording_answer(R"(["c","T",null])");
    ASSERT_TRUE(recording) << recording.error();
    EXPECT_EQ(recording->disambiguation, std::nullopt);
    EXPECT_FALSE(read_recording_answer(R"(["c","T"])"));
}

TEST(MusicBrainzAnswers, ReleaseRules) {
    auto no_group = read_release_answer(R"({"id":"r","title":"T","media":[]})");
    ASSERT_FALSE(no_group);
    EXPECT_EQ(message_of(no_group.error()), "missing field `release-group`");
    auto no_id = read_release_answer(R"({"media":[]})");
    EXPECT_EQ(message_of(no_id.error()), "missing field `id`");

    auto plain = read_release_answer(R"({"id":"r","title":"T","release-group":{"id":"g"},
                                         "date":null,"country":null,"status":null})");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->cover_art_archive.count, 0u);
    EXPECT_EQ(plain->date, std::nullopt);
    EXPECT_EQ(plain->release_group, (JGroup{"g", "", std::nullopt, {}, std::nullopt}));
    auto summary = read_release_answer(
        R"({"id":"r","title":"T","release-group":{"id":"g"},"cover-art-archive":{"front":true}})");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->cover_art_archive.count, 0u);
    EXPECT_FALSE(read_release_answer(
        R"({"id":"r","title":"T","release-group":{"id":"g"},"cover-art-archive":null})"));
    EXPECT_FALSE(
        read_release_answer(R"({"id":"r","title":"T","release-group":{"id":"g"},"media":null})"));
}

std::string release_with_medium(const std::string& medium) {
    return R"({"id":"r","title":"T","release-group":{"id":"g"},"media":[)" + medium + "]}";
}

TEST(MusicBrainzAnswers, MediaAndTracks) {
    auto ok = read_release_answer(release_with_medium(
        R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":null}]})"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->media[0].title, "");
    EXPECT_EQ(ok->media[0].tracks[0].length, std::nullopt);
    EXPECT_EQ(ok->media[0].tracks[0].recording, std::nullopt);
    auto big = read_release_answer(release_with_medium(
        R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":18446744073709551615}]})"));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->media[0].tracks[0].length, 18446744073709551615u);

    const std::pair<std::string, std::string> failures[] = {
        {R"({"track-count":1})", "missing field `position`"},
        {R"({"position":1})", "missing field `track-count`"},
        {R"({"position":4294967296,"track-count":1})", ""},
        {R"({"position":1,"track-count":1,"format":null,"format":"CD"})",
         "duplicate field `format`"},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":1.5}]})", ""},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":-1}]})", ""},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":"1"}]})", ""},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"length":18446744073709551616}]})",
         ""},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"recording":{}}]})",
         "missing field `id`"},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t","position":1,"title":"a","title":"b"}]})",
         "duplicate field `title`"},
        {R"({"position":1,"track-count":1,"tracks":[{"id":"t"}]})", "missing field `position`"},
    };
    for (const auto& [medium, message] : failures) {
        auto read = read_release_answer(release_with_medium(medium));
        ASSERT_FALSE(read) << medium;
        EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
        if (!message.empty()) {
            EXPECT_EQ(message_of(read.error()), message) << medium;
        }
    }
}

TEST(MusicBrainzAnswers, RecordingRelations) {
    auto read = read_recording_answer(R"({"id":"c","title":"T","relations":[
        {"type":"performance","target-type":"work","work":{"id":"w"}},
        {"target-type":"work"}]})");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->relations.size(), 2u);
    EXPECT_EQ(read->relations[0], (JRelation{"performance", "work", {}, JWork{"w", ""}}));
    EXPECT_EQ(read->relations[1], (JRelation{"", "work", {}, std::nullopt}));
}

TEST(MusicBrainzAnswers, GenresAnswers) {
    auto none = read_genres_answer("{}");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->genres.empty());
    auto counted = read_genres_answer(R"({"genres":[{"name":"rock"}]})");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->genres[0].count, 0u);
    EXPECT_EQ(message_of(read_genres_answer(R"({"genres":[{"count":1}]})").error()),
              "missing field `name`");
}

TEST(MusicBrainzAnswers, FixturesRead) {
    ASSERT_TRUE(read_release_answer(fixture("release.json")));
    ASSERT_TRUE(read_recording_answer(fixture("recording.json")));
    ASSERT_TRUE(read_search_answer(fixture("search.json")));
    ASSERT_TRUE(read_genres_answer(fixture("genres.json")));
    auto release = read_release_answer(fixture("release.json"));
    EXPECT_EQ(release->media[0].tracks[2].recording, std::nullopt);
}

}  // namespace
}  // namespace vz::musicbrainz
