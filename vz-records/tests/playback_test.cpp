#include "vz-records/playback.h"

#include "support.h"

namespace vz::records::playback {
namespace {

using vz::json::JsonValue;

JsonValue params(std::string_view text) {
    return *vz::json::parse_json_text(text);
}

TEST(Leveling, StoredSettingIsLenient) {
    struct Row {
        std::optional<std::string> stored;
        LevelSetting want;
    } rows[] = {
        {std::nullopt, {true, LevelMode::automatic}},
        {R"({"on": false, "mode": "album"})", {false, LevelMode::album}},
        {R"({"on": false})", {true, LevelMode::automatic}},
        {R"([false,"track"])", {false, LevelMode::track}},
        {R"([false])", {true, LevelMode::automatic}},
        {R"({"on":false,"mode":"album"} trailing)", {true, LevelMode::automatic}},
        {R"({"on":false,"mode":{"track":null}})", {false, LevelMode::track}},
        {"", {true, LevelMode::automatic}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(read_level_setting(r.stored), r.want) << r.stored.value_or("(absent)");
    EXPECT_EQ(level_setting_text({false, LevelMode::album}), R"({"on":false,"mode":"album"})");
    EXPECT_EQ(read_level_setting(level_setting_text({false, LevelMode::track})),
              (LevelSetting{false, LevelMode::track}));
    EXPECT_EQ(vz::json::json_value_to_string(level_setting_value({true, LevelMode::automatic})),
              R"({"mode":"auto","on":true})");
}

TEST(Leveling, Parameters) {
    const LevelSetting now{false, LevelMode::album};
    struct Row {
        std::string params;
        std::optional<LevelingChange> want;  // none: refused
    } rows[] = {
        {R"({})", LevelingChange{now, false}},
        {R"({"on":true})", LevelingChange{{true, LevelMode::album}, true}},
        {R"({"on":"yes"})", LevelingChange{now, true}},
        {R"({"mode":"track"})", LevelingChange{{false, LevelMode::track}, true}},
        {R"({"mode":{"track":null}})", LevelingChange{{false, LevelMode::track}, true}},
        {R"({"mode":{"track":null,"album":null}})", std::nullopt},
        {R"({"mode":"loud"})", std::nullopt},
        {R"({"mode":null,"on":true})", std::nullopt},
    };
    for (const auto& r : rows) {
        auto got = apply_leveling_params(now, params(r.params));
        if (!r.want) {
            ASSERT_FALSE(got) << r.params;
            EXPECT_EQ(got.error(), "mode: auto, track or album");
        } else {
            ASSERT_TRUE(got) << r.params;
            EXPECT_EQ(got->setting, r.want->setting) << r.params;
            EXPECT_EQ(got->store, r.want->store) << r.params;
        }
    }
}

TEST(SideSounds, Parameters) {
    struct Row {
        std::string params;
        int want;  // -1 refused, 0 none, 1 automatic, 2 authentic
    } rows[] = {
        {R"({})", 0},
        {R"({"sound":"authentic"})", 2},
        {R"({"sound78":"automatic","sound":"authentic"})", 1},
        {R"({"sound78":null,"sound":"authentic"})", 0},
        {R"({"sound78":"clean"})", -1},
        {R"({"sound":{"authentic":null}})", 2},
        {R"({"sound":{}})", -1},
        {R"({"sound":["automatic"]})", -1},
        {R"({"sound":1})", -1},
    };
    for (const auto& r : rows) {
        auto got = read_side_sound_param(params(r.params));
        if (r.want < 0) {
            ASSERT_FALSE(got) << r.params;
            EXPECT_EQ(got.error(), "sound: automatic or authentic");
        } else {
            ASSERT_TRUE(got) << r.params;
            EXPECT_EQ(got->has_value(), r.want > 0) << r.params;
            if (r.want > 0) {
                EXPECT_EQ(static_cast<int>(**got) + 1, r.want) << r.params;
            }
        }
    }
}

TEST(Styles, ReadFromValues) {
    EXPECT_EQ(*vz::json::read_json_value<Style>(JsonValue("bleep")), Style::bleep);
    EXPECT_EQ(vz::json::read_json_value<Style>(JsonValue("beep")).error().message,
              "unknown variant `beep`, expected `mute` or `bleep`");
}

TEST(OutputStatistics, AllTwelveOrNull) {
    EXPECT_EQ(vz::json::json_value_to_string(output_stats_value(std::nullopt)), "null");
    OutputStats s{1, 2, 3, 4, -5, -6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(vz::json::json_value_to_string(output_stats_value(s)),
              R"({"ahead_frames":9,"asked_period":7,"callback_frames":11,"correction_us":-6,)"
              R"("latency_us":-5,"period":4,"period_grown":8,"reopens":3,"spliced":10,)"
              R"("ts_fallbacks":12,"underruns":2,"xruns":1})");
}

}  // namespace
}  // namespace vz::records::playback
