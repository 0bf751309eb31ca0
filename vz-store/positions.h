#pragma once
// Position keys of playlist entries: base-62 fractions written as texts whose
// byte order is their numeric order, so a key strictly between two others can
// always be made and a move rewrites one row.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::store {

inline constexpr std::string_view kPositionDigits =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// A key longer than this makes the operation that produced it renumber the
// list.
inline constexpr std::size_t kLongestPosition = 24;

// The value of one key character, 0 to 61; 0 for a character outside the
// digits.
int position_digit_value(char c);

// A key strictly above `lower` and strictly below `upper` (none: the start or
// the end of the list; an empty upper counts as none). Needs lower < upper
// when both are given: between two equal keys there is no room, and the
// callers renumber first.
std::string position_between(std::optional<std::string_view> lower,
                             std::optional<std::string_view> upper);

// n ascending keys strictly between `lower` and `upper`, made by halving the
// gap (the middle key first, then each half).
std::vector<std::string> positions_between(std::optional<std::string_view> lower,
                                           std::optional<std::string_view> upper, std::size_t n);

}  // namespace vz::store
