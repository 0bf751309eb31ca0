#include "vz-records/review.h"

#include "support.h"

namespace vz::records::review {
namespace {

using vz::json::JsonValue;

JsonValue json(std::string_view text) {
    return *vz::json::parse_json_text(text);
}

TEST(ReviewFilter, ReadFromParameters) {
    struct Row {
        std::string params;
        std::optional<Filter> want;
        std::string error;
    } rows[] = {
        {R"({})", Filter{}, ""},
        {R"({"filter":{}})", Filter{}, ""},
        {R"({"filter":{"later":true,"odd":1}})",
         Filter{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, {}},
         ""},
        {R"({"filter":["copies"]})",
         Filter{"copies", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, {}}, ""},
        {R"({"filter":{"bucket":null,"suggestion":null,"buckets":["a","b"],"folder":"/m"}})",
         Filter{std::nullopt, std::nullopt, "/m", std::nullopt, false, std::nullopt, {"a", "b"}},
         ""},
        {R"({"filter":{"buckets":null}})", std::nullopt,
         "the filter is not understood: invalid type: null, expected a sequence"},
        {R"({"filter":{"later":null}})", std::nullopt,
         "the filter is not understood: invalid type: null, expected a boolean"},
        {R"({"filter":"albums"})", std::nullopt,
         "the filter is not understood: invalid type: string \"albums\", expected struct Filter"},
        {R"({"filter":[null,null,null,null,false,null,[],1]})", std::nullopt,
         "the filter is not understood: invalid length 8, expected fewer elements in array"},
    };
    for (const auto& r : rows) {
        auto got = review_filter_param(json(r.params));
        if (r.want) {
            ASSERT_TRUE(got) << r.params << ": " << got.error();
            EXPECT_EQ(*got, *r.want) << r.params;
        } else {
            ASSERT_FALSE(got) << r.params;
            EXPECT_EQ(got.error(), r.error);
        }
    }
}

TEST(PlayerModes, ReadFromParameters) {
    auto empty = player_modes_params(json("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->modes, Modes{});
    EXPECT_FALSE(empty->style);  // the stored style is kept
    auto bleep = player_modes_params(json(R"({"karaoke":true,"style":"bleep"})"));
    ASSERT_TRUE(bleep);
    EXPECT_TRUE(bleep->modes.karaoke);
    EXPECT_EQ(bleep->style, playback::Style::bleep);
    auto list = player_modes_params(json("[true]"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->modes.karaoke);
    EXPECT_FALSE(list->modes.clean);
    EXPECT_FALSE(list->style);
    for (const char* bad : {R"({"style":"Bleep"})", R"({"style":null})", R"({"karaoke":1})",
                            "[true,false,false,\"mute\",1]", "7", "null"}) {
        auto got = player_modes_params(json(bad));
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), "modes: {karaoke, clean, guide, style: mute | bleep}");
    }
    EXPECT_EQ(read_modes_value(json("[true,false,false,\"mute\",1]")).error().message,
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(read_modes_value(json("7")).error().message,
              "invalid type: integer `7`, expected struct Modes");
    EXPECT_EQ(vz::json::json_value_to_string(
                  modes_value(Modes{true, false, true, playback::Style::bleep})),
              R"({"clean":false,"guide":true,"karaoke":true,"style":"bleep"})");
}

}  // namespace
}  // namespace vz::records::review
