#include "vz-acoustid/answer.h"

#include <gtest/gtest.h>

#include "vz-musicbrainz/tests/test_env.h"

namespace vz::acoustid {
namespace {

std::string fixture(const std::string& name) {
    return testing::read_file(std::string(VZ_TEST_DATA) + "/" + name);
}

std::vector<IdCandidate> candidates(std::string_view body) {
    auto read = read_acoustid_answer(body);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::vector<IdCandidate>{};
}

std::string failure(std::string_view body) {
    auto read = read_acoustid_answer(body);
    EXPECT_FALSE(read);
    return read ? std::string() : read.error();
}

TEST(AcoustidAnswer, RanksMergesAndNamesTheCandidates) {
    auto list = candidates(fixture("lookup_ok.json"));
    ASSERT_EQ(list.size(), 4u);
    const double best_ber = 1.0 - 0.95;
    EXPECT_EQ(list[0],
              (IdCandidate{"d0000000-0000-4000-8000-000000000001", std::nullopt, "Harbour Lights",
                           "The Lanterns & Mira Holt", "Blue Hours", best_ber, true}));
    EXPECT_EQ(list[1], (IdCandidate{"d0000000-0000-4000-8000-000000000003", std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, best_ber, false}));
    EXPECT_EQ(list[2], (IdCandidate{"d0000000-0000-4000-8000-000000000004", std::nullopt,
                                    "Low Tide", "A, B, C", "", best_ber, true}));
    EXPECT_EQ(list[3], (IdCandidate{"d0000000-0000-4000-8000-000000000009", std::nullopt,
                                    "Harbour Lights (radio edit)", "The Lanterns", "Harbour Lights",
                                    0.5, false}));
}

TEST(AcoustidAnswer, EmptyAnswers) {
    EXPECT_TRUE(candidates(R"({"status":"ok"})").empty());
    EXPECT_TRUE(candidates(R"({"status":"ok","results":[]})").empty());
    EXPECT_TRUE(candidates(R"({"status":"ok","results":[{"id":"x","score":1.0}]})").empty());
    // An error object beside "ok" is ignored.
    EXPECT_TRUE(
        candidates(R"({"status":"ok","error":{"code":4,"message":"invalid API key"}})").empty());
}

std::string one_recording(const std::string& score, const std::string& recording) {
    return R"({"status":"ok","results":[{)" + score + R"("recordings":[)" + recording + "]}]}";
}

TEST(AcoustidAnswer, ScoresBecomeDistancesAndConfidence) {
    struct Case {
        std::string score;  // the member, or nothing
        double ber;
        bool confident;
    };
    const Case cases[] = {
        {R"("score":1.2,)", 0.0, true},        {R"("score":1,)", 0.0, true},
        {R"("score":0.9,)", 1.0 - 0.9, true},  {R"("score":0.89999,)", 1.0 - 0.89999, false},
        {R"("score":9e-1,)", 1.0 - 0.9, true}, {"", 1.0, false},
    };
    for (const auto& c : cases) {
        auto list = candidates(one_recording(c.score, R"({"id":"r","title":"T"})"));
        ASSERT_EQ(list.size(), 1u) << c.score;
        EXPECT_EQ(list[0].ber, c.ber) << c.score;
        EXPECT_EQ(list[0].confident, c.confident) << c.score;
    }
    // Without a title nothing is confident; an empty title counts as none.
    for (const std::string rec :
         {R"({"id":"r"})", R"({"id":"r","title":""})", R"({"id":"r","title":null})"}) {
        auto list = candidates(one_recording(R"("score":1.0,)", rec));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].title, std::nullopt) << rec;
        EXPECT_FALSE(list[0].confident) << rec;
    }
}

TEST(AcoustidAnswer, ArtistCredits) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"([{"name":"A","joinphrase":" & "},{"name":"B"}])", "A & B"},
        {R"([{"name":"A"},{"name":"B"},{"name":"C"}])", "A, B, C"},
        {R"([{"name":"A","joinphrase":" feat. "}])", "A"},
        {R"([{"name":"A","joinphrase":""},{"name":"B"}])", "AB"},
        {R"([{"name":"A","joinphrase":null},{"name":""}])", "A, "},
        {"[]", std::nullopt},
    };
    for (const auto& [artists, text] : cases) {
        auto list = candidates(one_recording("", R"({"id":"r","artists":)" + artists + "}"));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].artist, text) << artists;
    }
}

TEST(AcoustidAnswer, RefusedKeys) {
    const std::string refusal_tail =
        "): an application key comes from registering an application at "
        "acoustid.org/new-application";
    EXPECT_EQ(failure(fixture("lookup_refused.json")),
              "AcoustID refused the application key (invalid API key" + refusal_tail);
    EXPECT_EQ(failure(R"({"status":"error","error":{"code":4}})"),
              "AcoustID refused the application key (invalid" + refusal_tail);
    EXPECT_EQ(failure(R"({"status":"error","error":{"code":4,"message":null}})"),
              "AcoustID refused the application key (invalid" + refusal_tail);
    EXPECT_EQ(failure(R"({"status":"error","error":{"code":6,"message":"no API key given"}})"),
              "AcoustID refused the application key (no API key given" + refusal_tail);
    EXPECT_EQ(failure(R"({"status":"error","error":{"message":"your API key was blocked"}})"),
              "AcoustID refused the application key (your API key was blocked" + refusal_tail);
}

TEST(AcoustidAnswer, OtherRefusalsQuoteTheBody) {
    const std::string lower =
        R"({"status":"error","error":{"code":3,"message":"invalid api key"}})";
    EXPECT_EQ(failure(lower), "AcoustID: " + lower);
    const std::string capital_ok = R"({"status":"OK","results":[]})";
    EXPECT_EQ(failure(capital_ok), "AcoustID: " + capital_ok);
    EXPECT_EQ(failure(R"({"status":""})"), R"(AcoustID: {"status":""})");
}

TEST(AcoustidAnswer, TheQuotedBodyIsCutAtThreeHundredCharacters) {
    std::string padding;
    while (padding.size() < 800) padding += "é";  // 400 characters of two bytes
    const std::string body = R"({"status":"error","pad":")" + padding + R"("})";
    const std::string text = failure(body);
    ASSERT_TRUE(text.starts_with("AcoustID: "));
    const std::string quoted = text.substr(10);
    // 300 characters: 25 of the opening ASCII, then 275 two-byte ones.
    EXPECT_EQ(quoted.size(), 25u + 275u * 2u);
    EXPECT_EQ(quoted, body.substr(0, quoted.size()));
}

TEST(AcoustidAnswer, UnreadableBodies) {
    const std::string cases[] = {
        "",
        "not json",
        R"({"status":"ok"} {})",
        R"({"status":null})",
        R"({"status":"ok","status":"ok"})",
        R"({"status":"ok","results":null})",
        R"({"status":"error","error":{"code":4.5}})",
        R"({"status":"error","error":{"code":1e2}})",
        R"({"status":"ok","results":[{"score":"0.9"}]})",
        R"({"results":[]})",
        R"({"status":"ok","results":[{"recordings":[{"title":"no id"}]}]})",
        R"({"status":"ok","results":[{"recordings":[{"id":"r","artists":[{"joinphrase":"x"}]}]}]})",
        R"({"status":"ok","results":[{"recordings":[{"id":7}]}]})",
        R"({"status":"ok","results":{}})",
        R"("ok")",
    };
    for (const auto& body : cases) {
        const std::string text = failure(body);
        EXPECT_TRUE(text.starts_with("AcoustID answer not understood: ")) << body << " -> " << text;
        EXPECT_NE(text.find(" at line "), std::string::npos) << body << " -> " << text;
    }
    EXPECT_TRUE(
        failure(R"({"status":"ok","status":"x"})")
            .starts_with(
                "AcoustID answer not understood: duplicate field `status` at line 1 column "));
    EXPECT_TRUE(
        failure(R"({"results":[]})")
            .starts_with(
                "AcoustID answer not understood: missing field `status` at line 1 column "));
}

TEST(AcoustidAnswer, RecordsMayComeAsArrays) {
    auto list = candidates(
        R"(["ok", [[0.95, [["r1", "T", [["A", " + "], ["B", null]], [[null], ["G"]]]]]], null])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (IdCandidate{"r1", std::nullopt, "T", "A + B", "G", 1.0 - 0.95, true}));
    // Trailing lists and the score may be left off; other fields may not.
    EXPECT_EQ(candidates(R"(["ok", [[]], null])"), std::vector<IdCandidate>{});
    EXPECT_TRUE(failure(R"(["ok"])").starts_with("AcoustID answer not understood: "));
    EXPECT_TRUE(failure(R"(["ok", [[1.0, [["r1", "T", [["B"]]]]]], null])")
                    .starts_with("AcoustID answer not understood: "));
    EXPECT_TRUE(failure(R"(["ok", [], null, 1])").starts_with("AcoustID answer not understood: "));
}

}  // namespace
}  // namespace vz::acoustid
