#include "vz-api/helpers.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

#include "vz-api/api.h"

namespace vz::api {

std::filesystem::path data_folder() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr) {
        base = std::filesystem::path(home) / ".local/share";
    } else {
        base = ".local/share";
    }
    return base / "vinzel/library.db";
}

ChartsOptions charts_options_of(const json::JsonValue& params) {
    ChartsOptions out;
    if (const json::JsonValue* v = params.find("refresh_recent"); v != nullptr && v->is_u64()) {
        out.refresh_recent = v->as_u64();
    }
    if (const json::JsonValue* v = params.find("full"); v != nullptr && v->is_bool()) {
        out.full = v->as_bool();
    }
    return out;
}

ApiError no_great78_folder_error() {
    return refused(std::string(kNoGreat78Folder));
}
ApiError unknown_view_error() {
    return refused(std::string(kUnknownView));
}
ApiError items_not_list_error() {
    return refused(std::string(kItemsNotList));
}
ApiError fields_not_object_error() {
    return refused(std::string(kFieldsNotObject));
}
ApiError fix_not_understood_error(std::string_view reading_error) {
    return refused(fmt::format(fmt::runtime(kFixNotUnderstood), reading_error));
}
ApiError api_error_from_display(std::string_view text) {
    return refused(std::string(text));
}

std::string one_batch_text() {
    return fmt::format("one@{}", api_now_ms());
}

std::optional<std::string> artist_facet_words(
    std::span<const std::pair<std::string, std::vector<std::string>>> facets) {
    for (const auto& [key, values] : facets) {
        if (key != "artist") continue;
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ' ';
            out += values[i];
        }
        return out;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Accumulated downwards, so that the lowest value fits.
    std::int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) {
            return std::nullopt;
        }
    }
    if (!negative) {
        if (v == INT64_MIN) return std::nullopt;
        v = -v;
    }
    return v;
}

bool is_i64_text(std::string_view text) {
    return parse_i64_text(text).has_value();
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_colon(std::string_view text) {
    auto at = text.find(':');
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

std::string_view image_mime_type(std::span<const std::uint8_t> b) {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        return "image/png";
    }
    if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return "image/gif";
    if (b.size() > 11 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'W' &&
        b[9] == 'E' && b[10] == 'B' && b[11] == 'P') {
        return "image/webp";
    }
    return "image/jpeg";
}

}  // namespace vz::api
