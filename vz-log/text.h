#pragma once
// UTF-8 helpers of the log lines and the log view.

#include <cstddef>
#include <string>
#include <string_view>

namespace vz::log::detail {

// The length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there
// do not start one (or it is cut short by the end of the text).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// Whether the whole text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// How to write control characters and quotes.
enum class Escape {
    Message,  // control characters escaped (tabs kept), quotes as they are
    Quoted,   // a quoted value: quotes, backslashes and control characters escaped
};

// Appends the text with invalid UTF-8 replaced by U+FFFD and escaped as asked.
void append_clean(std::string& out, std::string_view text, Escape escape);

}  // namespace vz::log::detail
