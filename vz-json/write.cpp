#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "vz-json/json.h"
#include "vz-json/text_reader.h"

namespace vz::json {

namespace {

// 0: as it is; 1: escaped.
constexpr auto make_escape_table() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[static_cast<std::size_t>(i)] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    return t;
}
constexpr auto escape_table = make_escape_table();

// Lays out the shortest digits: plain up to `max_point` integer digits and down to
// `min_point` leading zeros, otherwise with an exponent ("1e-7", "1.5e300").
void append_shortest(std::string& out, const char* sci, std::size_t sci_len, int max_point,
                     int min_point) {
    // sci is "-d.ddde±xx" or "de±xx".
    const char* p = sci;
    const char* end = sci + sci_len;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int n = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp10 = 0;
    if (p < end) {
        ++p;
        bool neg = false;
        if (*p == '+' || *p == '-') neg = *p++ == '-';
        for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
        if (neg) exp10 = -exp10;
    }
    const int kk = exp10 + 1;  // place of the decimal point
    const int k = kk - n;
    if (0 <= k && kk <= max_point) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= max_point) {
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, static_cast<std::size_t>(n - kk));
    } else if (min_point < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(n));
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out.push_back('e');
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, kk - 1);
        out.append(buf, r.ptr);
    }
}

}  // namespace

// Whether any of the 8 bytes is '"', '\\' or below 0x20.
static inline bool needs_escape(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t quote = x ^ (ones * '"');
    std::uint64_t slash = x ^ (ones * '\\');
    std::uint64_t t =
        ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((x - ones * 0x20) & ~x);
    return (t & highs) != 0;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t x;
            std::memcpy(&x, p, 8);
            if (!needs_escape(x)) {
                p += 8;
                continue;
            }
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (escape_table[c] == 0) {
            ++p;
            continue;
        }
        out.append(run, p);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            default: {
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, 6);
            }
        }
        ++p;
        run = p;
    }
    out.append(run, end);
    out.push_back('"');
}

namespace {

template <class I>
void append_integer(std::string& out, I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Not finite: null; else the shortest digits, laid out by append_shortest.
template <class F>
void append_float(std::string& out, F v, int max_point, int min_point) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    append_shortest(out, buf, static_cast<std::size_t>(r.ptr - buf), max_point, min_point);
}

}  // namespace

void append_u64(std::string& out, std::uint64_t v) {
    append_integer(out, v);
}

void append_i64(std::string& out, std::int64_t v) {
    append_integer(out, v);
}

void append_f64(std::string& out, double v) {
    append_float(out, v, 16, -5);
}

void append_f32(std::string& out, float v) {
    append_float(out, v, 13, -6);
}

std::string f64_to_string(double v) {
    std::string out;
    append_f64(out, v);
    return out;
}

std::string f32_to_string(float v) {
    std::string out;
    append_f32(out, v);
    return out;
}

std::string i64_to_string(std::int64_t v) {
    std::string out;
    out.reserve(v < 0 ? 20 : 19);
    append_i64(out, v);
    return out;
}

void append_json_value(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::null:
            out += "null";
            return;
        case JsonKind::boolean:
            out += v.as_bool() ? "true" : "false";
            return;
        case JsonKind::number:
            switch (v.number_kind()) {
                case NumberKind::u64:
                    append_u64(out, v.as_u64());
                    return;
                case NumberKind::i64:
                    append_i64(out, v.as_i64());
                    return;
                default:
                    append_f64(out, v.as_f64());
                    return;
            }
        case JsonKind::string:
            append_json_string(out, v.as_string());
            return;
        case JsonKind::array: {
            out.push_back('[');
            bool first = true;
            for (const JsonValue& item : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_value(out, item);
            }
            out.push_back(']');
            return;
        }
        case JsonKind::object: {
            out.push_back('{');
            bool first = true;
            for (const JsonMember& m : v.as_object()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, m.key());
                out.push_back(':');
                append_json_value(out, m.value);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string json_value_to_string(const JsonValue& v) {
    std::string out;
    out.reserve(128);
    append_json_value(out, v);
    return out;
}

void ids_as_json(std::string& out, std::span<const std::int64_t> ids) {
    out.push_back('[');
    bool first = true;
    for (std::int64_t id : ids) {
        if (!first) out.push_back(',');
        first = false;
        append_i64(out, id);
    }
    out.push_back(']');
}

}  // namespace vz::json
