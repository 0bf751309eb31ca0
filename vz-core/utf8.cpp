#include "vz-core/utf8.h"

#include <cstdint>

namespace vz::core {
namespace {

// Decodes one character starting at `i`; gives its length, or 0 when the bytes
// there are not well-formed UTF-8.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const Utf8Step step = utf8_step(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    if (!step.complete) return 0;
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & lead_bits[step.length];
    for (std::size_t k = 1; k < step.length; ++k) c = (c << 6) | (p[k] & 0x3F);
    out = c;
    return step.length;
}

// Decodes the character that ends right before `end`; 0 when that is not possible.
std::size_t decode_last(std::string_view s, std::size_t end, char32_t& out) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<std::uint8_t>(s[start]) & 0xC0) != 0x80) break;
    }
    if (start == end) return 0;
    std::size_t len = decode_one(s, start, out);
    return start + len == end ? len : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Utf8Step step = utf8_step(p, end);
        if (!step.complete) return false;
        p += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    out.reserve(bytes.size());
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (p < end) {
        // Runs of good bytes are copied whole.
        const auto* run = p;
        Utf8Step step{};
        while (p < end && (step = utf8_step(p, end)).complete) p += step.length;
        out.append(bytes.data() + (run - begin), static_cast<std::size_t>(p - run));
        if (p == end) break;
        out += replacement;
        p += step.length;
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        std::size_t len = decode_one(text, begin, c);
        if (len == 0 || !is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t c;
        std::size_t len = decode_last(text, end, c);
        if (len == 0 || !is_unicode_space(c)) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace vz::core
