#pragma once
// Small text helpers shared by the outside-service clients.

#include <optional>
#include <string>
#include <string_view>

namespace vz::musicbrainz {

// Nothing but Unicode white space, or empty.
bool is_blank(std::string_view text);
// The environment variable's value when it is set, valid UTF-8 and not blank
// (the value as set, untrimmed).
std::optional<std::string> env_text(std::string_view name);
// The host of an absolute address ("https://user@Host:8080/x" gives "Host"),
// without IPv6 brackets; empty when there is none.
std::string url_host(std::string_view url);
// The text without its trailing '/' characters.
std::string_view without_trailing_slashes(std::string_view text);
// Split at Unicode white space, drop empty pieces, join with one space, then
// Unicode lower case.
std::string normalise_words(std::string_view text);
// Every byte but the ASCII letters, digits and the bytes of `keep` becomes '%'
// and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view keep);
// The text in double quotes, written as a string literal: backslash, double
// quote and control characters escaped.
std::string quoted_literal(std::string_view text);

}  // namespace vz::musicbrainz
