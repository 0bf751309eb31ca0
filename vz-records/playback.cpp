#include "vz-records/playback.h"

namespace vz::records::playback {

using vz::json::JsonValue;

LevelSetting read_level_setting(const std::optional<std::string>& stored) {
    if (!stored) return LevelSetting{};
    auto s = vz::json::read_json_text<LevelSetting>(*stored);
    return s ? *s : LevelSetting{};
}

std::string level_setting_text(const LevelSetting& setting) {
    return *vz::json::to_json_text(setting);
}

JsonValue level_setting_value(const LevelSetting& setting) {
    return *vz::json::to_json_value(setting);
}

std::expected<LevelingChange, std::string_view> apply_leveling_params(LevelSetting current,
                                                                      const JsonValue& params) {
    LevelingChange out{current, false};
    if (const JsonValue* on = params.find("on")) {
        out.store = true;
        if (on->is_bool()) out.setting.on = on->as_bool();
    }
    if (const JsonValue* mode = params.find("mode")) {
        auto m = vz::json::read_json_value<LevelMode>(*mode);
        if (!m) return std::unexpected(mode_refused);
        out.setting.mode = *m;
        out.store = true;
    }
    return out;
}

std::expected<std::optional<SideSound>, std::string_view> read_side_sound_param(
    const JsonValue& params) {
    const JsonValue* v = params.find("sound78");
    if (v == nullptr) v = params.find("sound");
    if (v == nullptr || v->is_null()) return std::optional<SideSound>{};
    auto s = vz::json::read_json_value<SideSound>(*v);
    if (!s) return std::unexpected(sound_refused);
    return std::optional<SideSound>(*s);
}

JsonValue output_stats_value(const std::optional<OutputStats>& stats) {
    return *vz::json::to_json_value(stats);
}

}  // namespace vz::records::playback
