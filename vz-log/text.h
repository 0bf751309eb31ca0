#pragma once
// UTF-8 helpers of the log lines and the log view.

#include <cstddef>
#include <string>
#include <string_view>

namespace vz::log::detail {

// How to write control characters and quotes.
enum class Escape {
    Message,  // control characters escaped (tabs kept), quotes as they are
    Quoted,   // a quoted value: quotes, backslashes and control characters escaped
};

// Appends the text with each ill-formed UTF-8 piece replaced by one U+FFFD (as
// vz-core's `lossy_utf8` does) and escaped as asked.
void append_clean(std::string& out, std::string_view text, Escape escape);

}  // namespace vz::log::detail
