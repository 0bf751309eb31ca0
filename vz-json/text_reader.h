#pragma once
// The reader's cursor over JSON text: white space, literals, numbers, texts, the
// iterative skipper and the error positions. Shared by the value parser and the
// record readers of vz-json/record.h; not meant for other callers.
//
// Positions: after an error the reader reports the line and byte column of the last
// character it consumed ("here"), or of the character it looked at without
// consuming it ("peek"). An empty input fails at line 1 column 0.
//
// A reader in content mode re-reads a held-back piece of an already validated text
// (the body of a tagged record): its errors carry no position.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/json.h"

namespace vz::json::detail {

// A number as the reader found it.
struct Number {
    NumberKind kind = NumberKind::u64;
    union {
        std::uint64_t u;
        std::int64_t i;
        double d;
    };
    Number() : u(0) {}
};

class TextReader {
  public:
    TextReader(std::string_view input, bool content_mode = false)
        : begin_(input.data()),
          p_(input.data()),
          end_(input.data() + input.size()),
          content_(content_mode) {}

    // Re-points a content-mode reader at another piece of the same input.
    void reset(std::string_view piece) {
        p_ = piece.data();
        end_ = piece.data() + piece.size();
    }

    bool content_mode() const { return content_; }
    const char* cursor() const { return p_; }
    const char* input_begin() const { return begin_; }
    const char* input_end() const { return end_; }

    // --- errors
    bool failed() const { return failed_; }
    JsonError& error() { return error_; }
    JsonError take_error() { return std::move(error_); }
    void clear_error() {
        failed_ = false;
        error_ = JsonError{};
    }
    // A place to come back to: the cursor and the nesting count. Going back clears
    // the error.
    struct Mark {
        const char* p;
        int depth;
    };
    Mark mark() const { return {p_, remaining_depth_}; }
    void restore(Mark m) {
        p_ = m.p;
        remaining_depth_ = m.depth;
        clear_error();
    }
    // Fails with the message at the last consumed character.
    bool fail_here(std::string_view message);
    // Fails with the message at the next character (capped at the end of input).
    bool fail_peek(std::string_view message);
    // Fails with a message that a record found; it gets its position later.
    bool fail_plain(std::string message);
    // Gives a positionless error the position of the last consumed character.
    void fix_position();

    // --- white space and characters
    // Skips white space; the next character, or -1 at the end.
    int peek_ws() {
        while (p_ < end_) {
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++p_;
                continue;
            }
            return c;
        }
        return -1;
    }
    int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
    void eat() { ++p_; }
    bool at_end() const { return p_ >= end_; }

    // After its first letter: the rest of true, false or null.
    bool parse_ident(const char* rest);

    // --- nesting (text mode only; content was counted when it was held back)
    bool enter(int c_at_peek) {
        (void)c_at_peek;
        if (content_) return true;
        if (--remaining_depth_ == 0) return fail_peek(msg::recursion_limit);
        return true;
    }
    void leave() {
        if (!content_) ++remaining_depth_;
    }
    int remaining_depth() const { return remaining_depth_; }

    // --- values
    // After the opening quote: the text, unescaped. The view points into the input
    // or into the reader's scratch and lasts until the next text is read.
    bool parse_string(std::string_view& out) {
        // Fast path: plain ASCII without escapes, viewed in place.
        for (const char* q = p_; q < end_; ++q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"') {
                out = std::string_view(p_, static_cast<std::size_t>(q - p_));
                p_ = q + 1;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) break;
        }
        return parse_string_full(out);
    }
    bool parse_string_full(std::string_view& out);
    // At a '-' or a digit: the number.
    bool parse_number(Number& out);
    // Validates one value and passes over it, iteratively. With `strict` it also
    // holds the value to the nesting limit and checks that floats are in range (as
    // for a value that is held back); otherwise nesting is not limited.
    bool skip_value(bool strict);
    // Parses one value into a JsonValue (nesting counted).
    bool parse_value(JsonValue& out);

    // At the end of the document: only white space may follow.
    bool finish() {
        if (peek_ws() != -1) return fail_peek(msg::trailing_characters);
        return true;
    }

    // --- descriptions of what was found, for "invalid type" messages
    // Reads the value at the cursor (it is of the wrong kind) and fails with
    // "invalid type: <found>, expected <what>".
    bool fail_invalid_type(std::string_view what);

    // Object and list steps, as the value parser and the record readers take them.
    // Next key of an object: false on error; `has` false at the closing brace
    // (not consumed). The key view lasts until the next text is read.
    bool next_key(bool& first, bool& has, std::string_view& key) {
        int c = next_item<'}'>(first);
        has = c == '"';
        if (has) {
            ++p_;
            return parse_string(key);
        }
        if (c == close_found) return true;
        if (c == item_failed) return false;
        return fail_peek(msg::key_must_be_string);
    }
    // The colon after a key.
    bool object_colon() {
        int c = peek_ws();
        if (c == ':') {
            ++p_;
            return true;
        }
        if (c == -1) return fail_peek(msg::eof_object);
        return fail_peek(msg::expected_colon);
    }
    // Next element of a list: `has` false at the closing bracket (not consumed).
    bool next_element(bool& first, bool& has) {
        int c = next_item<']'>(first);
        has = c >= 0;
        return c != item_failed;
    }
    // End of an object or list; after an error these still run (they may consume the
    // closing character) but their own error is dropped.
    bool end_map();
    bool end_seq();
    void end_map_after_error();
    void end_seq_after_error();

  private:
    // Past the comma before the next item of an object or list: the item's first
    // character, close_found at the closing character (not consumed), or
    // item_failed.
    static constexpr int close_found = -2;
    static constexpr int item_failed = -3;
    template <char Close>
    int next_item(bool& first) {
        constexpr bool object = Close == '}';
        int c = peek_ws();
        if (c == Close) return close_found;
        if (c == ',' && !first) {
            ++p_;
            c = peek_ws();
        } else if (c != -1) {
            if (!first) {
                fail_peek(object ? msg::expected_object_comma_or_end
                                 : msg::expected_list_comma_or_end);
                return item_failed;
            }
            first = false;
        } else {
            fail_peek(object ? msg::eof_object : msg::eof_list);
            return item_failed;
        }
        if (object && c == '"') return c;  // the common case first
        if (c == Close || c == -1) {
            fail_peek(c == Close ? msg::trailing_comma : msg::eof_value);
            return item_failed;
        }
        return c;
    }

    bool parse_escape(std::string& scratch);
    bool parse_hex4(std::uint32_t& out);
    bool parse_number_tail(Number& out, bool positive, const char* start, std::uint64_t sig);
    bool parse_float(Number& out, const char* start);
    bool skip_string();
    bool parse_value_at(JsonValue& out, int c);
    bool parse_array(JsonValue& out);
    bool parse_object(JsonValue& out);

    std::pair<std::uint32_t, std::uint32_t> position_of(const char* at) const;

    const char* begin_;
    const char* p_;
    const char* end_;
    bool content_;
    bool failed_ = false;
    int remaining_depth_ = max_nesting + 1;
    JsonError error_;
    std::string scratch_;
    std::string skip_stack_;
    bool lenient_numbers_ = false;
    std::vector<JsonValue> items_;
    std::vector<JsonMember> members_;
};

JsonValue number_value(const Number& n);
// A number value as the reader would have found it.
inline Number number_of(const JsonValue& v) {
    Number n;
    n.kind = v.number_kind();
    if (n.kind == NumberKind::u64)
        n.u = v.as_u64();
    else if (n.kind == NumberKind::i64)
        n.i = v.as_i64();
    else
        n.d = v.as_f64();
    return n;
}

// "integer `5`", "floating point `1.0`", "string \"x\"", "null", "boolean `true`",
// "sequence", "map".
std::string describe_found(const JsonValue& v);
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);
std::string describe_float(double d);

}  // namespace vz::json::detail
