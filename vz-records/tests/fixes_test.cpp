#include "vz-records/fixes.h"

#include "support.h"

namespace vz::records::fix {
namespace {

struct Case {
    std::string input;
    std::string expected;            // from a value: "ok:<compact>" or "err:<display>"
    std::string text_expected = {};  // from text, where it differs
};
using vz::records::testing::via_text;
using vz::records::testing::via_value;

const std::string number_op = R"({"op":"number","start":1})";

// Read from a value (the API parameter): no positions.
const Case value_cases[] = {
    {R"({"name":"x","ops":[]})", R"(ok:{"name":"x","when":null,"ops":[]})"},
    {R"({"name":"x","when":null,"ops":[{"op":"number"}]})",
     R"(ok:{"name":"x","when":null,"ops":[{"op":"number","start":1}]})"},
    {R"({"name":"x","ops":[],"note":1})",
     "err:unknown field `note`, expected one of `name`, `when`, `ops`"},
    {R"({"ops":[]})", "err:missing field `name`"},
    {R"({"name":"x"})", "err:missing field `ops`"},
    {R"({"name":"x","when":{"field":"genre","values":["rock"]},"ops":[]})",
     R"(ok:{"name":"x","when":{"field":"genre","test":"is","values":["rock"]},"ops":[]})"},
    {R"({"name":"x","when":{"field":"genre"},"ops":[]})", "err:missing field `values`"},
    {R"({"name":"x","when":{"field":"genre","values":[],"x":0},"ops":[]})",
     "err:unknown field `x`, expected one of `field`, `test`, `values`"},
    {R"(["x"])", "err:invalid length 2, expected struct Fix with 3 elements"},
    {R"([])", "err:invalid length 0, expected struct Fix with 3 elements"},
    {R"(["x",null,[]])", R"(ok:{"name":"x","when":null,"ops":[]})"},
    {R"(["x",null,[],1])", "err:invalid length 4, expected fewer elements in array",
     "err:trailing characters at line 1 column 14"},
    {R"(["x",["title"],[]])", "err:invalid length 2, expected struct When with 3 elements"},
    {R"(["x",[],[]])", "err:invalid length 0, expected struct When with 3 elements"},
    {R"(["x",["title",["a"]],[]])", "err:invalid type: sequence, expected string or map",
     "err:expected value at line 1 column 15"},
    {R"(["x",["title","contains",["a"]],[]])",
     R"(ok:{"name":"x","when":{"field":"title","test":"contains","values":["a"]},"ops":[]})"},
    {R"({"name":"x","when":{"field":"g","test":{"is":null},"values":[]},"ops":[]})",
     R"(ok:{"name":"x","when":{"field":"g","test":"is","values":[]},"ops":[]})"},
    {R"({"name":"x","when":{"field":"g","test":{},"values":[]},"ops":[]})",
     "err:invalid value: map, expected map with a single key",
     "err:expected value at line 1 column 41"},
    {R"({"name":"x","when":{"field":"g","test":{"is":null,"contains":null},"values":[]},"ops":[]})",
     "err:invalid value: map, expected map with a single key",
     "err:expected value at line 1 column 49"},
    {R"({"name":"x","when":{"field":"g","test":"Is","values":[]},"ops":[]})",
     "err:unknown variant `Is`, expected one of `is`, `contains`, `matches`"},
    {R"({"name":"x","when":{"field":"g","test":3,"values":[]},"ops":[]})",
     "err:invalid type: integer `3`, expected string or map",
     "err:expected value at line 1 column 40"},
    {R"("x")", "err:invalid type: string \"x\", expected struct Fix"},
    {R"({"name":"x","ops":[{"op":"set","field":"title"}]})", "err:missing field `value`"},
};

TEST(Fixes, ReadFromValue) {
    for (const auto& c : value_cases) EXPECT_EQ(via_value<Fix>(c.input), c.expected) << c.input;
}

TEST(Fixes, TextReadsLikeValueAndAddsPositions) {
    for (const auto& c : value_cases) {
        std::string got = via_text<Fix>(c.input);
        const std::string& want = c.text_expected.empty() ? c.expected : c.text_expected;
        EXPECT_TRUE(got.starts_with(want)) << c.input << " -> " << got;
    }
    EXPECT_EQ(via_text<Fix>(R"({"name":"x","name":"y","ops":[]})"),
              "err:duplicate field `name` at line 1 column 18");
    EXPECT_EQ(
        via_text<Fix>("{\"name\":\"x\",\n\"ops\":[],\"note\":1}"),
        "err:unknown field `note`, expected one of `name`, `when`, `ops` at line 2 column 15");
    EXPECT_EQ(via_text<Fix>(R"({"name":"x","ops":[]} x)"),
              "err:trailing characters at line 1 column 23");
}

TEST(Fixes, WrittenByKeyAsValueAndInDeclaredOrderForStorage) {
    Fix f{"Caps", When{"genre", fix::Test::matches, {"^rock"}}, {tag::Op{tag::CleanOp{"title"}}}};
    EXPECT_EQ(vz::json::json_value_to_string(write_fix(f)),
              R"({"name":"Caps","ops":[{"field":"title","op":"clean"}],)"
              R"("when":{"field":"genre","test":"matches","values":["^rock"]}})");
    EXPECT_EQ(fix_to_text(f),
              R"({"name":"Caps","when":{"field":"genre","test":"matches","values":["^rock"]},)"
              R"("ops":[{"op":"clean","field":"title"}]})");
    auto back = read_fix_text(fix_to_text(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
    Fix none{"All", std::nullopt, {tag::Op{tag::NumberOp{3}}}};
    EXPECT_EQ(fix_to_text(none), R"({"name":"All","when":null,"ops":[{"op":"number","start":3}]})");
    auto back2 = read_fix(write_fix(none));
    ASSERT_TRUE(back2);
    EXPECT_EQ(*back2, none);
}

TEST(Fixes, ListEntry) {
    SavedFix e{Fix{"n", std::nullopt, {}}, "fix:17", 0};
    EXPECT_EQ(vz::json::json_value_to_string(saved_fix_value(e)),
              R"({"fix":{"name":"n","ops":[],"when":null},"subject":"fix:17","tracks":0})");
}

TEST(Fixes, LastSavedFixIsTheNewestThatReads) {
    const std::string older = R"({"name":"old","when":null,"ops":[]})";
    const std::string newer = R"({"name":"new","when":null,"ops":[]})";
    std::vector<std::optional<std::string>> both{older, newer};
    EXPECT_EQ(last_saved_fix(both)->name, "new");
    std::vector<std::optional<std::string>> stopped{older, std::nullopt};
    EXPECT_EQ(last_saved_fix(stopped)->name, "old");
    std::vector<std::optional<std::string>> broken{older, std::string("{not json")};
    EXPECT_EQ(last_saved_fix(broken)->name, "old");
    std::vector<std::optional<std::string>> nothing{std::nullopt, std::string("[]")};
    EXPECT_FALSE(last_saved_fix(nothing));
    EXPECT_FALSE(last_saved_fix({}));
}

}  // namespace
}  // namespace vz::records::fix
