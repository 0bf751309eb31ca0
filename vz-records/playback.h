#pragma once
// The player's small records that cross the API or are kept as settings:
// loudness levelling (the setting `playback.leveling`), the clean-edit style, how
// sides of 78s sound, and the sound output's statistics.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vz-json/record.h"

namespace vz::records::playback {

enum class LevelMode : std::uint8_t { automatic, track, album };
inline auto json_enum(LevelMode) {
    return vz::json::enumeration<LevelMode>("LevelMode", "auto", "track", "album");
}

struct LevelSetting {
    bool on = true;
    LevelMode mode = LevelMode::automatic;
    friend bool operator==(const LevelSetting&, const LevelSetting&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<LevelSetting>("LevelSetting", field("on", &LevelSetting::on),
                                              field("mode", &LevelSetting::mode));
    }
};

// The clean-edit style of the player's modes.
enum class Style : std::uint8_t { mute, bleep };
inline auto json_enum(Style) {
    return vz::json::enumeration<Style>("Style", "mute", "bleep");
}

// How sides of 78s sound: restored, or as transferred.
enum class SideSound : std::uint8_t { automatic, authentic };
inline auto json_enum(SideSound) {
    return vz::json::enumeration<SideSound>("SideSound", "automatic", "authentic");
}

// Written only, as the member `output` of the player's state.
struct OutputStats {
    std::uint64_t xruns = 0;
    std::uint64_t underruns = 0;
    std::uint64_t reopens = 0;
    std::uint32_t period = 0;
    std::int64_t latency_us = 0;
    std::int64_t correction_us = 0;
    std::uint32_t asked_period = 0;
    std::uint32_t period_grown = 0;
    std::uint64_t ahead_frames = 0;
    std::uint64_t spliced = 0;
    std::uint32_t callback_frames = 0;
    std::uint64_t ts_fallbacks = 0;
    friend bool operator==(const OutputStats&, const OutputStats&) = default;
    static auto json_record() {
        using vz::json::field;
        using S = OutputStats;
        return vz::json::record<S>(
            "OutputStats", field("xruns", &S::xruns), field("underruns", &S::underruns),
            field("reopens", &S::reopens), field("period", &S::period),
            field("latency_us", &S::latency_us), field("correction_us", &S::correction_us),
            field("asked_period", &S::asked_period), field("period_grown", &S::period_grown),
            field("ahead_frames", &S::ahead_frames), field("spliced", &S::spliced),
            field("callback_frames", &S::callback_frames), field("ts_fallbacks", &S::ts_fallbacks));
    }
};

inline constexpr std::string_view mode_refused = "mode: auto, track or album";
inline constexpr std::string_view sound_refused = "sound: automatic or authentic";

// The stored levelling: absent, unreadable or followed by more than white space
// gives on with "auto".
LevelSetting read_level_setting(const std::optional<std::string>& stored);
// Compact, on then mode.
std::string level_setting_text(const LevelSetting& setting);
vz::json::JsonValue level_setting_value(const LevelSetting& setting);

// "player.leveling": the setting after the parameters `on` (a boolean; other
// values ignored) and `mode`, and whether it is to be stored (either parameter
// present). A `mode` that does not read gives `mode_refused`.
struct LevelingChange {
    LevelSetting setting;
    bool store = false;
};
std::expected<LevelingChange, std::string_view> apply_leveling_params(
    LevelSetting current, const vz::json::JsonValue& params);

// The sound of 78s asked in parameters: `sound78`, else `sound`. None when neither
// is present or the one found is null (no choice: "player.sound78" then refuses the
// call with `sound_refused`); `sound_refused` when it does not read.
std::expected<std::optional<SideSound>, std::string_view> read_side_sound_param(
    const vz::json::JsonValue& params);

// The player state's `output`: the statistics, or null.
vz::json::JsonValue output_stats_value(const std::optional<OutputStats>& stats);

}  // namespace vz::records::playback
