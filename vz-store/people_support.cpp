#include "vz-store/people_support.h"

#include <fmt/format.h>

#include "vz-core/utf8.h"

namespace vz::store {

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
