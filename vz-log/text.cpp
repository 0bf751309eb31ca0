#include "vz-log/text.h"

#include <fmt/format.h>

namespace vz::log::detail {

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (pos + len > text.size()) return 0;
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return len;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = utf8_sequence_length(text, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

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
        std::size_t len = utf8_sequence_length(text, pos);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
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
