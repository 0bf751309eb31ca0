#include "vz-records/chain.h"

#include "support.h"

namespace vz::records::chain {
namespace {

const std::string all_states =
    "expected one of `pending`, `running`, `done`, `nothing`, `skipped`, `waiting`, "
    "`not-set-up`, `off`, `files-away`, `on-battery`, `low-disk`, `disk-full`, `no-room`, "
    "`paused`, `failed`, `cancelled`";

std::string steps(std::string_view text) {
    auto s = parse_steps_json(text);
    if (!s) return "err:" + s.error().message;
    return "ok:" + steps_to_text(*s);
}

TEST(ChainSteps, ReadAndStored) {
    struct Row {
        std::string input, expected;
    } rows[] = {
        {R"([{"key":"quality","state":"pending"}])",
         R"(ok:[{"key":"quality","state":"pending","job":null,"done":0,"total":0,"waiting":0,"note":null,"failed":0,"before":0}])"},
        {R"([{"key":"identify","state":"waiting","ms":1200,"offline":true,"note":"wifi"}])",
         R"(ok:[{"key":"identify","state":"waiting","job":null,"done":0,"total":0,"waiting":0,"note":"wifi","failed":0,"before":0,"ms":1200,"offline":true}])"},
        {R"([{"key":"a","state":"done","offline":false}])",
         R"(ok:[{"key":"a","state":"done","job":null,"done":0,"total":0,"waiting":0,"note":null,"failed":0,"before":0}])"},
        {R"([["quality","running",7]])",
         R"(ok:[{"key":"quality","state":"running","job":7,"done":0,"total":0,"waiting":0,"note":null,"failed":0,"before":0}])"},
        {R"([{"key":"&x","state":"done","job":-3}])",
         R"(ok:[{"key":"&x","state":"done","job":-3,"done":0,"total":0,"waiting":0,"note":null,"failed":0,"before":0}])"},
        {R"([{"key":"q","state":{"paused":null}}])",
         R"(ok:[{"key":"q","state":"paused","job":null,"done":0,"total":0,"waiting":0,"note":null,"failed":0,"before":0}])"},
        {R"([["quality"]])", "err:invalid length 1, expected struct Step with 11 elements"},
        {R"([[]])", "err:invalid length 0, expected struct Step with 11 elements"},
        {R"([{"key":"q"}])", "err:missing field `state`"},
        {R"([{"state":"done"}])", "err:missing field `key`"},
        {R"([{"key":"q","state":"Done"}])", "err:unknown variant `Done`, " + all_states},
        {R"([{"key":"q","state":"halted"}])", "err:unknown variant `halted`, " + all_states},
        {R"([{"key":"q","state":"done","total":-1}])",
         "err:invalid value: integer `-1`, expected u64"},
        {R"({})", "err:invalid type: map, expected a sequence"},
        {R"([])", "ok:[]"},
        {R"([] x)", "err:trailing characters"},
    };
    for (const auto& r : rows) EXPECT_EQ(steps(r.input), r.expected) << r.input;
}

TEST(ChainSteps, UnreadableStepsAreNone) {
    EXPECT_TRUE(steps_or_none("{").empty());
    EXPECT_TRUE(steps_or_none(R"([{"key":"q"}])").empty());
    EXPECT_EQ(steps_or_none(R"([{"key":"q","state":"done"}])").size(), 1u);
}

TEST(ChainSteps, StatusValueLeavesOutTheSameMembers) {
    Step s{"library", StepState::not_set_up, std::nullopt, 1, 2, 0, std::nullopt, 0,
           0,         std::nullopt,          false};
    EXPECT_EQ(vz::json::json_value_to_string(step_value(s)),
              R"({"before":0,"done":1,"failed":0,"job":null,"key":"library","note":null,)"
              R"("state":"not-set-up","total":2,"waiting":0})");
    s.ms = 5;
    s.offline = true;
    EXPECT_EQ(vz::json::json_value_to_string(step_value(s)),
              R"({"before":0,"done":1,"failed":0,"job":null,"key":"library","ms":5,"note":null,)"
              R"("offline":true,"state":"not-set-up","total":2,"waiting":0})");
    s.ms.reset();
    EXPECT_NE(vz::json::json_value_to_string(step_value(s)).find(R"("offline":true)"),
              std::string::npos);
    EXPECT_EQ(vz::json::json_value_to_string(step_value(s)).find(R"("ms")"), std::string::npos);
}

TEST(ChainOptions, ReadAndStored) {
    const std::string defaults =
        R"({"scan":false,"sources":[],"rematch":false,"identify":false,"offline":false,"analysis":false})";
    struct Row {
        std::string input, expected;
    } rows[] = {
        {"{}", "ok:" + defaults},
        {"[]", "ok:" + defaults},
        {R"({"scan":true,"fresh":true})",
         R"(ok:{"scan":true,"sources":[],"rematch":false,"identify":false,"offline":false,"analysis":false})"},
        {R"({"sources":[3,-1],"resume":["identify"]})",
         R"(ok:{"scan":false,"sources":[3,-1],"rematch":false,"identify":false,"offline":false,"analysis":false,"resume":["identify"]})"},
        {R"([true,[1]])",
         R"(ok:{"scan":true,"sources":[1],"rematch":false,"identify":false,"offline":false,"analysis":false})"},
        {R"({"scan":"yes"})", R"(err:invalid type: string "yes", expected a boolean)"},
        {R"({"sources":["a"]})", R"(err:invalid type: string "a", expected i64)"},
        {R"({"resume":[1]})", "err:invalid type: integer `1`, expected a string"},
        {R"([false,[],false,false,false,false,[],1])",
         "err:invalid length 8, expected fewer elements in array"},
        {"7", "err:invalid type: integer `7`, expected struct Options"},
        {"null", "err:invalid type: null, expected struct Options"},
    };
    for (const auto& r : rows) {
        auto v = vz::json::parse_json_text(r.input);
        ASSERT_TRUE(v);
        auto o = read_chain_options_value(*v);
        std::string got = o ? "ok:" + options_to_text(*o) : "err:" + o.error().message;
        EXPECT_EQ(got, r.expected) << r.input;
        // Stored text reads the same way, and round-trips.
        auto t = parse_chain_options_json(r.input);
        EXPECT_EQ(t.has_value(), o.has_value()) << r.input;
        if (t) {
            EXPECT_EQ(parse_chain_options_json(options_to_text(*t)), t);
        }
    }
}

TEST(ChainOptions, LenientReadersFallBackToDefaults) {
    EXPECT_EQ(options_or_defaults("not json"), Options{});
    EXPECT_EQ(options_or_defaults(R"({"scan":1})"), Options{});
    EXPECT_TRUE(options_or_defaults(R"({"scan":true})").scan);
    EXPECT_EQ(chain_options_value_or_defaults(vz::json::JsonValue("x")), Options{});
}

TEST(ChainKnown, PlacedInNumericOrderAndRoundTrip) {
    auto k = parse_known_json(
        R"({"albums":{"b":{"name":"B","doubt":true},"a":["A","r1","e1",false]},)"
        R"("placed":{"10":"a","-2":"b","3":"a"},"questions":{"q2":"x","q1":"y"}})");
    ASSERT_TRUE(k) << k.error().display();
    const std::string stored =
        R"({"albums":{"a":{"name":"A","release":"r1","edition":"e1","doubt":false},)"
        R"("b":{"name":"B","release":null,"edition":null,"doubt":true}},)"
        R"("placed":{"-2":"b","3":"a","10":"a"},"questions":{"q1":"y","q2":"x"}})";
    EXPECT_EQ(known_to_text(*k), stored);
    EXPECT_EQ(parse_known_json(stored), k);
    auto dup = parse_known_json(R"({"albums":{},"placed":{"1":"a","1":"b"},"questions":{}})");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->placed.files.at(1), "b");
}

TEST(ChainKnown, Refusals) {
    struct Row {
        std::string input, message;
    } rows[] = {
        {R"({"albums":{},"placed":{}})", "missing field `questions`"},
        {R"({"albums":{},"placed":{"x":"a"},"questions":{}})",
         R"(invalid value: string "x", expected a file id)"},
        {R"({"albums":{},"placed":{"01":"a"},"questions":{}})",
         R"(invalid value: string "01", expected a file id)"},
        {R"({"albums":{},"placed":{"+1":"a"},"questions":{}})",
         R"(invalid value: string "+1", expected a file id)"},
        {R"({"albums":{},"placed":{"":"a"},"questions":{}})",
         R"(invalid value: string "", expected a file id)"},
        {R"({"albums":{"a":["A",null,null]},"placed":{},"questions":{}})",
         "invalid length 3, expected struct KnownAlbum with 4 elements"},
        {R"({"albums":{"a":{"name":"A"}},"placed":{},"questions":{}})", "missing field `doubt`"},
        {R"([{},{}])", "invalid length 2, expected struct Known with 3 elements"},
    };
    for (const auto& r : rows) {
        auto k = parse_known_json(r.input);
        ASSERT_FALSE(k) << r.input;
        EXPECT_EQ(k.error().message, r.message) << r.input;
    }
    EXPECT_FALSE(known_or_none(std::string("{")));
    EXPECT_FALSE(known_or_none(std::nullopt));
}

}  // namespace
}  // namespace vz::records::chain
