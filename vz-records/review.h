#pragma once
// Two records API methods take as parameters: the review queue's `Filter` and the
// player's `Modes`. Every field may be absent; both skip unknown keys.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"
#include "vz-records/playback.h"

namespace vz::records::review {

struct Filter {
    std::optional<std::string> kind;  // "albums", "loose", "copies" or "loose-copies"
    std::optional<std::string> artist;
    std::optional<std::string> folder;  // a path when it begins with "/", else a name
    std::optional<bool> suggestion;
    bool later = false;
    std::optional<std::string> bucket;
    std::vector<std::string> buckets;
    friend bool operator==(const Filter&, const Filter&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Filter>("Filter", field("kind", &Filter::kind).defaulted(),
                                        field("artist", &Filter::artist).defaulted(),
                                        field("folder", &Filter::folder).defaulted(),
                                        field("suggestion", &Filter::suggestion).defaulted(),
                                        field("later", &Filter::later).defaulted(),
                                        field("bucket", &Filter::bucket).defaulted(),
                                        field("buckets", &Filter::buckets).defaulted());
    }
};

struct Modes {
    bool karaoke = false;
    bool clean = false;
    bool guide = false;
    playback::Style style = playback::Style::mute;
    friend bool operator==(const Modes&, const Modes&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Modes>("Modes", field("karaoke", &Modes::karaoke).defaulted(),
                                       field("clean", &Modes::clean).defaulted(),
                                       field("guide", &Modes::guide).defaulted(),
                                       field("style", &Modes::style).defaulted());
    }
};

inline constexpr std::string_view filter_not_understood = "the filter is not understood: ";
inline constexpr std::string_view modes_refused =
    "modes: {karaoke, clean, guide, style: mute | bleep}";

// A record from a JSON value: an object or a list; another kind is refused with
// "invalid type: <found>, expected struct Filter" ("struct Modes").
std::expected<Filter, vz::json::JsonError> read_filter_value(const vz::json::JsonValue& v);
std::expected<Modes, vz::json::JsonError> read_modes_value(const vz::json::JsonValue& v);

// "review.queue": the parameter `filter` (absent: no conditions). Refusal: the
// sentence "the filter is not understood: " and the reading error.
std::expected<Filter, std::string> review_filter_param(const vz::json::JsonValue& params);

// "player.modes": the whole parameter object. `style` is none when the parameters
// name no style (the stored `radio.style` is kept). Refusal: `modes_refused`.
struct ModesChange {
    Modes modes;
    std::optional<playback::Style> style;
};
std::expected<ModesChange, std::string_view> player_modes_params(const vz::json::JsonValue& params);

vz::json::JsonValue modes_value(const Modes& modes);

}  // namespace vz::records::review
