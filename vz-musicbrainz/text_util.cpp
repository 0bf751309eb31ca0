#include "vz-musicbrainz/text_util.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "vz-core/utf8.h"

namespace vz::musicbrainz {
namespace {

// Decodes one UTF-8 character at `pos`; gives none for an invalid sequence.
std::optional<char32_t> decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    std::size_t n;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + n > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    length = n;
    return c;
}

}  // namespace

bool is_blank(std::string_view text) {
    return core::trim_unicode_space(text).empty();
}

std::optional<std::string> env_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (!core::is_valid_utf8(text) || is_blank(text)) return std::nullopt;
    return std::string(text);
}

std::string url_host(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        return std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string normalise_words(std::string_view text) {
    std::string joined;
    std::size_t pos = 0;
    bool in_word = false;
    while (pos < text.size()) {
        std::size_t len = 1;
        auto c = decode_at(text, pos, len);
        if (c && core::is_unicode_space(*c)) {
            in_word = false;
        } else {
            if (!in_word && !joined.empty()) joined.push_back(' ');
            in_word = true;
            joined.append(text.substr(pos, len));
        }
        pos += len;
    }
    std::string lowered;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(joined.data(), static_cast<int32_t>(joined.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

std::string percent_encode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || keep.find(ch) != std::string_view::npos;
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t len = 1;
        auto c = decode_at(text, pos, len);
        if (!c) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
            pos += 1;
            continue;
        }
        switch (*c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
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
                if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
                else
                    out.append(text.substr(pos, len));
        }
        pos += len;
    }
    out.push_back('"');
    return out;
}

}  // namespace vz::musicbrainz
