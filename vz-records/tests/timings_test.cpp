#include "vz-records/timings.h"

#include "support.h"

namespace vz::records::timings {
namespace {

using vz::records::testing::Case;
using vz::records::testing::via_text;

const Case word_cases[] = {
    {R"({"ms":1200,"end_ms":1500,"text":"love","score":0.8,"pitch":3})",
     R"(ok:{"ms":1200,"end_ms":1500,"text":"love","score":0.8})"},
    {R"([1200,1500,"love",0.8])", R"(ok:{"ms":1200,"end_ms":1500,"text":"love","score":0.8})"},
    {R"({"ms":1200,"end_ms":1500,"text":"love"})", "err:missing field `score` at line 1 column 39"},
    {R"({"ms":-5,"end_ms":1,"text":"a","score":1})",
     "err:invalid value: integer `-5`, expected u64 at line 1 column 8"},
    {R"({"ms":1.5,"end_ms":1,"text":"a","score":1})",
     "err:invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
    {R"([1,2,"a"])",
     "err:invalid length 3, expected struct Word with 4 elements at line 1 column 9"},
    {R"({"ms":1,"end_ms":2,"text":"a","score":0.1})",
     R"(ok:{"ms":1,"end_ms":2,"text":"a","score":0.1})"},
};

TEST(WordTimings, Words) {
    for (const auto& c : word_cases) EXPECT_EQ(via_text<Word>(c.input), c.expected) << c.input;
}

TEST(WordTimings, BodyRoundTripsAndBadBodyIsNoTimings) {
    const std::string body = R"([[{"ms":0,"end_ms":400,"text":"a","score":1}],[]])";
    auto lines = read_word_lines(body);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0][0], (Word{0, 400, "a", 1.0f}));
    EXPECT_TRUE((*lines)[1].empty());
    EXPECT_EQ(write_word_lines(*lines), R"([[{"ms":0,"end_ms":400,"text":"a","score":1.0}],[]])");
    EXPECT_EQ(read_word_lines(write_word_lines(*lines)), lines);
    EXPECT_FALSE(read_word_lines_lenient(R"([[{"ms":0}]])"));
    EXPECT_FALSE(read_word_lines_lenient("[[]] x"));
}

TEST(WordTimings, StemsReadLeniently) {
    const std::string text = R"({"vocals":"/s/v.wav","accompaniment":"/s/a.wav"})";
    auto stems = read_stems_lenient(text);
    ASSERT_TRUE(stems);
    EXPECT_EQ(stems->vocals, "/s/v.wav");
    EXPECT_EQ(*write_stems(*stems), text);
    EXPECT_FALSE(read_stems_lenient(text + "}"));
    EXPECT_FALSE(read_stems_lenient(std::nullopt));
    EXPECT_FALSE(read_stems_lenient(R"({"vocals":"/v"})"));
    EXPECT_TRUE(read_stems_lenient(text + " \n"));
    auto bad = write_stems(Stems{std::filesystem::path("/s/\xff.wav"), "/a"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
}

TEST(WordTimings, Cues) {
    auto cues = read_cues(R"([{"start_ms":0,"end_ms":10,"text":"x"},[10,20,"y"]])");
    ASSERT_TRUE(cues);
    EXPECT_EQ(write_cues(*cues),
              R"([{"start_ms":0,"end_ms":10,"text":"x"},{"start_ms":10,"end_ms":20,"text":"y"}])");
    EXPECT_EQ(read_cues(R"([[1,2]])").error().message,
              "invalid length 2, expected struct Cue with 3 elements");
}

TEST(AlignerOptions, SettingAndChecks) {
    EXPECT_EQ(*read_aligner_options(std::nullopt), (Options{true, Window::lines, false, true}));
    EXPECT_EQ(*read_aligner_options(std::string(
                  R"({"separate":false,"window":"song","quantize":true,"keep_stems":false})")),
              (Options{false, Window::song, true, false}));
    EXPECT_EQ(read_aligner_options(std::string(R"({"separate": false})")).error().display(),
              "missing field `window` at line 1 column 19");
    EXPECT_EQ(check_aligner_options(
                  R"({"window": "page", "separate": true, "quantize": false, "keep_stems": true})")
                  .error()
                  .display(),
              "unknown variant `page`, expected `lines` or `song` at line 1 column 17");
    EXPECT_EQ(check_aligner_options(
                  R"({"window":{"song":null},"separate":true,"quantize":false,"keep_stems":true})")
                  ->window,
              Window::song);
    EXPECT_EQ(check_aligner_options(R"([true,"lines",false,true] x)").error().message,
              "trailing characters");
    EXPECT_EQ(check_aligner_options(R"([true,"lines"])").error().message,
              "invalid length 2, expected struct Options with 4 elements");
    EXPECT_EQ(vz::json::json_value_to_string(aligner_options_value(Options{})),
              R"({"keep_stems":true,"quantize":false,"separate":true,"window":"lines"})");
}

}  // namespace
}  // namespace vz::records::timings
