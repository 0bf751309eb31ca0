#pragma once
// Small UTF-8 text helpers shared by the code readers and the tag maps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::core {

// The bytes from `p` that make one character, or else the longest start of a
// character they make (at least one byte): `complete` tells which. An ASCII byte is
// a whole character. Every UTF-8 reader and checker of the program steps with this.
struct Utf8Step {
    std::size_t length;
    bool complete;
};
inline Utf8Step utf8_step(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char b = p[0];
    if (b < 0x80) return {1, true};
    const auto avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t k) { return k < avail && (p[k] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? Utf8Step{2, true} : Utf8Step{1, false};
    // The sequence length the lead byte starts, and the range its second byte must
    // fall in (no overlong forms, no surrogates, nothing above U+10FFFF).
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    if (avail < 2 || p[1] < lo || p[1] > hi) return {1, false};
    if (!cont(2)) return {2, false};
    if (n == 3) return {3, true};
    return cont(3) ? Utf8Step{4, true} : Utf8Step{3, false};
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// The bytes as UTF-8 for showing: each ill-formed piece (the longest start of a
// character, or a single byte that starts none) becomes one U+FFFD, as Python's
// and the browsers' decoders do.
std::string lossy_utf8(std::string_view bytes);

// The longest beginning of `text` of at most `max_bytes` bytes that does not cut a
// character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Whether the code point is Unicode white space (the White_Space property).
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// ASCII letters only: the other bytes stay as they are.
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vz::core
