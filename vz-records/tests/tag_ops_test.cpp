#include "vz-records/tag_ops.h"

#include "support.h"

namespace vz::records::tag {
namespace {

using vz::records::testing::via_text;
using vz::records::testing::via_value;

struct OpCase {
    std::string input;
    std::string expected;  // text reading; "ok:" compact or "err:" message
};

// Reading from text: the written form keeps declared order, the tag first.
const OpCase text_cases[] = {
    {R"({"op":"number"})", R"(ok:{"op":"number","start":1})"},
    {R"({"op":"number","start":0})", R"(ok:{"op":"number","start":0})"},
    {R"({"op":"copy","from":"artist","to":"album_artist"})",
     R"(ok:{"op":"copy","from":"artist","to":"album_artist","only_empty":false})"},
    {R"({"field":"title","op":"clean"})", R"(ok:{"op":"clean","field":"title"})"},
    {R"(["set","genre","Jazz"])", R"(ok:{"op":"set","field":"genre","value":"Jazz"})"},
    {R"(["number"])", R"(ok:{"op":"number","start":1})"},
    {R"(["replace","title","a","b"])",
     R"(ok:{"op":"replace","field":"title","find":"a","with":"b","regex":false,"ignore_case":false,"whole_word":false})"},
    {R"({"op":"replace","field":"t","find":"x","with":"y","regex":false,"ignore_case":true,"whole_word":true})",
     R"(ok:{"op":"replace","field":"t","find":"x","with":"y","regex":false,"ignore_case":true,"whole_word":true})"},
    {R"({"op":"case","field":"title","style":"fix_caps"})",
     R"(ok:{"op":"case","field":"title","style":"fix_caps"})"},
    {R"({"op":"case","field":"title","style":1})",
     R"(ok:{"op":"case","field":"title","style":"sentence"})"},
    {R"({"op":"case","field":"title","style":{"title":null}})",
     R"(ok:{"op":"case","field":"title","style":"title"})"},
    {R"({"op":"case","field":"title","style":{"title":{}}})",
     R"(ok:{"op":"case","field":"title","style":"title"})"},
    {R"({"op":"from_name","pattern":"%artist%/%track% %title%"})",
     R"(ok:{"op":"from_name","pattern":"%artist%/%track% %title%"})"},
    // Faults.
    {R"({"op":"set","field":"title"})", "err:missing field `value`"},
    {R"({"op":"set","field":"title","value":"x","extra":1})",
     "err:unknown field `extra`, expected `field` or `value`"},
    {R"({"op":"Set","field":"title","value":"x"})",
     "err:unknown variant `Set`, expected one of `set`, `replace`, `case`, `clean`, `from_name`, "
     "`number`, `copy` at line 1 column 11"},
    {R"(["set","genre"])", "err:invalid length 1, expected struct variant Op::Set with 2 elements"},
    {"[]", "err:missing field `op` at line 1 column 2"},
    {R"({"field":"title"})", "err:missing field `op` at line 1 column 17"},
    {R"({"op":"number","start":-1})", "err:invalid value: integer `-1`, expected u32"},
    {R"({"op":"number","start":4294967296})",
     "err:invalid value: integer `4294967296`, expected u32"},
    {R"({"op":"case","field":"title","style":"Title"})",
     "err:unknown variant `Title`, expected one of `title`, `sentence`, `fix_caps`"},
    {R"({"op":"case","field":"title","style":3})",
     "err:invalid value: integer `3`, expected variant index 0 <= i < 3"},
    {R"({"op":"case","field":"title","style":{"title":1}})",
     "err:invalid type: integer `1`, expected unit variant"},
    {R"({"op":"clean","field":"a","op":"clean"})", "err:duplicate field `op` at line 1 column 30"},
    {R"({"op":"clean","field":"a","field":"b"})", "err:duplicate field `field`"},
    {"null", "err:invalid type: null, expected internally tagged enum Op at line 1 column 4"},
    {R"("set")",
     "err:invalid type: string \"set\", expected internally tagged enum Op at line 1 column 5"},
    {R"({"op":1,"field":"a"})", "err:"},
    {R"(["number",1,2])", "err:invalid length 2, expected 1 element in sequence"},
};

TEST(TagOps, ReadFromText) {
    for (const auto& c : text_cases) {
        std::string got = via_text<Op>(c.input);
        // Errors inside an operation's body are found once the whole body is held,
        // so they carry no position; the tag's own errors do.
        if (c.expected == "err:")
            EXPECT_TRUE(got.starts_with(c.expected)) << c.input << " -> " << got;
        else
            EXPECT_EQ(got, c.expected) << c.input;
    }
}

TEST(TagOps, ValueAndTextReadAlike) {
    // The same messages without positions, from a parsed value.
    for (const auto& c : text_cases) {
        if (c.input.find(R"("op":"clean","field":"a",)") != std::string::npos) continue;  // twice
        std::string got = via_value<Op>(c.input);
        std::string want = c.expected;
        if (auto at = want.find(" at line"); at != std::string::npos) want.resize(at);
        EXPECT_TRUE(got.starts_with(want)) << c.input << " -> " << got;
    }
}

TEST(TagOps, WrittenAsValueHasEveryFieldByKey) {
    Op op{CopyOp{"artist", "album_artist", false}};
    EXPECT_EQ(vz::json::json_value_to_string(write_tag_op(op)),
              R"({"from":"artist","only_empty":false,"op":"copy","to":"album_artist"})");
    Op c{CaseOp{"title", Case::fix_caps}};
    EXPECT_EQ(vz::json::json_value_to_string(write_tag_op(c)),
              R"({"field":"title","op":"case","style":"fix_caps"})");
}

TEST(TagOps, ListsReadWholeOrFailAtFirstBadElement) {
    auto empty = read_tag_ops_text("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto two = read_tag_ops_text(R"([{"op":"number"},["clean","title"]])");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1], (Op{CleanOp{"title"}}));
    auto bad = read_tag_ops_text("[{\"op\":\"number\"},\n {\"op\":\"set\"}]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "missing field `field`");
    EXPECT_EQ(bad.error().line, 2u);
    auto not_list = read_tag_ops(vz::json::JsonValue::object());
    ASSERT_FALSE(not_list);
    EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");
}

TEST(TagOps, EveryOperationRoundTrips) {
    const Op ops[] = {
        Op{SetOp{"title", "Hé \"x\""}},
        Op{ReplaceOp{"album", "(\\d+)", "$1", true, true, false}},
        Op{CaseOp{"artist", Case::sentence}},
        Op{CleanOp{"genre"}},
        Op{FromNameOp{"%_%/%disc%-%track% %title%"}},
        Op{NumberOp{7}},
        Op{CopyOp{"artist", "album_artist", true}},
    };
    for (const auto& op : ops) {
        auto text = vz::json::to_json_text(op);
        ASSERT_TRUE(text);
        auto back = vz::json::read_json_text<Op>(*text);
        ASSERT_TRUE(back) << *text << ": " << back.error().display();
        EXPECT_EQ(*back, op) << *text;
        auto from_value = read_tag_op(write_tag_op(op));
        ASSERT_TRUE(from_value);
        EXPECT_EQ(*from_value, op);
    }
}

}  // namespace
}  // namespace vz::records::tag
