// Record options that leave members out, maps keyed by integers, enumerations
// with lenient forms, and boxes that compare by what they hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vz-json/record.h"

namespace {

using vz::json::field;
using vz::json::JsonValue;

template <class T>
std::string read_text(std::string_view text) {
    auto r = vz::json::read_json_text<T>(text);
    if (!r) return "err:" + r.error().display();
    return "ok:" + *vz::json::to_json_text(*r);
}

template <class T>
std::string read_value(std::string_view text) {
    auto v = vz::json::parse_json_text(text);
    if (!v) return "bad test input: " + v.error().display();
    auto r = vz::json::read_json_value<T>(*v);
    if (!r) return "err:" + r.error().display();
    return "ok:" + *vz::json::to_json_text(*r);
}

template <class T>
std::string as_value(const T& record) {
    return vz::json::json_value_to_string(*vz::json::to_json_value(record));
}

// ---------------------------------------------------------------------------
// Leaving out members that are empty

struct ChainRun {
    std::string key;
    std::optional<std::uint64_t> ms;
    bool offline = false;
    std::vector<std::string> resume;
    std::string note;
    std::map<std::string, int> counts;
    bool scan = false;  // always written
    friend bool operator==(const ChainRun&, const ChainRun&) = default;
    static auto json_record() {
        return vz::json::record<ChainRun>(
            "ChainRun", field("key", &ChainRun::key),
            field("ms", &ChainRun::ms).defaulted().omit_if_empty(),
            field("offline", &ChainRun::offline).defaulted().omit_if_empty(),
            field("resume", &ChainRun::resume).defaulted().omit_if_empty(),
            field("note", &ChainRun::note).defaulted().omit_if_empty(),
            field("counts", &ChainRun::counts).defaulted().omit_if_empty(),
            field("scan", &ChainRun::scan).defaulted());
    }
};

TEST(OmitIfEmpty, BothWritersLeaveOutOnlyEmptyMembers) {
    struct Row {
        ChainRun run;
        std::string text;   // declared order
        std::string value;  // members by key
    } rows[] = {
        {ChainRun{"a", std::nullopt, false, {}, "", {}, false}, R"({"key":"a","scan":false})",
         R"({"key":"a","scan":false})"},
        // Zero, false inside an optional and texts of white space are not empty.
        {ChainRun{"a", 0, false, {}, " ", {}, true}, R"({"key":"a","ms":0,"note":" ","scan":true})",
         R"({"key":"a","ms":0,"note":" ","scan":true})"},
        {ChainRun{"a", std::nullopt, true, {""}, "", {{"x", 0}}, false},
         R"({"key":"a","offline":true,"resume":[""],"counts":{"x":0},"scan":false})",
         R"({"counts":{"x":0},"key":"a","offline":true,"resume":[""],"scan":false})"},
        {ChainRun{"", 7, true, {"identify", "scan"}, "n", {{"b", 1}, {"a", 2}}, true},
         R"({"key":"","ms":7,"offline":true,"resume":["identify","scan"],"note":"n",)"
         R"("counts":{"a":2,"b":1},"scan":true})",
         R"({"counts":{"a":2,"b":1},"key":"","ms":7,"note":"n","offline":true,)"
         R"("resume":["identify","scan"],"scan":true})"},
    };
    for (const Row& row : rows) {
        auto text = vz::json::to_json_text(row.run);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, row.text);
        EXPECT_EQ(as_value(row.run), row.value);
        // What is left out reads back as it was.
        auto back = vz::json::read_json_text<ChainRun>(*text);
        ASSERT_TRUE(back) << *text << ": " << back.error().display();
        EXPECT_EQ(*back, row.run) << *text;
    }
}

TEST(OmitIfEmpty, ObjectBuilderFieldsLeaveOutTheSame) {
    vz::json::ObjectBuilder b;
    b.put_field("run", ChainRun{"k", std::nullopt, false, {}, "", {}, true});
    auto v = std::move(b).finish();
    ASSERT_TRUE(v);
    EXPECT_EQ(vz::json::json_value_to_string(*v), R"({"run":{"key":"k","scan":true}})");
}

// ---------------------------------------------------------------------------
// Maps keyed by integers

struct Ids {
    std::map<std::int64_t, std::string> files;
    std::map<std::uint8_t, bool> flags;
    friend bool operator==(const Ids&, const Ids&) = default;
    static auto json_record() {
        return vz::json::record<Ids>("Ids", field("files", &Ids::files),
                                     field("flags", &Ids::flags).defaulted());
    }
};

TEST(IntegerKeys, TextInNumericOrderValueInKeyOrder) {
    Ids ids;
    for (std::int64_t id :
         std::initializer_list<std::int64_t>{100, -10, 3, 0, -2, 10, INT64_MIN, INT64_MAX})
        ids.files[id] = std::to_string(id % 7);
    ids.flags = {{255, true}, {2, false}, {10, true}};
    const std::string text =
        R"({"files":{"-9223372036854775808":"-1","-10":"-3","-2":"-2","0":"0","3":"3",)"
        R"("10":"3","100":"2","9223372036854775807":"0"},"flags":{"2":false,"10":true,"255":true}})";
    EXPECT_EQ(*vz::json::to_json_text(ids), text);
    EXPECT_EQ(as_value(ids),
              R"({"files":{"-10":"-3","-2":"-2","-9223372036854775808":"-1","0":"0","10":"3",)"
              R"("100":"2","3":"3","9223372036854775807":"0"},"flags":{"10":true,"2":false,)"
              R"("255":true}})");
    EXPECT_EQ(vz::json::read_json_text<Ids>(text), ids);
    EXPECT_EQ(vz::json::read_json_value<Ids>(*vz::json::to_json_value(ids)), ids);
}

TEST(IntegerKeys, OnlyTheWrittenFormOfAKeyReads) {
    struct Row {
        std::string input;
        std::string expected;  // text reading; a value reads alike without the position
    } rows[] = {
        {R"({"files":{"0":"a","-1":"b"}})", R"(ok:{"files":{"-1":"b","0":"a"},"flags":{}})"},
        {R"({"files":{"7":"a","7":"b"}})", R"(ok:{"files":{"7":"b"},"flags":{}})"},
        {R"({"files":{},"flags":{"0":true,"255":false}})",
         R"(ok:{"files":{},"flags":{"0":true,"255":false}})"},
        {R"({"files":{"":"a"}})", R"(err:invalid value: string "", expected i64)"},
        {R"({"files":{"x":"a"}})", R"(err:invalid value: string "x", expected i64)"},
        {R"({"files":{"01":"a"}})", R"(err:invalid value: string "01", expected i64)"},
        {R"({"files":{"00":"a"}})", R"(err:invalid value: string "00", expected i64)"},
        {R"({"files":{"-0":"a"}})", R"(err:invalid value: string "-0", expected i64)"},
        {R"({"files":{"-01":"a"}})", R"(err:invalid value: string "-01", expected i64)"},
        {R"({"files":{"+1":"a"}})", R"(err:invalid value: string "+1", expected i64)"},
        {R"({"files":{"-":"a"}})", R"(err:invalid value: string "-", expected i64)"},
        {R"({"files":{" 1":"a"}})", R"(err:invalid value: string " 1", expected i64)"},
        {R"({"files":{"1 ":"a"}})", R"(err:invalid value: string "1 ", expected i64)"},
        {R"({"files":{"1.0":"a"}})", R"(err:invalid value: string "1.0", expected i64)"},
        {R"({"files":{"1e3":"a"}})", R"(err:invalid value: string "1e3", expected i64)"},
        {R"({"files":{"0x10":"a"}})", R"(err:invalid value: string "0x10", expected i64)"},
        {R"({"files":{"9223372036854775808":"a"}})",
         R"(err:invalid value: string "9223372036854775808", expected i64)"},
        {R"({"files":{"-9223372036854775809":"a"}})",
         R"(err:invalid value: string "-9223372036854775809", expected i64)"},
        {R"({"files":{"\u0031":"a"}})", R"(ok:{"files":{"1":"a"},"flags":{}})"},
        {R"({"files":{"1\n":"a"}})", R"(err:invalid value: string "1\n", expected i64)"},
        {R"({"files":{},"flags":{"256":true}})", R"(err:invalid value: string "256", expected u8)"},
        {R"({"files":{},"flags":{"-1":true}})", R"(err:invalid value: string "-1", expected u8)"},
        {R"({"files":{"1":2}})", "err:invalid type: integer `2`, expected a string"},
        {R"({"files":[]})", "err:invalid type: sequence, expected a map"},
    };
    for (const Row& row : rows) {
        std::string text = read_text<Ids>(row.input);
        if (auto at = text.find(" at line"); at != std::string::npos) text.resize(at);
        EXPECT_EQ(text, row.expected) << row.input;
        EXPECT_EQ(read_value<Ids>(row.input), row.expected) << row.input;
    }
}

TEST(IntegerKeys, ABadKeyFailsWhereItStands) {
    auto r = vz::json::read_json_text<Ids>("{\"files\":{\"1\":\"a\",\n\"x1\":\"b\"}}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              R"(invalid value: string "x1", expected i64 at line 2 column 4)");
}

// A kind that is read and written as an integer-keyed map and names its keys.
struct Seats {
    std::map<std::uint32_t, std::string> by_number;
    friend bool operator==(const Seats&, const Seats&) = default;
};

}  // namespace

template <>
struct vz::json::Codec<Seats> {
    using Repr = std::map<std::uint32_t, std::string>;
    static constexpr std::string_view key_what = "a seat number";
    static std::expected<Seats, std::string> from_repr(Repr&& v) {
        if (v.contains(0)) return std::unexpected(std::string("seat 0 does not exist"));
        return Seats{std::move(v)};
    }
    static const Repr& to_repr(const Seats& s) { return s.by_number; }
};

namespace {

TEST(IntegerKeys, CodecNamesItsKeys) {
    EXPECT_EQ(read_text<Seats>(R"({"12":"b","3":"a"})"), R"(ok:{"3":"a","12":"b"})");
    EXPECT_EQ(read_value<Seats>(R"({"12":"b","3":"a"})"), R"(ok:{"3":"a","12":"b"})");
    EXPECT_EQ(read_value<Seats>(R"({"3a":"a"})"),
              R"(err:invalid value: string "3a", expected a seat number)");
    EXPECT_EQ(read_text<Seats>(R"({"3a":"a"})"),
              R"(err:invalid value: string "3a", expected a seat number at line 1 column 5)");
    EXPECT_EQ(read_value<Seats>(R"({"0":"a"})"), "err:seat 0 does not exist");
    EXPECT_EQ(read_value<std::vector<Seats>>(R"([{"1":"x"},{"-1":"y"}])"),
              R"(err:invalid value: string "-1", expected a seat number)");
}

// ---------------------------------------------------------------------------
// Enumerations with lenient forms

enum class Style : std::uint8_t { title, sentence, fix_caps };
inline auto json_enum(Style) {
    return vz::json::enumeration<Style>("Style", "title", "sentence", "fix_caps").lenient_forms();
}
enum class Plain : std::uint8_t { title, sentence, fix_caps };
inline auto json_enum(Plain) {
    return vz::json::enumeration<Plain>("Plain", "title", "sentence", "fix_caps");
}

struct Styled {
    Style style = Style::title;
    Plain plain = Plain::title;
    static auto json_record() {
        return vz::json::record<Styled>("Styled", field("style", &Styled::style).defaulted(),
                                        field("plain", &Styled::plain).defaulted());
    }
};

TEST(LenientEnum, ReadsTextIndexAndUnitObjects) {
    const std::string names = "expected one of `title`, `sentence`, `fix_caps`";
    struct Row {
        std::string style;
        std::string expected;  // what the lenient one reads to, or its error
        bool plain_reads;      // whether the strict one reads it too
    } rows[] = {
        {R"("fix_caps")", "fix_caps", true},
        {"0", "title", false},
        {"2", "fix_caps", false},
        {R"({"sentence":null})", "sentence", true},
        {R"({"sentence":{}})", "sentence", false},
        {R"( { "sentence" : { } } )", "sentence", false},
        {R"("Title")", "err:unknown variant `Title`, " + names, false},
        {R"({"Title":null})", "err:unknown variant `Title`, " + names, false},
        {"3", "err:invalid value: integer `3`, expected variant index 0 <= i < 3", false},
        {"18446744073709551615",
         "err:invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 3",
         false},
        {"-1", "err:invalid type: integer `-1`, expected variant identifier", false},
        {"1.0", "err:invalid type: floating point `1.0`, expected variant identifier", false},
        {"true", "err:invalid type: boolean `true`, expected variant identifier", false},
        {"null", "err:invalid type: null, expected variant identifier", false},
        {R"(["title"])", "err:invalid type: sequence, expected variant identifier", false},
        {"{}", "err:invalid value: map, expected map with a single key", false},
        {R"({"title":null,"sentence":null})",
         "err:invalid value: map, expected map with a single key", false},
        {R"({"title":1})", "err:invalid type: integer `1`, expected unit variant", false},
        {R"({"title":{"a":1}})", "err:invalid type: map, expected unit variant", false},
        {R"({"title":[]})", "err:invalid type: sequence, expected unit variant", false},
    };
    for (const Row& row : rows) {
        const std::string lenient = R"({"style":)" + row.style + "}";
        const std::string want = row.expected.starts_with("err:")
                                     ? row.expected
                                     : R"(ok:{"style":")" + row.expected + R"(","plain":"title"})";
        std::string text = read_text<Styled>(lenient);
        if (auto at = text.find(" at line"); at != std::string::npos) text.resize(at);
        EXPECT_EQ(text, want) << lenient;
        EXPECT_EQ(read_value<Styled>(lenient), want) << lenient;
        // The enumeration without the option keeps to its text and {"text":null}.
        const std::string plain = R"({"plain":)" + row.style + "}";
        EXPECT_EQ(read_text<Styled>(plain).starts_with("ok:"), row.plain_reads) << plain;
        EXPECT_EQ(read_value<Styled>(plain).starts_with("ok:"), row.plain_reads) << plain;
    }
}

TEST(LenientEnum, WrittenAsItsTextAndFailsWhereTheValueEnds) {
    EXPECT_EQ(*vz::json::to_json_text(Style::sentence), R"("sentence")");
    EXPECT_EQ(read_text<Style>("\n  7"),
              "err:invalid value: integer `7`, expected variant index 0 <= i < 3 at line 2 "
              "column 3");
    EXPECT_EQ(read_text<Style>(R"({"title":null} x)"),
              "err:trailing characters at line 1 column 16");
}

// ---------------------------------------------------------------------------
// Boxes

struct Node {
    std::string name;
    std::vector<vz::json::Box<Node>> children;
    friend bool operator==(const Node&, const Node&) = default;
};

TEST(Box, ComparesWhatItHolds) {
    using vz::json::Box;
    Box<Node> a(Node{"a", {Box<Node>(Node{"b", {}})}});
    Box<Node> same(Node{"a", {Box<Node>(Node{"b", {}})}});
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a != same);
    Box<Node> copy = a;  // deep
    EXPECT_TRUE(copy == a);
    copy->children[0]->name = "c";
    EXPECT_FALSE(copy == a);
    EXPECT_EQ(a->children[0]->name, "b");
    EXPECT_FALSE(Box<Node>() == a);
    EXPECT_TRUE(Box<Node>() == Box<Node>(Node{}));
}

}  // namespace
