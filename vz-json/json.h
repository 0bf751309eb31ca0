#pragma once
// The program's one JSON library: the value type, the reader and the writers.
//
//   JsonValue v = ...;                       null, bool, number, text, list, object
//   auto v = parse_json_text(text);          std::expected<JsonValue, JsonError>
//   std::string s = json_value_to_string(v); compact, object keys in byte order
//
// Records (typed structs read from and written to JSON) are in "vz-json/record.h".
//
// Rules every reader and writer here keeps:
// - A number is exactly one of: an unsigned 64-bit integer, a signed 64-bit integer
//   (only below zero), or a finite 64-bit float. Integers beyond both 64-bit ranges
//   and numbers with a fraction or exponent are floats.
// - An object keeps its members sorted by the bytes of their keys (a key that is a
//   prefix of another comes first); setting a key twice keeps the later value.
// - Texts are UTF-8; the reader refuses bytes that are not, so reading "text" and
//   reading "bytes" give the same answers (a std::string may hold any bytes).
// - Floats are written in their shortest form that reads back to the same value,
//   always with a fraction or an exponent: "1.0", "0.25", "1e-7", "1e16", "1.5e300"
//   (plain from 1e-5 up to 1e16, an exponent without "+" or leading zeros outside).
// - Lists and objects nest at most 127 deep; opening the 128th fails.
// - A float that is not finite never becomes a number: it becomes null.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-core/utf8.h"

namespace vz::json {

// ---------------------------------------------------------------------------
// Errors

// The error of every reading (and the one writing) operation: a one-line message
// and, when it was read from text, the 1-based line and byte column (both 0 when
// the error has no position).
struct JsonError {
    std::string message;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    // The message alone when line is 0; else "<message> at line <L> column <C>".
    std::string display() const;

    bool has_position() const { return line != 0; }

    // From a text; a text that ends in " at line <L> column <C>" gives that position
    // back, so an error shown and made again keeps its place and is not doubled.
    static JsonError from_text(std::string_view text);

    friend bool operator==(const JsonError&, const JsonError&) = default;
};
using JsonReadError = JsonError;

// The syntax messages of the reader, byte for byte.
namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
// The one writing failure.
inline constexpr std::string_view path_not_utf8 = "path contains invalid UTF-8 characters";
}  // namespace msg

// Lists and objects may stand inside one another this deep; one more fails.
inline constexpr int max_nesting = 127;

// ---------------------------------------------------------------------------
// The value

class JsonValue;
struct JsonMember;

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };
enum class NumberKind : std::uint8_t { u64, i64, f64 };

// 16 bytes. Texts of up to 14 bytes are held inline; longer texts, lists and
// objects own one heap block each.
class JsonValue {
  public:
    JsonValue() noexcept { tag_ = t_null; }
    JsonValue(std::nullptr_t) noexcept { tag_ = t_null; }
    JsonValue(bool b) noexcept {
        tag_ = t_bool;
        u_.b = b;
    }
    // Integers: negative values are held signed, all others unsigned.
    JsonValue(int v) noexcept { set_i64(v); }
    JsonValue(long v) noexcept { set_i64(static_cast<std::int64_t>(v)); }
    JsonValue(long long v) noexcept { set_i64(static_cast<std::int64_t>(v)); }
    JsonValue(unsigned v) noexcept { set_u64(v); }
    JsonValue(unsigned long v) noexcept { set_u64(static_cast<std::uint64_t>(v)); }
    JsonValue(unsigned long long v) noexcept { set_u64(static_cast<std::uint64_t>(v)); }
    // A float that is not finite becomes null.
    JsonValue(double d) noexcept;
    // A 32-bit float is widened to 64 bits (0.1f becomes 0.10000000149011612).
    JsonValue(float f) noexcept : JsonValue(static_cast<double>(f)) {}
    JsonValue(std::string_view s);
    JsonValue(const char* s) : JsonValue(std::string_view(s)) {}
    JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}

    static JsonValue array();
    static JsonValue object();
    // JsonValue::array({1, "x", nullptr}), JsonValue::object({{"a", 1}, {"b", "x"}}).
    static JsonValue array(std::initializer_list<JsonValue> items);
    static JsonValue object(std::initializer_list<std::pair<std::string_view, JsonValue>> members);
    static JsonValue from_u64(std::uint64_t v) {
        return JsonValue(static_cast<unsigned long long>(v));
    }
    static JsonValue from_i64(std::int64_t v) { return JsonValue(static_cast<long long>(v)); }
    static JsonValue from_f64(double v) { return JsonValue(v); }

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept {
        std::memcpy(static_cast<void*>(this), &other, sizeof(JsonValue));
        other.tag_ = t_null;
    }
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(static_cast<void*>(this), &other, sizeof(JsonValue));
            other.tag_ = t_null;
        }
        return *this;
    }
    ~JsonValue() {
        if (tag_ >= t_long_string) release();
    }

    JsonKind kind() const noexcept {
        constexpr JsonKind kinds[] = {JsonKind::null,   JsonKind::boolean, JsonKind::number,
                                      JsonKind::number, JsonKind::number,  JsonKind::string,
                                      JsonKind::string, JsonKind::array,   JsonKind::object};
        return kinds[tag_];
    }
    bool is_null() const noexcept { return tag_ == t_null; }
    bool is_bool() const noexcept { return tag_ == t_bool; }
    bool is_number() const noexcept { return tag_ >= t_u64 && tag_ <= t_f64; }
    bool is_string() const noexcept { return tag_ == t_short_string || tag_ == t_long_string; }
    bool is_array() const noexcept { return tag_ == t_array; }
    bool is_object() const noexcept { return tag_ == t_object; }
    // Only for numbers.
    NumberKind number_kind() const noexcept {
        return tag_ == t_u64 ? NumberKind::u64 : tag_ == t_i64 ? NumberKind::i64 : NumberKind::f64;
    }
    bool is_u64() const noexcept { return tag_ == t_u64; }
    bool is_i64() const noexcept { return tag_ == t_i64; }
    bool is_f64() const noexcept { return tag_ == t_f64; }

    // Accessors; each expects the kind it names.
    bool as_bool() const noexcept { return u_.b; }
    std::uint64_t as_u64() const noexcept { return u_.u; }
    std::int64_t as_i64() const noexcept { return u_.i; }
    double as_f64() const noexcept { return u_.d; }
    // Any number as a 64-bit float.
    double number_as_f64() const noexcept;
    std::string_view as_string() const noexcept {
        if (tag_ == t_short_string) return {inline_chars(), static_cast<std::size_t>(small_len_)};
        return {u_.s, size_};
    }
    std::span<const JsonValue> as_array() const noexcept;
    std::span<JsonValue> as_array() noexcept;
    std::span<const JsonMember> as_object() const noexcept;
    std::span<JsonMember> as_object() noexcept;
    // Elements of a list or members of an object; 0 for other kinds.
    std::size_t size() const noexcept { return (tag_ == t_array || tag_ == t_object) ? size_ : 0; }

    // The member with this key, or nullptr (also when this is not an object).
    const JsonValue* find(std::string_view key) const noexcept;
    JsonValue* find(std::string_view key) noexcept;

    // Appends to a list (a null becomes an empty list first).
    void push(JsonValue v);
    // Sets a member of an object (a null becomes an empty object first); an
    // existing member with the key gets the new value.
    void set(std::string_view key, JsonValue v);
    // Makes room for n more elements or members.
    void reserve(std::size_t n);

    friend bool operator==(const JsonValue& a, const JsonValue& b) noexcept;

    // Internal: building blocks of the reader.
    static JsonValue adopt_array(JsonValue* items, std::size_t n);
    static JsonValue adopt_object(JsonMember* members, std::size_t n);

  private:
    friend struct JsonMember;
    enum : std::uint8_t {
        t_null,
        t_bool,
        t_u64,
        t_i64,
        t_f64,
        t_short_string,
        t_long_string,
        t_array,
        t_object
    };
    static constexpr std::size_t inline_capacity = 14;

    void set_u64(std::uint64_t v) noexcept {
        tag_ = t_u64;
        u_.u = v;
    }
    void set_i64(std::int64_t v) noexcept {
        if (v < 0) {
            tag_ = t_i64;
            u_.i = v;
        } else {
            set_u64(static_cast<std::uint64_t>(v));
        }
    }
    char* inline_chars() noexcept { return reinterpret_cast<char*>(this) + 2; }
    const char* inline_chars() const noexcept { return reinterpret_cast<const char*>(this) + 2; }
    void release() noexcept;
    void assign_string(std::string_view s);
    void grow(std::size_t min_capacity);

    std::uint8_t tag_;
    std::uint8_t small_len_ = 0;
    std::uint16_t pad_ = 0;
    std::uint32_t size_ = 0;
    union Payload {
        bool b;
        std::uint64_t u;
        std::int64_t i;
        double d;
        char* s;
        JsonValue* a;
        JsonMember* o;
    } u_{.u = 0};
};
static_assert(sizeof(JsonValue) == 16);

// One member of an object. The key is held as a text value.
struct JsonMember {
    JsonValue key_text;
    JsonValue value;
    std::string_view key() const noexcept { return key_text.as_string(); }
};

// ---------------------------------------------------------------------------
// Reading values

// One JSON value from text: after it only space, tab, line feed and carriage return
// may follow. Texts inside must be UTF-8.
std::expected<JsonValue, JsonError> parse_json_text(std::string_view text);
// The same over bytes.
std::expected<JsonValue, JsonError> parse_json_bytes(std::span<const std::uint8_t> bytes);
inline std::expected<JsonValue, JsonError> parse_json_bytes(std::string_view bytes) {
    return parse_json_text(bytes);
}
// As parse_json_text, but the value must be an object: another kind gives
// "invalid type: <found>, expected a map" at the end of that value.
std::expected<JsonValue, JsonError> parse_json_object_text(std::string_view text);

// The store's forms: a whole text as one value, and a whole text as a list of
// signed 64-bit integers.
inline std::expected<JsonValue, JsonError> parse_json_value(std::string_view text) {
    return parse_json_text(text);
}
std::expected<std::vector<std::int64_t>, JsonError> parse_id_list(std::string_view text);
// Appends "[1,-2,3]" ("[]" for none).
void ids_as_json(std::string& out, std::span<const std::int64_t> ids);

// ---------------------------------------------------------------------------
// Writing values

// Compact JSON text: no white space, object members in key order, floats in their
// shortest form that reads back to the same 64-bit value.
std::string json_value_to_string(const JsonValue& v);
void append_json_value(std::string& out, const JsonValue& v);

// Text pieces the writers share.
// A JSON string: '"' and '\' escaped, U+0008, U+0009, U+000A, U+000C, U+000D as \b \t
// \n \f \r, other characters below U+0020 as \u00xx (lower-case hex), everything else
// as it is.
void append_json_string(std::string& out, std::string_view text);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);
// Shortest text that reads back to the same float; always with a fraction or an
// exponent ("1.0", "0.25", "1e-7", "1.5e300", "-0.0"); null when not finite.
void append_f64(std::string& out, double v);
// The same for the 32-bit float (0.1f gives "0.1").
void append_f32(std::string& out, float v);
std::string f64_to_string(double v);
std::string f32_to_string(float v);
std::string i64_to_string(std::int64_t v);

// ---------------------------------------------------------------------------
// Value helpers

inline JsonValue json_from_str(std::string_view s) {
    return JsonValue(s);
}
inline JsonValue json_from_opt_str(const std::optional<std::string_view>& s) {
    return s ? JsonValue(*s) : JsonValue();
}
inline JsonValue json_from_opt_string(const std::optional<std::string>& s) {
    return s ? JsonValue(std::string_view(*s)) : JsonValue();
}
inline JsonValue json_from_f64(double v) {
    return JsonValue(v);
}
inline JsonValue json_from_f32(float v) {
    return JsonValue(v);
}
inline bool json_values_equal(const JsonValue& a, const JsonValue& b) {
    return a == b;
}
JsonValue json_object_from_map(const std::map<std::string, JsonValue, std::less<>>& map);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
inline bool is_utf8(std::string_view bytes) noexcept {
    return core::is_valid_utf8(bytes);
}
// The path's bytes as UTF-8 for showing, each ill-formed piece (the longest start
// of a character, or one byte that starts none) replaced by one U+FFFD, as
// Python's and the browsers' decoders do.
std::string path_to_display_string(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Building an answer object field by field

// Members may be put in any order; the finished object holds them by key. A value
// that cannot be written (a path that is not UTF-8) spoils the whole object:
// finish() then gives that error and nothing of the object.
class ObjectBuilder {
  public:
    explicit ObjectBuilder(std::size_t expected_fields = 0);

    ObjectBuilder& put(std::string_view key, JsonValue value);
    ObjectBuilder& put_path(std::string_view key, const std::filesystem::path& path);
    ObjectBuilder& put_error(JsonError error);
    // Members from a record or any other writable value (vz-json/record.h).
    template <class T>
    ObjectBuilder& put_field(std::string_view key, const T& value);

    std::expected<JsonValue, JsonError> finish() &&;
    bool failed() const { return error_.has_value(); }

  private:
    std::vector<JsonMember> members_;
    std::optional<JsonError> error_;
};

// The record writer's names: begin (the name and count only size the builder), put
// fields, end.
inline ObjectBuilder json_object_begin(std::string_view /*record_name*/, std::size_t fields) {
    return ObjectBuilder(fields);
}
inline std::expected<JsonValue, JsonError> json_object_end(ObjectBuilder&& builder) {
    return std::move(builder).finish();
}

}  // namespace vz::json
