#include "vz-api/params.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace vz::api {
namespace {

using json::JsonValue;

ApiError param_refusal(std::string_view form, std::string_view key) {
    return refused(fmt::format(fmt::runtime(form), key));
}

// One UTF-8 sequence at `i`: its code point and length, or none when the
// bytes there are not valid UTF-8.
struct Decoded {
    char32_t cp = 0;
    std::size_t len = 1;
    bool valid = false;
};

Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (i + len > s.size()) return {};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len, true};
}

bool is_control(char32_t cp) {
    return cp < 32 || cp == 127 || (cp >= 128 && cp <= 159);
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex(std::string_view text) {
    if (text.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

enum class PartKind : std::uint8_t { Root, Current, Parent, Normal };
struct PathPart {
    PartKind kind;
    std::string_view text;
    friend bool operator==(const PathPart&, const PathPart&) = default;
};

std::vector<PathPart> path_parts(std::string_view path) {
    std::vector<PathPart> parts;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        parts.push_back({PartKind::Root, {}});
        while (i < path.size() && path[i] == '/') ++i;
    }
    bool first = true;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(i, end - i);
        if (piece == ".") {
            // A "." counts only at the very start of a relative path.
            if (first && parts.empty()) parts.push_back({PartKind::Current, {}});
        } else if (piece == "..") {
            parts.push_back({PartKind::Parent, {}});
        } else if (!piece.empty()) {
            parts.push_back({PartKind::Normal, piece});
        }
        first = false;
        i = end;
        while (i < path.size() && path[i] == '/') ++i;
    }
    return parts;
}

}  // namespace

const JsonValue* find_param(const JsonValue& params, std::string_view key) {
    return params.find(key);
}

std::optional<std::int64_t> json_whole_i64(const JsonValue& value) {
    if (value.is_i64()) return value.as_i64();
    if (value.is_u64() &&
        value.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.as_u64());
    }
    return std::nullopt;
}

std::optional<std::int64_t> read_id_param(const JsonValue& params, std::string_view key) {
    const JsonValue* value = params.find(key);
    return value ? json_whole_i64(*value) : std::nullopt;
}

ApiResult<const JsonValue*> required_param(const JsonValue& params, std::string_view key) {
    const JsonValue* value = params.find(key);
    if (!value) return std::unexpected(param_refusal(kMissingParameter, key));
    return value;
}

ApiResult<std::string> param_text(const JsonValue& params, std::string_view key) {
    const JsonValue* value = params.find(key);
    if (!value) return std::unexpected(param_refusal(kMissingParameter, key));
    if (!value->is_string()) return std::unexpected(param_refusal(kMustBeText, key));
    return std::string(value->as_string());
}

ApiResult<std::int64_t> param_integer(const JsonValue& params, std::string_view key) {
    const JsonValue* value = params.find(key);
    if (!value) return std::unexpected(param_refusal(kMissingParameter, key));
    auto whole = json_whole_i64(*value);
    if (!whole) return std::unexpected(param_refusal(kMustBeNumber, key));
    return *whole;
}

std::optional<std::string_view> read_str_param(const JsonValue& params, std::string_view key) {
    const JsonValue* value = params.find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
}

std::optional<std::string> read_string_param(const JsonValue& params, std::string_view key) {
    auto text = read_str_param(params, key);
    if (!text) return std::nullopt;
    return std::string(*text);
}

ApiResult<std::int64_t> read_int_param(const JsonValue& params, std::string_view key) {
    auto id = read_id_param(params, key);
    if (!id) return std::unexpected(param_refusal(kNotANumber, key));
    return *id;
}

ApiResult<std::vector<std::int64_t>> read_id_list_param(const JsonValue& params,
                                                        std::string_view key) {
    std::vector<std::int64_t> ids;
    const JsonValue* value = params.find(key);
    if (!value || value->is_null()) return ids;
    if (!value->is_array()) return std::unexpected(param_refusal(kNotAListOfIds, key));
    ids.reserve(std::max<std::size_t>(4, value->size()));
    for (const JsonValue& element : value->as_array()) {
        auto id = json_whole_i64(element);
        if (!id) return std::unexpected(param_refusal(kNotAListOfIds, key));
        ids.push_back(*id);
    }
    return ids;
}

ApiResult<std::optional<store::SongFilter>> read_song_filter_param(const JsonValue& params,
                                                                   std::string_view key) {
    auto text = read_str_param(params, key);
    if (!text) return std::optional<store::SongFilter>{};
    auto filter = store::parse_song_filter(*text);
    if (!filter) return std::unexpected(param_refusal(kNotASongFilter, key));
    return filter;
}

ApiResult<EndsAtParam> read_ends_at_param(const JsonValue& params) {
    const JsonValue* value = params.find("ends_at");
    if (!value) return EndsAtParam{};
    if (value->is_null()) return EndsAtParam{EndsAtParam::Kind::Clear, 0};
    auto at = json_whole_i64(*value);
    if (!at) return std::unexpected(refused(std::string(kNotAnEndsAt)));
    return EndsAtParam{EndsAtParam::Kind::Set, *at};
}

ApiResult<std::string_view> check_songs_word(std::string_view text) {
    if (text == "play" || text == "clean" || text == "hide") return text;
    return std::unexpected(refused(std::string(kNotASongsWord)));
}

std::string strip_control_chars_trim(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_at(text, i);
        if (!d.valid) {
            kept.push_back(text[i]);
            ++i;
            continue;
        }
        if (!is_control(d.cp)) kept.append(text.substr(i, d.len));
        i += d.len;
    }
    // Trim: find the first and last scalar values that are not white space.
    std::size_t begin = 0;
    while (begin < kept.size()) {
        Decoded d = decode_at(kept, begin);
        if (!d.valid || !is_unicode_space(d.cp)) break;
        begin += d.len;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < kept.size();) {
        Decoded d = decode_at(kept, i);
        std::size_t len = d.valid ? d.len : 1;
        if (!d.valid || !is_unicode_space(d.cp)) end = i + len;
        i += len;
    }
    return kept.substr(begin, end - begin);
}

std::optional<std::array<std::uint8_t, 32>> parse_hex_key(std::string_view text) {
    return parse_hex<32>(text);
}

std::optional<std::array<std::uint8_t, 16>> parse_hex_id16(std::string_view text) {
    return parse_hex<16>(text);
}

void push_hex_bytes(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
}

bool str_contains(std::string_view text, std::string_view pattern) {
    return text.find(pattern) != std::string_view::npos;
}

bool paths_equal(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && a == b) return true;
    return path_parts(a) == path_parts(b);
}

}  // namespace vz::api
