#pragma once
// Small pieces the handlers share: the default place of the library, the
// options of a charts job, error makers with fixed texts, defaults of
// optional parameters, decimal whole-number texts, and the image type of
// some bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-api/errors.h"
#include "vz-json/json.h"

namespace vz::api {

inline constexpr std::string_view kNoGreat78Folder = "no data folder for the Great 78 catalog";
inline constexpr std::string_view kUnknownView = "unknown view";
inline constexpr std::string_view kItemsNotList = "items must be a list";
inline constexpr std::string_view kFieldsNotObject = "fields must be an object";
inline constexpr std::string_view kFixNotUnderstood = "the fix is not understood: {}";
inline constexpr std::string_view kAutoText = "auto";
inline constexpr std::string_view kSmallText = "small";

// The default path of the library database: $XDG_DATA_HOME when absolute,
// else $HOME/.local/share (or .local/share without HOME), then
// "vinzel/library.db".
std::filesystem::path data_folder();

struct ChartsOptions {
    std::uint64_t refresh_recent = 2;
    bool full = false;
    friend bool operator==(const ChartsOptions&, const ChartsOptions&) = default;
};
// "refresh_recent" when a non-negative whole number (else 2); "full" when a
// boolean (else false).
ChartsOptions charts_options_of(const json::JsonValue& params);

ApiError no_great78_folder_error();
ApiError unknown_view_error();
ApiError items_not_list_error();
ApiError fields_not_object_error();
ApiError fix_not_understood_error(std::string_view reading_error);
// An error whose message is the given error's own text.
ApiError api_error_from_display(std::string_view text);

// "one@" and the wall-clock time in milliseconds.
std::string one_batch_text();
// The facet values of the first filter whose key is "artist", joined by one
// space; none without such a filter.
std::optional<std::string> artist_facet_words(
    std::span<const std::pair<std::string, std::vector<std::string>>> facets);

// A decimal whole-number text: one optional sign, digits only, within the
// signed 64-bit range.
std::optional<std::int64_t> parse_i64_text(std::string_view text);
bool is_i64_text(std::string_view text);
// The parts before and after the first ":"; none without one.
std::optional<std::pair<std::string_view, std::string_view>> split_at_colon(std::string_view text);

// The MIME type of an image from its first bytes (JPEG unless another is seen).
std::string_view image_mime_type(std::span<const std::uint8_t> bytes);

}  // namespace vz::api
