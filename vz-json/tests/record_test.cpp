// Records read from the three sources (a parsed value, text, bytes) and the answers
// they give for the same input: the messages, their positions, duplicate keys,
// extra list elements and the held-back body of tagged records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "vz-json/record.h"
#include "vz-json/tests/fixtures.h"

namespace {

using namespace vz::json;
using namespace fixtures;

enum class From { value, text, bytes };

// "ok <compact text>" or the error's display text. From a value the input is first
// parsed with parse_json_text, which must succeed.
template <class T>
std::string run(From from, std::string_view input) {
    std::expected<T, JsonError> r;
    if (from == From::value) {
        auto v = parse_json_text(input);
        if (!v) return "parse failed: " + v.error().display();
        r = read_json_value<T>(*v);
    } else if (from == From::text) {
        r = read_json_text<T>(input);
    } else {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(input.data()),
                                            input.size());
        r = read_json_bytes<T>(bytes);
    }
    if (!r) return r.error().display();
    auto text = to_json_text(*r);
    if (!text) return "write failed: " + text.error().display();
    return "ok " + *text;
}

using Runner = std::string (*)(From, std::string_view);

struct Case {
    const char* name;
    Runner run;
    From from;
    const char* input;
    const char* expected;
};

constexpr From V = From::value;
constexpr From T = From::text;
constexpr From B = From::bytes;

const Case cases[] = {
    // Shapes of a record.
    {"fix object", run<Fix>, T, R"({"name":"n","ops":[]})",
     R"(ok {"name":"n","when":null,"ops":[]})"},
    {"fix list", run<Fix>, T, R"(["n",null,[]])", R"(ok {"name":"n","when":null,"ops":[]})"},
    {"fix list too short", run<Fix>, T, R"(["n",null])",
     "invalid length 2, expected struct Fix with 3 elements at line 1 column 10"},
    {"fix list too short value", run<Fix>, V, R"(["n",null])",
     "invalid length 2, expected struct Fix with 3 elements"},
    {"fix list without defaulted when", run<Fix>, T, R"(["n"])",
     "invalid length 2, expected struct Fix with 3 elements at line 1 column 5"},
    {"fix unknown key refused", run<Fix>, T, R"({"name":"n","ops":[],"x":1})",
     "unknown field `x`, expected one of `name`, `when`, `ops` at line 1 column 24"},
    {"fix unknown key refused value", run<Fix>, V, R"({"name":"n","ops":[],"x":1})",
     "unknown field `x`, expected one of `name`, `when`, `ops`"},
    {"unknown key with spaces before colon", run<Fix>, T, "{\"x\"  : 1}",
     "unknown field `x`, expected one of `name`, `when`, `ops` at line 1 column 6"},
    {"record that skips reads extra key", run<Opt>, T, R"({"a":"x","zz":{"deep":[1,2,{}]}})",
     R"(ok {"a":"x","b":null})"},
    {"two known keys", run<When>, T, R"({"field":"f"})",
     "missing field `values` at line 1 column 13"},
    {"one field names one", run<Clear>, T, R"({"f":1})",
     "unknown field `f`, expected `field` at line 1 column 4"},
    {"two fields name both", run<Set>, T, R"({"x":1})",
     "unknown field `x`, expected `field` or `value` at line 1 column 4"},
    {"no fields", run<Strict0>, T, R"({"x":1})",
     "unknown field `x`, there are no fields at line 1 column 4"},
    {"missing field names the first in declared order", run<Fix>, V, R"({"when":null})",
     "missing field `name`"},
    {"missing field at the closing brace", run<Fix>, T, "{\"ops\":[]\n }",
     "missing field `name` at line 2 column 2"},
    {"wrong kind for a record", run<Fix>, T, R"("fix")",
     "invalid type: string \"fix\", expected struct Fix at line 1 column 5"},
    {"wrong kind for a record value", run<Fix>, V, "3",
     "invalid type: integer `3`, expected struct Fix"},
    {"null for a record", run<Fix>, T, "null",
     "invalid type: null, expected struct Fix at line 1 column 4"},
    {"all optional from empty object", run<Opt>, T, "{}", R"(ok {"a":null,"b":null})"},
    {"all optional from empty list", run<Opt>, T, "[]",
     "invalid length 0, expected struct Opt with 2 elements at line 1 column 2"},
    {"all optional from empty list value", run<Opt>, V, "[]",
     "invalid length 0, expected struct Opt with 2 elements"},
    {"one field says element", run<One>, T, "[]",
     "invalid length 0, expected struct One with 1 element at line 1 column 2"},
    {"optional given as null in a list", run<Opt>, T, "[null,null]", R"(ok {"a":null,"b":null})"},

    // Duplicate keys: refused from text and bytes; the later value wins in a value.
    {"duplicate from text", run<Opt>, T, R"({"a":"x","a":"y"})",
     "duplicate field `a` at line 1 column 12"},
    {"duplicate from bytes", run<Opt>, B, R"({"a":"x","a":"y"})",
     "duplicate field `a` at line 1 column 12"},
    {"duplicate from value", run<Opt>, V, R"({"a":"x","a":"y"})", R"(ok {"a":"y","b":null})"},
    {"unknown key twice is skipped twice", run<Opt>, T, R"({"q":1,"q":2})",
     R"(ok {"a":null,"b":null})"},

    // Extra list elements.
    {"extra element from text", run<One>, T, "[1, 2]", "trailing characters at line 1 column 5"},
    {"extra element from value", run<One>, V, "[1,2]",
     "invalid length 2, expected fewer elements in array"},
    {"extra comma from text", run<One>, T, "[1,]", "trailing comma at line 1 column 4"},
    {"trailing comma in object", run<Opt>, T, R"({"a":"x",})",
     "trailing comma at line 1 column 10"},

    // Numbers by width.
    {"u32 given a float", run<One>, T, R"({"n":1.0})",
     "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
    {"u32 given 1e2", run<One>, V, R"({"n":1e2})",
     "invalid type: floating point `100.0`, expected u32"},
    {"u32 given -1", run<One>, T, R"({"n":-1})",
     "invalid value: integer `-1`, expected u32 at line 1 column 7"},
    {"u32 given a text", run<One>, T, R"({"n":"5"})",
     "invalid type: string \"5\", expected u32 at line 1 column 8"},
    {"u32 given a list", run<One>, T, R"({"n": [5]})",
     "invalid type: sequence, expected u32 at line 1 column 6"},
    {"u32 too large", run<One>, V, R"({"n":4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {"u8 too large", run<Sizes>, T, R"({"u8":256})",
     "invalid value: integer `256`, expected u8 at line 1 column 9"},
    {"i32 too small", run<Sizes>, T, R"({"i32":-2147483649})",
     "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
    {"i64 given u64 max", run<Sizes>, V, R"({"i64":18446744073709551615})",
     "invalid value: integer `18446744073709551615`, expected i64"},
    {"beyond 64 bits is a float", run<Sizes>, T, R"({"u64":18446744073709551616})",
     "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
    {"floats take integers", run<Sizes>, T, "[0,0,0,0,0,5,-5,false]",
     R"(ok {"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f32":5.0,"f64":-5.0,"flag":false})"},
    {"f32 beyond its range is infinity, written null", run<Sizes>, T,
     "[0,0,0,0,0,1e300,1e300,true]",
     R"(ok {"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f32":null,"f64":1e300,"flag":true})"},
    {"f64 given null", run<Sizes>, T, "[0,0,0,0,0,0,null,true]",
     "invalid type: null, expected f64 at line 1 column 17"},
    {"boolean given 1", run<Sizes>, T, "[0,0,0,0,0,0,0,1]",
     "invalid type: integer `1`, expected a boolean at line 1 column 16"},
    {"misspelt true", run<Sizes>, T, "[0,0,0,0,0,0,0,tru]", "expected ident at line 1 column 19"},
    {"number out of range in a field", run<Sizes>, T, R"({"f64":1e400})",
     "number out of range at line 1 column 12"},

    // Enumerations.
    {"enumeration text", run<When>, T, R"({"field":"f","test":"contains","values":[]})",
     R"(ok {"field":"f","test":"contains","values":[]})"},
    {"enumeration in another case", run<When>, T, R"({"field":"f","test":"Is","values":[]})",
     "unknown variant `Is`, expected one of `is`, `contains`, `matches` at line 1 column 24"},
    {"enumeration as one-key object", run<When>, T,
     R"({"field":"f","test":{"matches":null},"values":[]})",
     R"(ok {"field":"f","test":"matches","values":[]})"},
    {"enumeration object with two keys from value", run<When>, V,
     R"({"field":"f","test":{"is":null,"matches":null},"values":[]})",
     "invalid value: map, expected map with a single key"},
    {"enumeration empty object from value", run<When>, V, R"({"field":"f","test":{},"values":[]})",
     "invalid value: map, expected map with a single key"},
    {"enumeration empty object from text", run<When>, T, R"({"field":"f","test":{},"values":[]})",
     "expected value at line 1 column 22"},
    {"enumeration object with two keys from text", run<When>, T,
     R"({"field":"f","test":{"is":null,"matches":null},"values":[]})",
     "expected value at line 1 column 30"},
    {"enumeration number from value", run<When>, V, R"({"field":"f","test":1,"values":[]})",
     "invalid type: integer `1`, expected string or map"},
    {"enumeration number from text", run<When>, T, R"({"field":"f","test":1,"values":[]})",
     "expected value at line 1 column 21"},
    {"defaulted enumeration in a list", run<When>, T, R"(["f"])",
     "invalid length 2, expected struct When with 3 elements at line 1 column 5"},
    {"defaulted enumeration absent", run<When>, T, R"({"values":["a"],"field":"f"})",
     R"(ok {"field":"f","test":"is","values":["a"]})"},

    // Tagged records.
    {"tag last reads as tag first", run<Msg>, T, R"({"name":"Den","msg":"join"})",
     R"(ok {"msg":"join","name":"Den","version":1})"},
    {"tag anywhere, unknown member skipped", run<Msg>, B,
     R"({"version":2,"msg":"join","name":"Den","extra":true})",
     R"(ok {"msg":"join","name":"Den","version":2})"},
    {"tagged list form", run<Msg>, T, R"(["join","Den"])",
     R"(ok {"msg":"join","name":"Den","version":1})"},
    {"tagged list too short, whole document", run<Msg>, T, R"(["join"])",
     "invalid length 0, expected struct variant Msg::Join with 2 elements"},
    {"tagged list too long", run<Msg>, T, R"(["join","Den",2,3])",
     "invalid length 3, expected 2 elements in sequence"},
    {"tagged list too long from value", run<Msg>, V, R"(["join","Den",2,3])",
     "invalid length 3, expected 2 elements in sequence"},
    {"unit variant takes no element", run<Msg>, T, R"(["leave",1])",
     "invalid length 1, expected 0 elements in sequence"},
    {"unit variant skips members", run<Msg>, T, R"({"msg":"leave","x":1})",
     R"(ok {"msg":"leave"})"},
    {"tag in another case", run<Msg>, T, R"({"msg":"Join","name":"Den"})",
     "unknown variant `Join`, expected one of `join`, `leave`, `status`, `control` at line 1 "
     "column 13"},
    {"no tag", run<Msg>, T, R"({"name":"Den"})", "missing field `msg` at line 1 column 14"},
    {"no tag from value", run<Msg>, V, R"({"name":"Den"})", "missing field `msg`"},
    {"empty list has no tag", run<Msg>, T, "[]", "missing field `msg` at line 1 column 2"},
    {"tag twice", run<Msg>, T, R"({"msg":"leave","msg":"leave"})",
     "duplicate field `msg` at line 1 column 20"},
    {"tagged of another kind", run<Msg>, T, "7",
     "invalid type: integer `7`, expected internally tagged enum Msg at line 1 column 1"},
    {"tag number where indexes are not allowed", run<Msg>, T, R"({"msg":1})",
     "invalid type: integer `1`, expected variant identifier at line 1 column 8"},
    {"index tag", run<GroupOp>, T, R"({"frame":9,"op":1})", R"(ok {"op":"seek","frame":9})"},
    {"index tag out of range", run<GroupOp>, V, R"({"op":3})",
     "invalid value: integer `3`, expected variant index 0 <= i < 3"},
    {"index tag negative", run<GroupOp>, T, R"({"op":-1})",
     "invalid type: integer `-1`, expected variant identifier at line 1 column 8"},
    {"body field missing, whole document: no position", run<GroupOp>, T, R"({"op":"seek"})",
     "missing field `frame`"},
    {"body field duplicated", run<GroupOp>, T, R"({"op":"seek","frame":1,"frame":2})",
     "duplicate field `frame`"},
    {"body field of wrong kind", run<GroupOp>, T, R"({"op":"seek","frame":1.5})",
     "invalid type: floating point `1.5`, expected u64"},
    {"body error nested in a record takes the record's position", run<Control>, T,
     "{\"op\":{\"op\":\"seek\"} }", "missing field `frame` at line 1 column 21"},
    {"body error nested in a list", run<Fix>, T, R"({"name":"n","ops":[{"op":"set","field":"f"}]})",
     "missing field `value` at line 1 column 44"},
    {"variant refuses unknown keys", run<Fix>, T,
     R"({"name":"n","ops":[{"op":"clear","field":"f","x":0}]})",
     "unknown field `x`, expected `field` at line 1 column 52"},
    {"held-back value is validated", run<Msg>, T, R"({"name":[1,],"msg":"join"})",
     "trailing comma at line 1 column 12"},
    {"held-back number out of range", run<Msg>, T, R"({"x":1e999,"msg":"leave"})",
     "number out of range at line 1 column 10"},
    {"optional nested record absent and null read alike", run<Msg>, T,
     R"(["status","idle",true,null])",
     R"(ok {"msg":"status","status":"idle","cant":true,"heard":null})"},
    {"nested record in a body, list form", run<Msg>, T,
     R"({"msg":"status","status":"in_step","cant":false,"heard":[4,-5]})",
     R"(ok {"msg":"status","status":"in_step","cant":false,"heard":{"item":4,"pos_us":-5}})"},
    {"nested record in a body with an extra element", run<Msg>, T,
     R"({"msg":"status","status":"in_step","cant":false,"heard":[4,-5,6]})",
     "invalid length 3, expected 2 elements in sequence"},
    {"enumeration in a body given two keys", run<Msg>, T,
     R"({"msg":"status","status":{"idle":null,"in_step":null},"cant":false})",
     "invalid value: map, expected map with a single key"},
    {"enumeration in a body given a number", run<Msg>, T,
     R"({"msg":"status","status":1,"cant":false})",
     "invalid type: integer `1`, expected string or map"},
    {"nested family in a body", run<Msg>, T, R"({"msg":"control","op":{"frame":3,"op":"seek"}})",
     R"(ok {"msg":"control","op":{"op":"seek","frame":3}})"},
    {"queue item absent and null read alike", run<GroupOp>, V, R"({"op":"queue","ids":[]})",
     R"(ok {"op":"queue","ids":[],"item":null})"},
    {"queue list form needs the item", run<GroupOp>, T, R"(["queue",[1]])",
     "invalid length 1, expected struct variant Op::Queue with 2 elements"},
    {"play skips anything", run<GroupOp>, V, R"({"op":"play","seconds":[{"x":1}]})",
     R"(ok {"op":"play"})"},

    // Untagged families: the first alternative that reads wins.
    {"untagged picks by keys", run<Cond>, T, R"({"fact":"various","is":true})",
     R"(ok {"fact":"various","is":true})"},
    {"untagged nested", run<Cond>, T, R"({"not":{"not":{"fact":"f"}}})",
     R"(ok {"not":{"not":{"fact":"f"}}})"},
    {"untagged list of members", run<Cond>, V,
     R"({"all":[{"fact":"a"},{"not":{"fact":"b","is":false}}]})",
     R"(ok {"all":[{"fact":"a"},{"not":{"fact":"b","is":false}}]})"},
    {"untagged matches nothing", run<Cond>, T, R"({"fact":"fit","all":[]})",
     "data did not match any variant of untagged enum Cond"},
    {"untagged matches nothing inside a record", run<AllOf>, T, R"({"all":[{"x":1}] })",
     "data did not match any variant of untagged enum Cond at line 1 column 16"},
    {"untagged matches nothing from value", run<Cond>, V, R"([1])",
     "data did not match any variant of untagged enum Cond"},
    {"untagged piece is validated first", run<Cond>, T, R"({"fact":"a",})",
     "trailing comma at line 1 column 13"},

    {"defaulted optional may be left off a body list", run<Msg>, T, R"(["status","idle",true])",
     R"(ok {"msg":"status","status":"idle","cant":true,"heard":null})"},
    {"tagged list form with a field", run<GroupOp>, B, R"(["seek", 5])",
     R"(ok {"op":"seek","frame":5})"},
    {"play list form takes nothing after the tag", run<GroupOp>, T, R"(["play",{}])",
     "invalid length 1, expected 0 elements in sequence"},

    // Pairs and maps.
    {"pair", run<PairHolder>, T, R"({"p":[1,"x"],"m":{"b":"1","a":"2","b":"3"}})",
     R"(ok {"p":[1,"x"],"m":{"a":"2","b":"3"}})"},
    {"pair too short", run<PairHolder>, T, R"({"p":[1],"m":{}})",
     "invalid length 1, expected a tuple of size 2 at line 1 column 8"},
    {"pair too long", run<PairHolder>, T, R"({"p":[1,"x",2],"m":{}})",
     "trailing characters at line 1 column 13"},
    {"pair too long from value", run<PairHolder>, V, R"({"p":[1,"x",2],"m":{}})",
     "invalid length 3, expected fewer elements in array"},
    {"pair of another kind", run<PairHolder>, V, R"({"p":{},"m":{}})",
     "invalid type: map, expected a tuple of size 2"},
    {"map of another kind", run<PairHolder>, T, R"({"p":[1,"x"],"m":[]})",
     "invalid type: sequence, expected a map at line 1 column 17"},

    // Custom kinds.
    {"custom kind", run<Keyed>, T, R"({"key":"00ff","label":"x"})",
     R"(ok {"key":"00ff","label":"x"})"},
    {"custom kind refusal gets the record's position", run<Keyed>, T,
     R"({"key":"00fg","label":"x"})", "invalid hex \"00fg\" at line 1 column 13"},

    // Syntax inside records.
    {"empty input", run<Fix>, T, "", "EOF while parsing a value at line 1 column 0"},
    {"end inside a record", run<Fix>, T, R"({"name":"n")",
     "EOF while parsing an object at line 1 column 11"},
    {"missing colon", run<Fix>, T, R"({"name" "n"})", "expected `:` at line 1 column 9"},
    {"trailing characters after a record", run<Opt>, T, "{} x",
     "trailing characters at line 1 column 4"},
    {"trailing white space after a record", run<Opt>, T, "{} \t\r\n", R"(ok {"a":null,"b":null})"},
    {"raw tab in a text", run<Opt>, T, "{\"a\":\"x\ty\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
    {"escaped tab in a text", run<Opt>, T, R"({"a":"x\ty"})", R"(ok {"a":"x\ty","b":null})"},
    {"bytes not UTF-8 in a text", run<Opt>, B, "{\"a\":\"x\xff\"}",
     "invalid unicode code point at line 1 column 9"},
    {"bytes not UTF-8 outside a text", run<Opt>, B, "{\"a\":\xff}",
     "expected value at line 1 column 6"},
    {"skipped value must be well-formed", run<Opt>, T, R"({"zz":[1,}]})",
     "expected value at line 1 column 10"},
    {"skipped value of a bad literal", run<Opt>, T, R"({"zz":nul})",
     "expected ident at line 1 column 10"},
    {"positions count lines", run<Opt>, T, "{\n  \"a\": 5\n}",
     "invalid type: integer `5`, expected a string at line 2 column 8"},
};

class RecordTable : public ::testing::TestWithParam<Case> {};

TEST_P(RecordTable, GivesTheExpectedAnswer) {
    const Case& c = GetParam();
    EXPECT_EQ(c.run(c.from, c.input), c.expected) << c.name << "\ninput: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Nesting is counted from the record's own object.
TEST(RecordNesting, LimitCountsTheRecordItself) {
    std::string deep = "{\"info\":";  // Item.info holds any value
    std::string ok_input =
        R"({"title":"t","artist":"a","year":null,"note":null,"volume":0,"share":0,"paths":[],"read":[0,0],"fixed":{},"body":"jewel","info":)";
    // The record is level 1; its info may hold 126 more levels.
    std::string fine = ok_input + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_TRUE(read_json_text<Item>(fine).has_value())
        << read_json_text<Item>(fine).error().display();
    std::string too_deep = ok_input + std::string(127, '[') + std::string(127, ']') + "}";
    auto r = read_json_text<Item>(too_deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
    EXPECT_EQ(r.error().column, ok_input.size() + 127);
}

TEST(RecordNesting, SkippedValuesAreNotHeldToTheLimit) {
    std::string deep =
        "{\"zz\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"a\":\"x\"}";
    auto r = read_json_text<Opt>(deep);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->a, "x");
    // But still validated, however deep.
    std::string broken = "{\"zz\":" + std::string(100000, '[') + std::string(99999, ']') + "}";
    auto e = read_json_text<Opt>(broken);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message, "expected `,` or `]`");
}

TEST(RecordNesting, HeldBackValuesAreHeldToTheLimit) {
    // The tagged object is level 1; a held-back member may open 126 more.
    std::string fine =
        "{\"x\":" + std::string(126, '[') + std::string(126, ']') + ",\"msg\":\"leave\"}";
    EXPECT_TRUE(read_json_text<Msg>(fine).has_value());
    std::string too_deep =
        "{\"x\":" + std::string(127, '[') + std::string(127, ']') + ",\"msg\":\"leave\"}";
    auto r = read_json_text<Msg>(too_deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "recursion limit exceeded at line 1 column 132");
}

TEST(RecordRead, NothingOfAFailedRecordSurvives) {
    auto r = read_json_text<Fix>(
        R"({"name":"n","ops":[{"op":"set","field":"f","value":"v"},{"op":"bad"}]})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "unknown variant `bad`, expected `set` or `clear` at line 1 column 67");
}

TEST(RecordRead, ValuesOfEveryKindReadBackFromTheirCompactText) {
    Item item;
    item.title = "T\"itle\n";
    item.artist = "Ä";
    item.year = -5;
    item.ry = 0.25f;
    item.volume = 0.1f;
    item.share = 1e-7;
    item.paths = {"/music/a.flac", "/music/ü.mp3"};
    item.read = {3, 18446744073709551615ULL};
    item.fixed = {{"b", "2"}, {"a", "1"}};
    item.body = Body::slim;
    item.info = *parse_json_text(R"({"z":[1,-2,3.5,null,true,"s"],"a":{}})");
    auto text = to_json_text(item);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(
        *text,
        R"({"title":"T\"itle\n","artist":"Ä","year":-5,"note":null,"ry":0.25,"volume":0.1,)"
        R"("share":1e-7,"paths":["/music/a.flac","/music/ü.mp3"],"read":[3,18446744073709551615],)"
        R"("fixed":{"a":"1","b":"2"},"body":"slim","info":{"a":{},"z":[1,-2,3.5,null,true,"s"]}})");
    for (From from : {From::text, From::value}) {
        std::string again = run<Item>(from, *text);
        EXPECT_EQ(again, "ok " + *text);
    }
}

}  // namespace

namespace {

// Mutated documents never break the reader: each read either succeeds, and then
// the record's compact text reads back to the same text from every source, or
// fails with a message whose position lies within the input.
template <class T>
void check_mutations(const std::vector<std::string>& seeds, unsigned seed) {
    std::mt19937 rng(seed);
    static const char bytes[] = {'"', '\\', ',',    ']', '}', '[', '{',
                                 ':', '1',  '\xff', 'e', 'n', ' '};
    for (int i = 0; i < 3000; ++i) {
        std::string doc = seeds[rng() % seeds.size()];
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n && !doc.empty(); ++k) {
            std::size_t at = rng() % doc.size();
            switch (rng() % 3) {
                case 0:
                    doc[at] = bytes[rng() % sizeof bytes];
                    break;
                case 1:
                    doc.erase(at, 1);
                    break;
                default:
                    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes[rng() % sizeof bytes]);
            }
        }
        auto r = read_json_text<T>(doc);
        // The straight road for tagged objects gives exactly what holding back gives.
        detail::tagged_fast_path = false;
        std::string held_back = run<T>(From::text, doc);
        detail::tagged_fast_path = true;
        EXPECT_EQ(run<T>(From::text, doc), held_back) << doc;
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
            if (r.error().has_position()) {
                std::size_t lines =
                    1 + static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '\n'));
                EXPECT_LE(r.error().line, lines) << doc;
                EXPECT_LE(r.error().column, doc.size()) << doc;
            }
            continue;
        }
        std::string text = *to_json_text(*r);
        EXPECT_EQ(run<T>(From::text, text), "ok " + text) << doc;
        EXPECT_EQ(run<T>(From::value, text), "ok " + text) << doc;
    }
}

TEST(RecordRead, MutatedDocumentsReadOrFailCleanly) {
    check_mutations<Fix>(
        {R"({"name":"n","when":{"field":"f","test":"is","values":["a","b"]},"ops":[{"op":"set","field":"f","value":"v"},{"op":"clear","field":"g"}]})",
         R"(["n",["f","matches",["x"]],[["set","f","v"]]])"},
        1);
    check_mutations<Msg>(
        {R"({"msg":"status","status":"in_step","cant":false,"heard":{"item":1,"pos_us":-2}})",
         R"({"msg":"control","op":{"op":"queue","ids":[1,2,3],"item":2}})", R"(["join","Den",2])"},
        2);
    check_mutations<Cond>({R"({"all":[{"fact":"a","is":true},{"not":{"fact":"b"}}]})"}, 3);
}

}  // namespace
