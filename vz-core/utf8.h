#pragma once
// Small UTF-8 text helpers shared by the code readers and the tag maps.

#include <cstddef>
#include <string_view>

namespace vz::core {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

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
