#include "vz-records/conditions.h"

#include <cmath>

#include "support.h"

namespace vz::records::cond {
namespace {

using vz::json::JsonValue;

std::string round(std::string_view text) {
    auto c = read_rule_condition_text(text);
    if (!c) return "err:" + c.error().display();
    return "ok:" + vz::json::json_value_to_string(write_rule_condition(*c));
}

struct Row {
    std::string input;
    std::string expected;
};

const std::string none = "err:data did not match any variant of untagged enum Cond";

TEST(Conditions, ReadAndWrittenBack) {
    const Row rows[] = {
        {R"({"fact":"fit"})", R"(ok:{"fact":"fit"})"},
        {R"({"fact":"various","is":false})", R"(ok:{"fact":"various","is":false})"},
        {R"({"fact":"fit","at_least":0.5,"at_most":2})",
         R"(ok:{"at_least":0.5,"at_most":2.0,"fact":"fit"})"},
        {R"({"text":"path","contains":"live"})", R"(ok:{"contains":"live","text":"path"})"},
        {R"({"text":"genre","equals":"Jazz","regex":"^J"})",
         R"(ok:{"equals":"Jazz","regex":"^J","text":"genre"})"},
        {R"({"not":{"not":{"fact":"various","is":true}}})",
         R"(ok:{"not":{"not":{"fact":"various","is":true}}})"},
        {R"({"all":[]})", R"(ok:{"all":[]})"},
        {R"({"any":[{"fact":"a"},{"all":[{"text":"folder"}]}]})",
         R"(ok:{"any":[{"fact":"a"},{"all":[{"text":"folder"}]}]})"},
        {R"({"fact":"x","is":null})", R"(ok:{"fact":"x"})"},
        {R"({"fact":"outcome","is":"placed"})", R"(ok:{"fact":"outcome","is":"placed"})"},
        // Refused.
        {R"({"all":[],"any":[]})", none},
        {R"({"fact":"fit","text":"path"})", none},
        {R"({"fact":"fit","note":1})", none},
        {R"({"fact":1})", none},
        {R"({"fact":"x","at_least":"1"})", none},
        {R"({"text":"path","contains":3})", none},
        {R"({"all":[{"fact":"a"},{"bad":1}]})", none},
        {R"({"not":[]})", none},
        {R"({})", none},
        {R"([])", none},
        {R"("fit")", none},
        {R"({"fact":)", "err:EOF while parsing a value at line 1 column 8"},
    };
    for (const auto& r : rows) EXPECT_EQ(round(r.input), r.expected) << r.input;
}

TEST(Conditions, NonFiniteBoundWrittenAsNull) {
    Cond c{Condition{"fit", std::nullopt, std::nan(""), HUGE_VAL}};
    EXPECT_EQ(vz::json::json_value_to_string(write_rule_condition(c)),
              R"({"at_least":null,"at_most":null,"fact":"fit"})");
}

TEST(Conditions, CopiesAreDeep) {
    auto c = read_rule_condition_text(R"({"not":{"any":[{"fact":"a"}]}})");
    ASSERT_TRUE(c);
    Cond copy = *c;
    EXPECT_EQ(copy, *c);
    std::get<AnyOf>(std::get<NotThis>(copy.value).inner->value).any.clear();
    EXPECT_NE(copy, *c);
    EXPECT_EQ(std::get<AnyOf>(std::get<NotThis>(c->value).inner->value).any.size(), 1u);
}

TEST(Conditions, DeepTreesStopAtTheNestingLimit) {
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += R"({"not":)";
    deep += R"({"fact":"a"})";
    for (int i = 0; i < 200; ++i) deep += "}";
    auto c = read_rule_condition_text(deep);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, "recursion limit exceeded");
}

struct Rule {
    std::string name;
    Cond when;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Rule>("Rule", field("name", &Rule::name),
                                      field("when", &Rule::when));
    }
};

TEST(Conditions, ServeAsFieldOfAnotherRecord) {
    auto r = vz::json::read_json_text<Rule>(R"({"name":"n","when":{"any":[{"fact":"x"}]}})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*vz::json::to_json_text(*r), R"({"name":"n","when":{"any":[{"fact":"x"}]}})");
    auto bad = vz::json::read_json_text<Rule>(R"({"name":"n","when":{"nope":1}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, std::string(no_variant_matched));
}

}  // namespace
}  // namespace vz::records::cond
