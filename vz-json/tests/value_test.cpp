// The value model, the value reader's messages and positions, and the writers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vz-json/json.h"
#include "vz-json/record.h"
#include "vz-json/tests/fixtures.h"

namespace {

using namespace vz::json;

std::string answer(std::string_view input) {
    auto r = parse_json_text(input);
    if (!r) return r.error().display();
    return "ok " + json_value_to_string(*r);
}

struct SyntaxCase {
    const char* input;
    const char* expected;
};

const SyntaxCase syntax_cases[] = {
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"[1", "EOF while parsing a list at line 1 column 2"},
    {"[1,", "EOF while parsing a value at line 1 column 3"},
    {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
    {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
    {"\"abc", "EOF while parsing a string at line 1 column 4"},
    {"\"a\\", "EOF while parsing a string at line 1 column 3"},
    {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
    {"{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"tru", "EOF while parsing a value at line 1 column 3"},
    {"trux", "expected ident at line 1 column 4"},
    {"nul,", "expected ident at line 1 column 4"},
    {"fals", "EOF while parsing a value at line 1 column 4"},
    {"x", "expected value at line 1 column 1"},
    {"[1,]", "trailing comma at line 1 column 4"},
    {"[1,2,]", "trailing comma at line 1 column 6"},
    {"{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"{,}", "key must be a string at line 1 column 2"},
    {"{1:2}", "key must be a string at line 1 column 2"},
    {"\"\\x\"", "invalid escape at line 1 column 3"},
    {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
    {"01", "invalid number at line 1 column 2"},
    {"-x", "invalid number at line 1 column 2"},
    {"-", "EOF while parsing a value at line 1 column 1"},
    {"1.", "EOF while parsing a value at line 1 column 2"},
    {"1.x", "invalid number at line 1 column 3"},
    {"1e", "EOF while parsing a value at line 1 column 2"},
    {"1e+", "EOF while parsing a value at line 1 column 3"},
    {"1ex", "invalid number at line 1 column 3"},
    {".5", "expected value at line 1 column 1"},
    {"+1", "expected value at line 1 column 1"},
    {"1e400", "number out of range at line 1 column 5"},
    {"-1e400", "number out of range at line 1 column 6"},
    {"\"a\tb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"\"a\nb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
    {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
    {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
    {"[1] x", "trailing characters at line 1 column 5"},
    {"1 2", "trailing characters at line 1 column 3"},
    {"{}\n\n  }", "trailing characters at line 3 column 3"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
    {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
    {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
    {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
    {"\xFF", "expected value at line 1 column 1"},
    // Accepted.
    {" [1] \t\r\n", "ok [1]"},
    {"\"\\ud83c\\udfb5 \\u00e9\\/\\b\\f\\n\\r\\t\"", "ok \"🎵 é/\\b\\f\\n\\r\\t\""},
    {"\"\xE2\x80\x99\"", "ok \"’\""},
    {"{\"b\":1,\"a\":2,\"b\":3}", "ok {\"a\":2,\"b\":3}"},
    {"{\"year_about\":1,\"year\":2,\"year_from\":3}",
     "ok {\"year\":2,\"year_about\":1,\"year_from\":3}"},
    {"[18446744073709551615,-9223372036854775808,18446744073709551616,-9223372036854775809]",
     "ok [18446744073709551615,-9223372036854775808,1.8446744073709552e19,-9.223372036854776e18]"},
    {"[-0,0,-0.0,1E2,1e-400,2.5e-324,1.7976931348623157e308]",
     "ok [-0.0,0,-0.0,100.0,0.0,5e-324,1.7976931348623157e308]"},
    {"[0.1,1e-7,1e16,1e15,123.456,1.5e300,0.00001]",
     "ok [0.1,1e-7,1e16,1000000000000000.0,123.456,1.5e300,0.00001]"},
};

class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, GivesTheMessageAndPosition) {
    EXPECT_EQ(answer(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Cases, Syntax, ::testing::ValuesIn(syntax_cases));

TEST(ValueReader, BytesAndTextReadAlike) {
    const char* inputs[] = {"{\"a\":[1,2.5,\"x\"]}", "\"\xFF\"", "[1,]"};
    for (const char* in : inputs) {
        std::string_view text(in);
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(in), text.size());
        auto a = parse_json_text(text);
        auto b = parse_json_bytes(bytes);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a)
            EXPECT_EQ(*a, *b);
        else
            EXPECT_EQ(a.error(), b.error());
    }
}

TEST(ValueReader, NestingLimit) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json_text(ok).has_value());
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse_json_text(objects).has_value());
    std::string too_deep = std::string(128, '[') + std::string(128, ']');
    auto r = parse_json_text(too_deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "recursion limit exceeded at line 1 column 128");
    // Far deeper input fails the same way and does not exhaust the stack.
    auto deep = parse_json_text(std::string(1'000'000, '['));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

TEST(ValueReader, ObjectTextMustBeAnObject) {
    EXPECT_TRUE(parse_json_object_text(" {\"a\":1} ").has_value());
    auto r = parse_json_object_text("[1, 2] ");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid type: sequence, expected a map at line 1 column 6");
    r = parse_json_object_text("\"x\"");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid type: string \"x\", expected a map at line 1 column 3");
    r = parse_json_object_text("{} x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "trailing characters at line 1 column 4");
}

TEST(ValueModel, NumbersKeepTheirKind) {
    auto v = *parse_json_text("[1,-1,1.0,-0]");
    auto items = v.as_array();
    EXPECT_TRUE(items[0].is_u64());
    EXPECT_TRUE(items[1].is_i64());
    EXPECT_TRUE(items[2].is_f64());
    EXPECT_TRUE(items[3].is_f64());
    EXPECT_TRUE(std::signbit(items[3].as_f64()));
    EXPECT_FALSE(JsonValue(1) == JsonValue(1.0));
    EXPECT_TRUE(JsonValue(std::int64_t{5}).is_u64());  // not negative: unsigned
    EXPECT_TRUE(JsonValue(std::int64_t{-5}).is_i64());
    EXPECT_TRUE(JsonValue(std::nan("")).is_null());
    EXPECT_TRUE(JsonValue(std::numeric_limits<float>::infinity()).is_null());
}

TEST(ValueModel, ObjectsKeepKeyOrderAndTheLaterValue) {
    JsonValue o = JsonValue::object();
    o.set("title", "T");
    o.set("artist", "A");
    o.set("year", 1999);
    o.set("year_about", true);
    o.set("artist", "B");
    EXPECT_EQ(json_value_to_string(o),
              R"({"artist":"B","title":"T","year":1999,"year_about":true})");
    EXPECT_EQ(*o.find("title"), JsonValue("T"));
    EXPECT_EQ(o.find("nope"), nullptr);
    auto a = *parse_json_text(R"({"x":1,"y":[1,2]})");
    auto b = *parse_json_text(R"({"y":[1,2],"x":1})");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(*parse_json_text("[1,2]") == *parse_json_text("[2,1]"));
}

TEST(ValueModel, BuiltFromLists) {
    JsonValue v = JsonValue::object({{"z", JsonValue::array({1, "x", nullptr, -2.5})},
                                     {"a", JsonValue::object({})},
                                     {"z", true}});
    EXPECT_EQ(json_value_to_string(v), R"({"a":{},"z":true})");
    EXPECT_EQ(json_value_to_string(JsonValue::array({1, "x", nullptr, -2.5})),
              R"([1,"x",null,-2.5])");
}

TEST(ValueModel, CopiesAreDeepAndEqual) {
    std::string text = std::string(100, '[') +
                       R"({"k":"a long text beyond the inline size","n":[1,2]})" +
                       std::string(100, ']');
    JsonValue v = *parse_json_text(text);
    JsonValue copy = v;
    EXPECT_EQ(copy, v);
    v = JsonValue();
    EXPECT_EQ(json_value_to_string(copy), text);
}

TEST(ValueModel, TextsOfEveryLength) {
    for (std::size_t n : {0u, 1u, 13u, 14u, 15u, 16u, 100u}) {
        std::string s(n, 'x');
        JsonValue v(s);
        EXPECT_EQ(v.as_string(), s);
        JsonValue moved = std::move(v);
        EXPECT_EQ(moved.as_string(), s);
    }
}

TEST(ValueModel, ListsGrow) {
    JsonValue list;
    for (int i = 0; i < 1000; ++i) list.push(i);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.as_array()[999], JsonValue(999));
}

struct FloatCase {
    double value;
    const char* text;
};

TEST(Writer, FloatsInTheirShortestForm) {
    const FloatCase cases[] = {
        {0.1, "0.1"},
        {1.0, "1.0"},
        {-1.5, "-1.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.0001234, "0.0001234"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e300, "1.5e300"},
        {123456789.125, "123456789.125"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(f64_to_string(c.value), c.text) << c.text;
    EXPECT_EQ(f32_to_string(0.1f), "0.1");
    EXPECT_EQ(f32_to_string(0.25f), "0.25");
    EXPECT_EQ(f32_to_string(1.0f), "1.0");
    EXPECT_EQ(f32_to_string(0.35f), "0.35");
    EXPECT_EQ(f32_to_string(1e13f), "1e13");
    EXPECT_EQ(f32_to_string(1e-7f), "1e-7");
    EXPECT_EQ(f32_to_string(std::nanf("")), "null");
    // Every float text reads back to the same value.
    for (double d : {0.1, 1e-7, 1.5e300, 2.2250738585072014e-308, 123.456, 5e-324}) {
        auto v = parse_json_text(f64_to_string(d));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->as_f64(), d);
    }
}

TEST(Writer, IntegersWhole) {
    EXPECT_EQ(json_value_to_string(JsonValue::from_u64(18446744073709551615ULL)),
              "18446744073709551615");
    EXPECT_EQ(json_value_to_string(JsonValue::from_i64(-1)), "-1");
    EXPECT_EQ(i64_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(i64_to_string(0), "0");
}

TEST(Writer, TextEscapes) {
    std::string all;
    for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
    all += "\"\\/\x7F’é";
    std::string out;
    append_json_string(out, all);
    EXPECT_EQ(out,
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\\\"\\\\/\x7F’é\"");
    auto back = parse_json_text(out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->as_string(), all);
}

TEST(Writer, EscapesAtEveryPlaceOfALongText) {
    for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text(24, 'a');
            text[at] = special;
            std::string out;
            append_json_string(out, text);
            auto back = parse_json_text(out);
            ASSERT_TRUE(back.has_value()) << out;
            EXPECT_EQ(back->as_string(), text) << at;
            EXPECT_EQ(out.size(), 26u + (special == '\x01' || special == '\x1f' ? 5u : 1u)) << out;
        }
    }
}

TEST(Writer, EmptyContainers) {
    EXPECT_EQ(json_value_to_string(JsonValue::array()), "[]");
    EXPECT_EQ(json_value_to_string(JsonValue::object()), "{}");
    EXPECT_EQ(json_value_to_string(*parse_json_text("[{},[],\"\"]")), "[{},[],\"\"]");
}

TEST(Writer, CompactTextRoundTrips) {
    const char* texts[] = {
        R"({"a":[1,-2,3.25,1e-7,null,true,false,"x\"y\\z\n"],"b":{"c":{}},"d":[]})",
        R"([18446744073709551615,-9223372036854775808,0.10000000149011612,1e300])",
        R"("\u0001’🎵")",
        R"({"":0,"a":1,"aa":2,"b":3})",
    };
    for (const char* t : texts) {
        auto v = parse_json_text(t);
        ASSERT_TRUE(v.has_value()) << t;
        EXPECT_EQ(json_value_to_string(*v), t);
    }
}

TEST(Builder, MembersComeOutByKey) {
    auto b = json_object_begin("Song", 3);
    b.put("title", "T").put("artist", "A").put("year", 1999);
    auto v = json_object_end(std::move(b));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json_value_to_string(*v), R"({"artist":"A","title":"T","year":1999})");

    ObjectBuilder twice;
    twice.put("k", 1).put("k", 2);
    EXPECT_EQ(json_value_to_string(*std::move(twice).finish()), R"({"k":2})");
}

TEST(Builder, OptionalTextsAndFloats) {
    ObjectBuilder b;
    b.put("absent", json_from_opt_string(std::nullopt));
    b.put("empty", json_from_opt_str(std::string_view("")));
    b.put("f32", json_from_f32(0.1f));
    b.put("half", json_from_f32(0.5f));
    b.put("nan", json_from_f64(std::nan("")));
    b.put("inf", json_from_f32(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(
        json_value_to_string(*std::move(b).finish()),
        R"({"absent":null,"empty":"","f32":0.10000000149011612,"half":0.5,"inf":null,"nan":null})");
}

TEST(Builder, PathNotUtf8SpoilsTheObject) {
    ObjectBuilder b;
    b.put("a", 1);
    b.put_path("path", std::filesystem::path("/music/\xFF.flac"));
    b.put("z", 2);
    auto v = std::move(b).finish();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), "path contains invalid UTF-8 characters");

    ObjectBuilder good;
    good.put_path("path", std::filesystem::path("/music/ü.flac"));
    EXPECT_EQ(json_value_to_string(*std::move(good).finish()), R"({"path":"/music/ü.flac"})");
}

TEST(RecordWriter, AsValueSortsAndWidens) {
    fixtures::Item item;
    item.title = "T";
    item.artist = "A";
    item.volume = 0.1f;
    item.share = std::numeric_limits<double>::infinity();
    auto v = to_json_value(item);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json_value_to_string(*v),
              R"({"artist":"A","body":"jewel","fixed":{},"info":null,"note":null,"paths":[],)"
              R"("read":[0,0],"share":null,"title":"T","volume":0.10000000149011612,"year":null})");
    // The compact text keeps declared order and the 32-bit form.
    EXPECT_EQ(*to_json_text(item),
              R"({"title":"T","artist":"A","year":null,"note":null,"volume":0.1,"share":null,)"
              R"("paths":[],"read":[0,0],"fixed":{},"body":"jewel","info":null})");
    item.ry = 2.5f;
    EXPECT_EQ(to_json_value(item)->find("ry")->as_f64(), 2.5);
}

TEST(RecordWriter, APathThatIsNotUtf8FailsTheWholeRecord) {
    fixtures::Item item;
    item.paths = {"/ok", "/bad\xFE", "/ok2"};
    auto v = to_json_value(item);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), "path contains invalid UTF-8 characters");
    std::string out = "keep";
    auto w = write_json_text(out, item);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(out, "keep");
    ObjectBuilder b;
    b.put("x", 1).put_field("item", item);
    EXPECT_FALSE(std::move(b).finish().has_value());
}

TEST(RecordWriter, TagFirstAndTheCatchAllRefused) {
    fixtures::Msg join{fixtures::Join{"Kitchen", 1}};
    EXPECT_EQ(*to_json_text(join), R"({"msg":"join","name":"Kitchen","version":1})");
    fixtures::Msg leave{fixtures::Leave{}};
    EXPECT_EQ(*to_json_text(leave), R"({"msg":"leave"})");
    EXPECT_EQ(json_value_to_string(*to_json_value(join)),
              R"({"msg":"join","name":"Kitchen","version":1})");
    fixtures::Msg unknown{fixtures::Unknown{}};
    auto r = to_json_text(unknown);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the enum variant Msg::Unknown cannot be serialized");
}

TEST(RecordReader, NarrowsTo32BitFloats) {
    // The largest 32-bit float, the last number that still rounds to it, and the
    // first that rounds to infinity.
    auto r = read_json_text<std::vector<float>>(
        "[3.4028234663852886e38,3.4028235677973362e38,3.4028235677973366e38,-1e39,0.1]");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0], std::numeric_limits<float>::max());
    EXPECT_EQ((*r)[1], std::numeric_limits<float>::max());
    EXPECT_EQ((*r)[2], std::numeric_limits<float>::infinity());
    EXPECT_EQ((*r)[3], -std::numeric_limits<float>::infinity());
    EXPECT_EQ((*r)[4], 0.1f);
    EXPECT_EQ(*to_json_text(*r), "[3.4028235e38,3.4028235e38,null,null,0.1]");
}

TEST(Errors, DisplayAndBackAgain) {
    JsonError e{"trailing comma", 3, 7};
    EXPECT_EQ(e.display(), "trailing comma at line 3 column 7");
    EXPECT_EQ(JsonError::from_text(e.display()), e);
    EXPECT_EQ(JsonError::from_text("missing field `a`"), (JsonError{"missing field `a`", 0, 0}));
    EXPECT_EQ(JsonError::from_text("odd at line x column 2"),
              (JsonError{"odd at line x column 2", 0, 0}));
}

TEST(StoreHelpers, IdLists) {
    std::string out = "ids=";
    std::vector<std::int64_t> ids = {1, -2, 9223372036854775807};
    ids_as_json(out, ids);
    EXPECT_EQ(out, "ids=[1,-2,9223372036854775807]");
    std::string empty;
    ids_as_json(empty, {});
    EXPECT_EQ(empty, "[]");
    EXPECT_EQ(*parse_id_list(" [1, -2, 9223372036854775807] "), ids);
    auto bad = parse_id_list("[1, 2.5]");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(),
              "invalid type: floating point `2.5`, expected i64 at line 1 column 7");
    bad = parse_id_list("[9223372036854775808]");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 20");
    bad = parse_id_list("{}");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(PathDisplay, ReplacesInvalidBytes) {
    EXPECT_EQ(path_to_display_string("/a/\xFF"
                                     "b"),
              "/a/\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(path_to_display_string("/ü"), "/ü");
}

// One U+FFFD for each ill-formed piece (the longest start of a character), not
// one per byte; the full table against Python is with the routine in vz-core.
TEST(PathDisplay, OneReplacementPerIllFormedPiece) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"/m/\xE2\x82.mp3", "/m/\xEF\xBF\xBD.mp3"},                      // cut-short "€"
        {"/m/\xF0\x9F\x8E/x", "/m/\xEF\xBF\xBD/x"},                      // cut-short 4 bytes
        {"/m/\xC0\xAF", "/m/\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"/m/\xED\xA0\x80", "/m/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"/m/\xE2\x82\xAC", "/m/\xE2\x82\xAC"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_to_display_string(c.path), c.shown) << c.path;
}

}  // namespace
