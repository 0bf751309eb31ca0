#pragma once
// What the system found out about photos of physical records: the `Look` of a kept
// release scan, the `Label` fitted in a 78's label photo, the `Circle` both place
// in fractions of the image, and a person's `Card` as the hand-over carries it.
// Looks and label fits are cached in small JSON files beside their images.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vz-json/record.h"

namespace vz::records::looks {

struct Circle {
    float x = 0;
    float y = 0;
    float r = 0;
    std::optional<float> ry;  // none: circular in pixels
    friend bool operator==(const Circle&, const Circle&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Circle>("Circle", field("x", &Circle::x), field("y", &Circle::y),
                                        field("r", &Circle::r),
                                        field("ry", &Circle::ry).defaulted().omit_if_none());
    }
};

// The version the current analysis writes; a cached look of another version is
// computed again.
inline constexpr std::uint32_t look_version = 8;

struct Look {
    std::uint32_t v = look_version;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<Circle> circle;
    bool disc = false;
    float even = 0;
    bool dark_rim = false;
    float chroma = 0;
    std::optional<float> print_from;
    friend bool operator==(const Look&, const Look&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Look>(
            "Look", field("v", &Look::v), field("w", &Look::w), field("h", &Look::h),
            field("circle", &Look::circle), field("disc", &Look::disc), field("even", &Look::even),
            field("dark_rim", &Look::dark_rim), field("chroma", &Look::chroma).defaulted(),
            field("print_from", &Look::print_from).defaulted().omit_if_none());
    }
};

struct Label {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    Circle circle;
    std::optional<Circle> hole;
    bool whole = false;
    bool sure = false;
    friend bool operator==(const Label&, const Label&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Label>("Label", field("w", &Label::w), field("h", &Label::h),
                                       field("circle", &Label::circle),
                                       field("hole", &Label::hole).defaulted().omit_if_none(),
                                       field("whole", &Label::whole), field("sure", &Label::sure));
    }
};

struct Card {
    std::string name;
    std::string colour;
    std::optional<std::string> picture;
    friend bool operator==(const Card&, const Card&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Card>("Card", field("name", &Card::name),
                                      field("colour", &Card::colour),
                                      field("picture", &Card::picture).defaulted());
    }
};

// A look from its cache file's bytes (object or list, then white space only).
std::expected<Look, vz::json::JsonError> parse_look_json(std::string_view bytes);
std::string look_to_text(const Look& look);
vz::json::JsonValue look_value(const Look& look);

// The cache file beside a kept scan: "<id>-<px>.look.json".
std::filesystem::path look_cache_path(const std::filesystem::path& folder, std::string_view id,
                                      std::uint32_t px);
// The cached look when it reads and is of the current version ("scan").
std::optional<Look> read_current_look(const std::filesystem::path& cache);
// The cached look when it reads, whatever its version (the package view).
std::optional<Look> read_any_look(const std::filesystem::path& cache);
// Writes the cache through "<id>-<px>.look.part", moved over the cache file.
std::expected<void, std::string> write_look_cache(const std::filesystem::path& cache,
                                                  const Look& look);

// Labels from JSON values: an object or a list; null is none where a label may be
// absent.
std::expected<Label, vz::json::JsonError> read_label_value(const vz::json::JsonValue& v);
std::expected<std::optional<Label>, vz::json::JsonError> read_opt_label_value(
    const vz::json::JsonValue& v);
vz::json::JsonValue label_value(const Label& label);
// A circle from a JSON value; null is none.
std::expected<std::optional<Circle>, vz::json::JsonError> json_value_to_opt_circle(
    const vz::json::JsonValue& v);
// An optional card from JSON bytes: the word null gives none.
std::expected<std::optional<Card>, vz::json::JsonError> read_json_opt_card(std::string_view bytes);

// The label fit kept beside a label photo: the photo's name with its extension
// replaced by "label.json", holding {"v":2,"label":<Label or null>}.
inline constexpr std::uint32_t label_fit_version = 2;
std::filesystem::path label_cache_path(const std::filesystem::path& photo);
// The kept fit (a label, or none when no label was found); nothing when the file
// is missing or unreadable, of another version, or its label does not read.
std::optional<std::optional<Label>> read_label_cache(const std::filesystem::path& photo);
std::expected<void, std::string> write_label_cache(const std::filesystem::path& photo,
                                                   const std::optional<Label>& label);

}  // namespace vz::records::looks
