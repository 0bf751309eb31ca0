#include "vz-store/rows.h"

#include <fmt/format.h>

#include <charconv>

#include "vz-core/utf8.h"

namespace vz::store {

namespace rows {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) {
            out.emplace_back(text);
            break;
        }
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace rows

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string_view trim_text(std::string_view text) {
    return core::trim_unicode_space(text);
}

StoreResult<std::string> check_name(std::string_view what, std::string_view name) {
    const std::string_view trimmed = trim_text(name);
    if (trimmed.empty()) {
        return std::unexpected(StoreError::refused(fmt::format(fmt::runtime(kNeedsAName), what)));
    }
    if (count_chars(trimmed) > kMaxNameChars) {
        return std::unexpected(StoreError::refused(fmt::format(fmt::runtime(kNameTooLong), what)));
    }
    return std::string(trimmed);
}

std::string quoted_word(std::string_view word) {
    std::string out = "\"";
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::string digits = negative ? "-" : "";
    digits += text;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool is_lower_hex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = core::ascii_lower(c);
    return out;
}

}  // namespace vz::store
