#include "vz-json/text_reader.h"

#include "vz-core/utf8.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace vz::json::detail {

namespace {

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

}  // namespace

namespace {

inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether any of the 8 bytes is '"', '\\', below 0x20 or above 0x7F.
inline bool has_special(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t quote = x ^ (ones * '"');
    std::uint64_t slash = x ^ (ones * '\\');
    std::uint64_t t = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | (x - ones * 0x20) | x;
    return (t & highs) != 0;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> TextReader::position_of(const char* at) const {
    std::uint32_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < at; ++q) {
        if (*q == '\n') {
            ++line;
            line_start = q + 1;
        }
    }
    return {line, static_cast<std::uint32_t>(at - line_start)};
}

bool TextReader::fail_here(std::string_view message) {
    failed_ = true;
    error_.message.assign(message);
    if (content_) {
        error_.line = error_.column = 0;
    } else {
        auto [line, column] = position_of(p_);
        error_.line = line;
        error_.column = column;
    }
    return false;
}

bool TextReader::fail_peek(std::string_view message) {
    failed_ = true;
    error_.message.assign(message);
    if (content_) {
        error_.line = error_.column = 0;
    } else {
        auto [line, column] = position_of(std::min(p_ + 1, end_));
        error_.line = line;
        error_.column = column;
    }
    return false;
}

bool TextReader::fail_plain(std::string message) {
    failed_ = true;
    error_.message = std::move(message);
    error_.line = error_.column = 0;
    return false;
}

void TextReader::fix_position() {
    if (content_ || error_.line != 0) return;
    auto [line, column] = position_of(p_);
    error_.line = line;
    error_.column = column;
}

bool TextReader::parse_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (p_ >= end_) return fail_here(msg::eof_value);
        char c = *p_++;
        if (c != *rest) return fail_here(msg::expected_ident);
    }
    return true;
}

// --- numbers

bool TextReader::parse_number(Number& out) {
    const char* start = p_;
    bool positive = true;
    if (*p_ == '-') {
        ++p_;
        positive = false;
    }
    if (p_ >= end_) return fail_here(msg::eof_value);
    char c = *p_++;
    if (c == '0') {
        if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_)))
            return fail_peek(msg::invalid_number);
        return parse_number_tail(out, positive, start, 0);
    }
    if (c >= '1' && c <= '9') {
        std::uint64_t sig = static_cast<std::uint64_t>(c - '0');
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) {
            std::uint64_t digit = static_cast<std::uint64_t>(*p_ - '0');
            if (sig >= UINT64_MAX / 10 && (sig > UINT64_MAX / 10 || digit > UINT64_MAX % 10))
                return parse_float(out, start);
            sig = sig * 10 + digit;
            ++p_;
        }
        return parse_number_tail(out, positive, start, sig);
    }
    return fail_here(msg::invalid_number);
}

bool TextReader::parse_number_tail(Number& out, bool positive, const char* start,
                                   std::uint64_t sig) {
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return parse_float(out, start);
    if (positive) {
        out.kind = NumberKind::u64;
        out.u = sig;
    } else if (sig == 0) {
        out.kind = NumberKind::f64;
        out.d = -0.0;
    } else if (sig <= (std::uint64_t{1} << 63)) {
        out.kind = NumberKind::i64;
        out.i = static_cast<std::int64_t>(0 - sig);
    } else {
        out.kind = NumberKind::f64;
        out.d = -static_cast<double>(sig);
    }
    return true;
}

bool TextReader::parse_float(Number& out, const char* start) {
    // The integer digits left (a long integer), then a fraction, then an exponent.
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        const char* digits = p_;
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
        if (p_ == digits) {
            if (p_ < end_) return fail_peek(msg::invalid_number);
            return fail_peek(msg::eof_value);
        }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ >= end_) return fail_here(msg::eof_value);
        char c = *p_++;
        if (!is_digit(static_cast<unsigned char>(c))) return fail_here(msg::invalid_number);
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: too large is an error, too small is zero.
        const char* q = start;
        bool negative = *q == '-';
        if (negative) ++q;
        long magnitude = 0;  // digits before the point, less leading zeros in a fraction
        bool seen_nonzero = false;
        long leading_fraction_zeros = 0;
        for (; q < p_ && is_digit(static_cast<unsigned char>(*q)); ++q) {
            if (*q != '0') seen_nonzero = true;
            if (seen_nonzero) ++magnitude;
        }
        if (q < p_ && *q == '.') {
            ++q;
            for (; q < p_ && is_digit(static_cast<unsigned char>(*q)); ++q) {
                if (!seen_nonzero) {
                    if (*q == '0')
                        ++leading_fraction_zeros;
                    else
                        seen_nonzero = true;
                }
            }
        }
        long exponent = 0;
        if (q < p_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool exp_negative = false;
            if (*q == '+' || *q == '-') exp_negative = *q++ == '-';
            for (; q < p_; ++q) {
                if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
            }
            if (exp_negative) exponent = -exponent;
        }
        long scale = (magnitude > 0 ? magnitude : -leading_fraction_zeros) + exponent;
        if (seen_nonzero && scale > 0) {
            if (lenient_numbers_) {
                out.kind = NumberKind::f64;
                out.d = 0;
                return true;
            }
            return fail_here(msg::number_out_of_range);
        }
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
        return fail_here(msg::invalid_number);
    }
    if (!std::isfinite(d)) {
        if (lenient_numbers_)
            d = 0;
        else
            return fail_here(msg::number_out_of_range);
    }
    out.kind = NumberKind::f64;
    out.d = d;
    return true;
}

// --- texts

bool TextReader::parse_hex4(std::uint32_t& out) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ >= end_) return fail_here(msg::eof_string);
        char c = *p_++;
        std::uint32_t v;
        if (c >= '0' && c <= '9')
            v = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return fail_here(msg::invalid_escape);
        n = n * 16 + v;
    }
    out = n;
    return true;
}

bool TextReader::parse_escape(std::string& scratch) {
    if (p_ >= end_) return fail_here(msg::eof_string);
    char c = *p_++;
    switch (c) {
        case '"':
            scratch.push_back('"');
            return true;
        case '\\':
            scratch.push_back('\\');
            return true;
        case '/':
            scratch.push_back('/');
            return true;
        case 'b':
            scratch.push_back('\b');
            return true;
        case 'f':
            scratch.push_back('\f');
            return true;
        case 'n':
            scratch.push_back('\n');
            return true;
        case 'r':
            scratch.push_back('\r');
            return true;
        case 't':
            scratch.push_back('\t');
            return true;
        case 'u': {
            std::uint32_t n;
            if (!parse_hex4(n)) return false;
            if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(msg::lone_surrogate);
            if (n >= 0xD800 && n <= 0xDBFF) {
                if (p_ >= end_) return fail_here(msg::eof_string);
                if (*p_ != '\\') {
                    ++p_;
                    return fail_here(msg::end_of_hex_escape);
                }
                ++p_;
                if (p_ >= end_) return fail_here(msg::eof_string);
                if (*p_ != 'u') {
                    ++p_;
                    return fail_here(msg::end_of_hex_escape);
                }
                ++p_;
                std::uint32_t n2;
                if (!parse_hex4(n2)) return false;
                if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(msg::lone_surrogate);
                n = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
            }
            append_utf8(scratch, n);
            return true;
        }
        default:
            return fail_here(msg::invalid_escape);
    }
}

bool TextReader::parse_string_full(std::string_view& out) {
    const char* start = p_;
    bool copied = false;
    bool bad = false;
    scratch_.clear();
    for (;;) {
        while (end_ - p_ >= 8) {
            std::uint64_t x;
            std::memcpy(&x, p_, 8);
            if (has_special(x)) break;
            p_ += 8;
        }
        for (;;) {
            if (p_ >= end_) {
                p_ = end_;
                return fail_here(msg::eof_string);
            }
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p_;
        }
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c >= 0x80) {
            const core::Utf8Step step =
                core::utf8_step(reinterpret_cast<const unsigned char*>(p_),
                                reinterpret_cast<const unsigned char*>(end_));
            if (!step.complete) bad = true;
            p_ += step.length;
            continue;
        }
        if (c == '"') {
            if (copied) {
                scratch_.append(start, p_);
                out = scratch_;
            } else {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            }
            ++p_;
            if (bad) return fail_here(msg::invalid_unicode);
            return true;
        }
        if (c == '\\') {
            scratch_.append(start, p_);
            copied = true;
            ++p_;
            if (!parse_escape(scratch_)) return false;
            start = p_;
            continue;
        }
        ++p_;
        return fail_here(msg::control_character);
    }
}

bool TextReader::skip_string() {
    std::string_view ignored;
    return parse_string(ignored);
}

// --- skipping

bool TextReader::skip_value(bool strict) {
    std::string& stack = skip_stack_;
    stack.clear();
    int budget = strict ? remaining_depth_ : INT_MAX;
    const bool was_lenient = lenient_numbers_;
    lenient_numbers_ = !strict;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{lenient_numbers_, was_lenient};

    for (;;) {
        // A value.
        int c = peek_ws();
        switch (c) {
            case -1:
                return fail_peek(msg::eof_value);
            case 'n':
                ++p_;
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                ++p_;
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                ++p_;
                if (!parse_ident("alse")) return false;
                break;
            case '"':
                ++p_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{': {
                if (--budget == 0) return fail_peek(msg::recursion_limit);
                ++p_;
                int d = peek_ws();
                if (c == '[') {
                    if (d == ']') {
                        ++p_;
                        ++budget;
                        break;
                    }
                    stack.push_back('[');
                    continue;
                }
                if (d == '}') {
                    ++p_;
                    ++budget;
                    break;
                }
                if (d == '"') {
                    ++p_;
                    if (!skip_string() || !object_colon()) return false;
                } else if (d == -1) {
                    return fail_peek(msg::eof_value);
                } else {
                    return fail_peek(msg::key_must_be_string);
                }
                stack.push_back('{');
                continue;
            }
            default:
                if (c == '-' || is_digit(c)) {
                    Number n;
                    if (!parse_number(n)) return false;
                    break;
                }
                return fail_peek(msg::expected_value);
        }
        // After a value: close containers until a comma asks for the next one.
        for (;;) {
            if (stack.empty()) return true;
            char top = stack.back();
            int d = peek_ws();
            if (d == ',') {
                ++p_;
                int e = peek_ws();
                if (top == '[') {
                    if (e == ']') return fail_peek(msg::trailing_comma);
                    break;
                }
                if (e == '"') {
                    ++p_;
                    if (!skip_string() || !object_colon()) return false;
                    break;
                }
                if (e == '}') return fail_peek(msg::trailing_comma);
                if (e == -1) return fail_peek(msg::eof_value);
                return fail_peek(msg::key_must_be_string);
            }
            if ((top == '[' && d == ']') || (top == '{' && d == '}')) {
                ++p_;
                stack.pop_back();
                ++budget;
                continue;
            }
            if (d == -1) return fail_peek(top == '[' ? msg::eof_list : msg::eof_object);
            return fail_peek(top == '[' ? msg::expected_list_comma_or_end
                                        : msg::expected_object_comma_or_end);
        }
    }
}

// --- objects and lists

bool TextReader::end_map() {
    int c = peek_ws();
    if (c == '}') {
        ++p_;
        return true;
    }
    if (c == ',') return fail_peek(msg::trailing_comma);
    if (c == -1) return fail_peek(msg::eof_object);
    return fail_peek(msg::trailing_characters);
}

bool TextReader::end_seq() {
    int c = peek_ws();
    if (c == ']') {
        ++p_;
        return true;
    }
    if (c == ',') {
        ++p_;
        if (peek_ws() == ']') return fail_peek(msg::trailing_comma);
        return fail_peek(msg::trailing_characters);
    }
    if (c == -1) return fail_peek(msg::eof_list);
    return fail_peek(msg::trailing_characters);
}

void TextReader::end_map_after_error() {
    if (peek_ws() == '}') ++p_;
}

void TextReader::end_seq_after_error() {
    int c = peek_ws();
    if (c == ']') {
        ++p_;
    } else if (c == ',') {
        ++p_;
        peek_ws();
    }
}

// --- values

bool TextReader::parse_value(JsonValue& out) {
    int c = peek_ws();
    if (c == -1) return fail_peek(msg::eof_value);
    return parse_value_at(out, c);
}

bool TextReader::parse_value_at(JsonValue& out, int c) {
    switch (c) {
        case 'n':
            ++p_;
            if (!parse_ident("ull")) return false;
            out = JsonValue();
            return true;
        case 't':
            ++p_;
            if (!parse_ident("rue")) return false;
            out = JsonValue(true);
            return true;
        case 'f':
            ++p_;
            if (!parse_ident("alse")) return false;
            out = JsonValue(false);
            return true;
        case '"': {
            ++p_;
            std::string_view s;
            if (!parse_string(s)) return false;
            out = JsonValue(s);
            return true;
        }
        case '[': {
            if (!enter(c)) return false;
            ++p_;
            bool ok = parse_array(out);
            leave();
            return ok;
        }
        case '{': {
            if (!enter(c)) return false;
            ++p_;
            bool ok = parse_object(out);
            leave();
            return ok;
        }
        default:
            if (c == '-' || is_digit(c)) {
                Number n;
                if (!parse_number(n)) return false;
                out = number_value(n);
                return true;
            }
            return fail_peek(msg::expected_value);
    }
}

JsonValue number_value(const Number& n) {
    switch (n.kind) {
        case NumberKind::u64:
            return JsonValue::from_u64(n.u);
        case NumberKind::i64:
            return JsonValue::from_i64(n.i);
        default:
            return JsonValue::from_f64(n.d);
    }
}

bool TextReader::parse_array(JsonValue& out) {
    const std::size_t base = items_.size();
    bool first = true;
    for (;;) {
        bool has = false;
        if (!next_element(first, has)) break;
        if (!has) {
            ++p_;  // the closing bracket
            out = JsonValue::adopt_array(items_.data() + base, items_.size() - base);
            items_.resize(base);
            return true;
        }
        JsonValue item;
        if (!parse_value(item)) break;
        items_.push_back(std::move(item));
    }
    items_.resize(base);
    return false;
}

bool TextReader::parse_object(JsonValue& out) {
    const std::size_t base = members_.size();
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!next_key(first, has, key)) break;
        if (!has) {
            ++p_;  // the closing brace
            out = JsonValue::adopt_object(members_.data() + base, members_.size() - base);
            members_.resize(base);
            return true;
        }
        JsonMember member{JsonValue(key), JsonValue()};
        if (!object_colon() || !parse_value(member.value)) break;
        members_.push_back(std::move(member));
    }
    members_.resize(base);
    return false;
}

// --- "invalid type" messages

bool TextReader::fail_invalid_type(std::string_view what) {
    int c = peek_ws();
    std::string found;
    switch (c) {
        case 'n':
            ++p_;
            if (!parse_ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++p_;
            if (!parse_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++p_;
            if (!parse_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            ++p_;
            std::string_view s;
            if (!parse_string(s)) return false;
            found = describe_string(s);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            if (c == '-' || is_digit(c)) {
                Number n;
                if (!parse_number(n)) return false;
                found = describe_number(n);
                break;
            }
            return fail_peek(msg::expected_value);
    }
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += what;
    fail_plain(std::move(message));
    fix_position();
    return false;
}

// --- descriptions

std::string describe_float(double d) {
    std::string out = "floating point `";
    append_f64(out, d);
    out += '`';
    return out;
}

std::string describe_number(const Number& n) {
    std::string out;
    switch (n.kind) {
        case NumberKind::u64:
            out = "integer `";
            append_u64(out, n.u);
            out += '`';
            return out;
        case NumberKind::i64:
            out = "integer `";
            append_i64(out, n.i);
            out += '`';
            return out;
        default:
            return describe_float(n.d);
    }
}

std::string describe_string(std::string_view s) {
    std::string out = "string ";
    append_json_string(out, s);
    return out;
}

std::string describe_found(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::null:
            return "null";
        case JsonKind::boolean:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case JsonKind::number:
            return describe_number(number_of(v));
        case JsonKind::string:
            return describe_string(v.as_string());
        case JsonKind::array:
            return "sequence";
        default:
            return "map";
    }
}

}  // namespace vz::json::detail

namespace vz::json {

std::expected<JsonValue, JsonError> parse_json_text(std::string_view text) {
    detail::TextReader reader(text);
    JsonValue out;
    if (!reader.parse_value(out) || !reader.finish()) return std::unexpected(reader.take_error());
    return out;
}

std::expected<JsonValue, JsonError> parse_json_bytes(std::span<const std::uint8_t> bytes) {
    return parse_json_text(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<JsonValue, JsonError> parse_json_object_text(std::string_view text) {
    detail::TextReader reader(text);
    JsonValue out;
    if (!reader.parse_value(out)) return std::unexpected(reader.take_error());
    if (!out.is_object()) {
        std::string message = "invalid type: ";
        message += detail::describe_found(out);
        message += ", expected a map";
        reader.fail_plain(std::move(message));
        reader.fix_position();
        return std::unexpected(reader.take_error());
    }
    if (!reader.finish()) return std::unexpected(reader.take_error());
    return out;
}

std::string path_to_display_string(const std::filesystem::path& path) {
    return core::lossy_utf8(path.native());
}

}  // namespace vz::json
