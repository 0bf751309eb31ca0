#include "vz-log/text.h"

#include <fmt/format.h>

#include "vz-core/utf8.h"

namespace vz::log::detail {

void append_clean(std::string& out, std::string_view text, Escape escape) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Plain printable ASCII is copied in one go.
        std::size_t run = pos;
        while (run < text.size()) {
            auto u = static_cast<unsigned char>(text[run]);
            if (u < 0x20 || u >= 0x7F) break;
            if (escape == Escape::Quoted && (u == '"' || u == '\\')) break;
            ++run;
        }
        if (run > pos) {
            out.append(text.substr(pos, run - pos));
            pos = run;
            continue;
        }
        const auto* here = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        const core::Utf8Step step = core::utf8_step(
            here, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
        std::size_t len = step.length;
        if (!step.complete) {
            out += "\xEF\xBF\xBD";
            pos += len;
            continue;
        }
        if (len > 1) {
            out.append(text.substr(pos, len));
            pos += len;
            continue;
        }
        char c = text[pos++];
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                if (escape == Escape::Quoted) {
                    out += "\\t";
                } else {
                    out += c;
                }
                continue;
            case '"':
            case '\\':
                if (escape == Escape::Quoted) out += '\\';
                out += c;
                continue;
            default:
                break;
        }
        if (u < 0x20 || u == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", u);
        } else {
            out += c;
        }
    }
}

}  // namespace vz::log::detail
