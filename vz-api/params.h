#pragma once
// Readers of a call's parameters (a JSON object) and the small text helpers
// handlers share.
//
// A parameter is absent when the object has no such key, or the parameters
// are not an object; null when the key holds JSON null. A whole number is a
// JSON integer that fits a signed 64-bit value: a non-negative integer up to
// 2^63 - 1 or a negative integer; fractions, exponents and larger integers
// are not whole numbers. Every refusal here is REFUSED with no reason, its
// message naming the parameter.
//
// Ids are read with `read_id_param` (or `json_whole_i64`) and nothing else:
// an id given as text or as a fraction is never taken for a number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-api/errors.h"
#include "vz-json/json.h"
#include "vz-store/people.h"

namespace vz::api {

// ---- Refusal texts ----------------------------------------------------------

inline constexpr std::string_view kMissingParameter = "missing parameter {}";
inline constexpr std::string_view kMustBeText = "{} must be text";
inline constexpr std::string_view kMustBeNumber = "{} must be a number";
inline constexpr std::string_view kNotANumber = "{}: a number";
inline constexpr std::string_view kNotAListOfIds = "{}: a list of ids";
inline constexpr std::string_view kNotASongFilter = "{}: allowed, clean or hidden";
inline constexpr std::string_view kNotAnEndsAt = "ends_at: a time, or null";
inline constexpr std::string_view kNotASongsWord = "songs: play, clean or hide";

// ---- Lookups ------------------------------------------------------------------

// The parameter's value, or null when absent.
const json::JsonValue* find_param(const json::JsonValue& params, std::string_view key);

// The one strict reading of a whole number: the value when it is a JSON
// integer within the signed 64-bit range, else none.
std::optional<std::int64_t> json_whole_i64(const json::JsonValue& value);

// An id parameter: a whole number, else none (absent, null, text, a
// fraction, out of range). Scoped calls and handlers read ids with this.
std::optional<std::int64_t> read_id_param(const json::JsonValue& params, std::string_view key);

// ---- Required parameters -------------------------------------------------

// The value as it is, null included; absent gives "missing parameter <key>".
ApiResult<const json::JsonValue*> required_param(const json::JsonValue& params,
                                                 std::string_view key);
// Same reader under the name other components use.
inline ApiResult<const json::JsonValue*> param_value(const json::JsonValue& params,
                                                     std::string_view key) {
    return required_param(params, key);
}

// A required text, copied: "missing parameter <key>" when absent, "<key>
// must be text" for any other JSON type (null included).
ApiResult<std::string> param_text(const json::JsonValue& params, std::string_view key);

// A required whole number: "missing parameter <key>" when absent, "<key>
// must be a number" for a fraction, a text or any other JSON type.
ApiResult<std::int64_t> param_integer(const json::JsonValue& params, std::string_view key);

// ---- Optional parameters and the people side's readers ---------------------

// The text, borrowed; none when absent or not a JSON string. Never refuses.
std::optional<std::string_view> read_str_param(const json::JsonValue& params, std::string_view key);
// The same, owned.
std::optional<std::string> read_string_param(const json::JsonValue& params, std::string_view key);

// A whole number; "<key>: a number" for every other case, absence and null
// included.
ApiResult<std::int64_t> read_int_param(const json::JsonValue& params, std::string_view key);

// Ids in the order given, duplicates kept; empty when absent or null; "<key>:
// a list of ids" when the value is neither a list nor null, or any element is
// not a whole number.
ApiResult<std::vector<std::int64_t>> read_id_list_param(const json::JsonValue& params,
                                                        std::string_view key);

// None when absent or not a JSON string; else "allowed", "hidden" or
// "clean" exactly, or "<key>: allowed, clean or hidden".
ApiResult<std::optional<store::SongFilter>> read_song_filter_param(const json::JsonValue& params,
                                                                   std::string_view key);

// "ends_at": absent (leave the time alone), null (clear it) or a time in ms.
struct EndsAtParam {
    enum class Kind : std::uint8_t { Absent, Clear, Set };
    Kind kind = Kind::Absent;
    std::int64_t at_ms = 0;
    friend bool operator==(const EndsAtParam&, const EndsAtParam&) = default;
};
ApiResult<EndsAtParam> read_ends_at_param(const json::JsonValue& params);

// The text itself when it is exactly "play", "clean" or "hide"; else "songs:
// play, clean or hide".
ApiResult<std::string_view> check_songs_word(std::string_view text);

// ---- Text helpers ---------------------------------------------------------------

// Names and labels typed by people: control characters (below 32, 127, 128 to
// 159) dropped, then Unicode white space trimmed from both ends. Invalid
// UTF-8 bytes are kept as they are.
std::string strip_control_chars_trim(std::string_view text);

// Exactly 64 (32) ASCII hex digits of either case, read as 32 (16) bytes.
std::optional<std::array<std::uint8_t, 32>> parse_hex_key(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> parse_hex_id16(std::string_view text);

// Appends two lower-case hex digits per byte, high digit first.
void push_hex_bytes(std::string& out, const std::uint8_t* bytes, std::size_t count);
template <std::size_t N>
void push_hex_bytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
    push_hex_bytes(out, bytes.data(), N);
}

// Whether the pattern occurs in the text, by bytes (an empty pattern always does).
bool str_contains(std::string_view text, std::string_view pattern);

// Whether two paths name the same place component by component: doubled
// separators, "." inside and a trailing separator do not count; ".." is a
// component of its own; a root differs from no root.
bool paths_equal(std::string_view a, std::string_view b);

}  // namespace vz::api
