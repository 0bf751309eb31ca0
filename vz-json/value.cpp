#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "vz-json/json.h"

namespace vz::json {

namespace {

// Lists and objects own one block: a capacity, then the elements.
struct BlockHeader {
    std::uint64_t capacity;
    std::uint64_t pad;
};

template <class E>
E* allocate_block(std::size_t capacity) {
    void* raw = ::operator new(sizeof(BlockHeader) + capacity * sizeof(E));
    auto* header = static_cast<BlockHeader*>(raw);
    header->capacity = capacity;
    return reinterpret_cast<E*>(header + 1);
}

template <class E>
std::size_t block_capacity(const E* items) {
    return reinterpret_cast<const BlockHeader*>(items)[-1].capacity;
}

template <class E>
void free_block(E* items) {
    ::operator delete(reinterpret_cast<BlockHeader*>(items) - 1);
}

// A new block holding copies of the n elements (n > 0).
template <class E>
E* copy_block(const E* from, std::size_t n) {
    E* block = allocate_block<E>(n);
    try {
        std::uninitialized_copy_n(from, n, block);
    } catch (...) {
        free_block(block);
        throw;
    }
    return block;
}

// The `size` elements moved into a new block of `capacity`; the old one freed.
// (Values and members move by their bytes.)
template <class E>
E* regrow_block(E* old, std::size_t size, std::size_t capacity) {
    E* block = allocate_block<E>(capacity);
    if (old != nullptr) {
        std::memcpy(static_cast<void*>(block), old, size * sizeof(E));
        free_block(old);
    }
    return block;
}

int compare_keys(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    if (n != 0) {
        int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0) return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

JsonValue::JsonValue(double d) noexcept {
    if (std::isfinite(d)) {
        tag_ = t_f64;
        u_.d = d;
    } else {
        tag_ = t_null;
    }
}

JsonValue::JsonValue(std::string_view s) {
    tag_ = t_null;
    assign_string(s);
}

void JsonValue::assign_string(std::string_view s) {
    if (s.size() <= inline_capacity) {
        tag_ = t_short_string;
        small_len_ = static_cast<std::uint8_t>(s.size());
        if (!s.empty()) std::memcpy(inline_chars(), s.data(), s.size());
        return;
    }
    if (s.size() > UINT32_MAX) throw std::length_error("JSON text longer than 4 GiB");
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    tag_ = t_long_string;
    size_ = static_cast<std::uint32_t>(s.size());
    u_.s = p;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.tag_ = t_array;
    v.size_ = 0;
    v.u_.a = nullptr;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.tag_ = t_object;
    v.size_ = 0;
    v.u_.o = nullptr;
    return v;
}

JsonValue JsonValue::array(std::initializer_list<JsonValue> items) {
    JsonValue v = array();
    v.reserve(items.size());
    for (const JsonValue& item : items) v.push(item);
    return v;
}

JsonValue JsonValue::object(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
    JsonValue v = object();
    v.reserve(members.size());
    for (const auto& [key, value] : members) v.set(key, value);
    return v;
}

void JsonValue::release() noexcept {
    switch (tag_) {
        case t_long_string:
            std::free(u_.s);
            break;
        case t_array:
            if (u_.a != nullptr) {
                for (std::uint32_t i = 0; i < size_; ++i) u_.a[i].~JsonValue();
                free_block(u_.a);
            }
            break;
        case t_object:
            if (u_.o != nullptr) {
                for (std::uint32_t i = 0; i < size_; ++i) u_.o[i].~JsonMember();
                free_block(u_.o);
            }
            break;
        default:
            break;
    }
    tag_ = t_null;
}

JsonValue::JsonValue(const JsonValue& other) {
    tag_ = t_null;
    switch (other.tag_) {
        case t_long_string:
            assign_string(other.as_string());
            break;
        case t_array:
            u_.a = other.size_ != 0 ? copy_block(other.u_.a, other.size_) : nullptr;
            size_ = other.size_;
            tag_ = t_array;
            break;
        case t_object:
            u_.o = other.size_ != 0 ? copy_block(other.u_.o, other.size_) : nullptr;
            size_ = other.size_;
            tag_ = t_object;
            break;
        default:
            std::memcpy(static_cast<void*>(this), &other, sizeof(JsonValue));
            break;
    }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

double JsonValue::number_as_f64() const noexcept {
    switch (tag_) {
        case t_u64:
            return static_cast<double>(u_.u);
        case t_i64:
            return static_cast<double>(u_.i);
        default:
            return u_.d;
    }
}

std::span<const JsonValue> JsonValue::as_array() const noexcept {
    if (tag_ != t_array || size_ == 0) return {};
    return {u_.a, size_};
}
std::span<JsonValue> JsonValue::as_array() noexcept {
    if (tag_ != t_array || size_ == 0) return {};
    return {u_.a, size_};
}
std::span<const JsonMember> JsonValue::as_object() const noexcept {
    if (tag_ != t_object || size_ == 0) return {};
    return {u_.o, size_};
}
std::span<JsonMember> JsonValue::as_object() noexcept {
    if (tag_ != t_object || size_ == 0) return {};
    return {u_.o, size_};
}

const JsonValue* JsonValue::find(std::string_view key) const noexcept {
    if (tag_ != t_object) return nullptr;
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        int c = compare_keys(u_.o[mid].key(), key);
        if (c == 0) return &u_.o[mid].value;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) noexcept {
    return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonValue::grow(std::size_t min_capacity) {
    std::size_t cap = 0;
    if (tag_ == t_array && u_.a != nullptr) cap = block_capacity(u_.a);
    if (tag_ == t_object && u_.o != nullptr) cap = block_capacity(u_.o);
    if (cap >= min_capacity) return;
    std::size_t new_cap = std::max<std::size_t>(min_capacity, cap < 4 ? 4 : cap * 2);
    if (new_cap > UINT32_MAX) throw std::length_error("JSON list longer than 2^32");
    if (tag_ == t_array)
        u_.a = regrow_block(u_.a, size_, new_cap);
    else
        u_.o = regrow_block(u_.o, size_, new_cap);
}

void JsonValue::reserve(std::size_t n) {
    if (tag_ == t_null) *this = array();
    if (tag_ != t_array && tag_ != t_object) return;
    grow(size_ + n);
}

void JsonValue::push(JsonValue v) {
    if (tag_ == t_null) *this = array();
    if (tag_ != t_array) throw std::logic_error("JsonValue::push on a value that is not a list");
    grow(size_ + 1);
    new (&u_.a[size_]) JsonValue(std::move(v));
    ++size_;
}

void JsonValue::set(std::string_view key, JsonValue v) {
    if (tag_ == t_null) *this = object();
    if (tag_ != t_object) throw std::logic_error("JsonValue::set on a value that is not an object");
    std::size_t lo = 0, hi = size_;
    // Members are often added in key order: try the end first.
    if (size_ != 0 && compare_keys(u_.o[size_ - 1].key(), key) < 0) {
        lo = size_;
    } else {
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            int c = compare_keys(u_.o[mid].key(), key);
            if (c == 0) {
                u_.o[mid].value = std::move(v);
                return;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    grow(size_ + 1);
    std::memmove(static_cast<void*>(&u_.o[lo + 1]), &u_.o[lo], (size_ - lo) * sizeof(JsonMember));
    new (&u_.o[lo]) JsonMember{JsonValue(key), std::move(v)};
    ++size_;
}

JsonValue JsonValue::adopt_array(JsonValue* items, std::size_t n) {
    JsonValue v = array();
    if (n == 0) return v;
    if (n > UINT32_MAX) throw std::length_error("JSON list longer than 2^32");
    v.u_.a = allocate_block<JsonValue>(n);
    std::memcpy(static_cast<void*>(v.u_.a), items, n * sizeof(JsonValue));
    for (std::size_t i = 0; i < n; ++i) items[i].tag_ = t_null;
    v.size_ = static_cast<std::uint32_t>(n);
    return v;
}

JsonValue JsonValue::adopt_object(JsonMember* members, std::size_t n) {
    JsonValue v = object();
    if (n == 0) return v;
    if (n > UINT32_MAX) throw std::length_error("JSON object larger than 2^32");
    // Sort by key bytes; of equal keys the later one stays.
    bool sorted = true;
    for (std::size_t i = 1; i < n; ++i) {
        if (compare_keys(members[i - 1].key(), members[i].key()) >= 0) {
            sorted = false;
            break;
        }
    }
    if (!sorted) {
        std::stable_sort(members, members + n, [](const JsonMember& a, const JsonMember& b) {
            return compare_keys(a.key(), b.key()) < 0;
        });
        std::size_t out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 1 < n && members[i].key() == members[i + 1].key()) continue;
            if (out != i) members[out] = std::move(members[i]);
            ++out;
        }
        for (std::size_t i = out; i < n; ++i) {
            members[i].key_text = JsonValue();
            members[i].value = JsonValue();
        }
        n = out;
    }
    v.u_.o = allocate_block<JsonMember>(n);
    std::memcpy(static_cast<void*>(v.u_.o), members, n * sizeof(JsonMember));
    for (std::size_t i = 0; i < n; ++i) {
        members[i].key_text.tag_ = t_null;
        members[i].value.tag_ = t_null;
    }
    v.size_ = static_cast<std::uint32_t>(n);
    return v;
}

bool operator==(const JsonValue& a, const JsonValue& b) noexcept {
    if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
    if (a.tag_ != b.tag_) return false;
    switch (a.tag_) {
        case JsonValue::t_null:
            return true;
        case JsonValue::t_bool:
            return a.u_.b == b.u_.b;
        case JsonValue::t_u64:
            return a.u_.u == b.u_.u;
        case JsonValue::t_i64:
            return a.u_.i == b.u_.i;
        case JsonValue::t_f64:
            return a.u_.d == b.u_.d;
        case JsonValue::t_array: {
            if (a.size_ != b.size_) return false;
            for (std::uint32_t i = 0; i < a.size_; ++i)
                if (!(a.u_.a[i] == b.u_.a[i])) return false;
            return true;
        }
        case JsonValue::t_object: {
            if (a.size_ != b.size_) return false;
            for (std::uint32_t i = 0; i < a.size_; ++i) {
                if (a.u_.o[i].key() != b.u_.o[i].key()) return false;
                if (!(a.u_.o[i].value == b.u_.o[i].value)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

JsonValue json_object_from_map(const std::map<std::string, JsonValue, std::less<>>& map) {
    JsonValue v = JsonValue::object();
    v.reserve(map.size());
    for (const auto& [key, value] : map) v.set(key, value);
    return v;
}

// --- errors

std::string JsonError::display() const {
    if (line == 0) return message;
    std::string out = message;
    out += " at line ";
    append_u64(out, line);
    out += " column ";
    append_u64(out, column);
    return out;
}

JsonError JsonError::from_text(std::string_view text) {
    // "<message> at line <L> column <C>" with two decimal numbers.
    auto digits_back = [](std::string_view s, std::size_t& pos) {
        std::size_t end = pos;
        while (pos > 0 && s[pos - 1] >= '0' && s[pos - 1] <= '9') --pos;
        return end - pos;
    };
    std::size_t pos = text.size();
    std::size_t col_digits = digits_back(text, pos);
    std::size_t col_at = pos;
    constexpr std::string_view column_word = " column ";
    constexpr std::string_view line_word = " at line ";
    if (col_digits > 0 && col_digits <= 10 && pos >= column_word.size() &&
        text.substr(pos - column_word.size(), column_word.size()) == column_word) {
        pos -= column_word.size();
        std::size_t line_digits = digits_back(text, pos);
        std::size_t line_at = pos;
        if (line_digits > 0 && line_digits <= 10 && pos >= line_word.size() &&
            text.substr(pos - line_word.size(), line_word.size()) == line_word) {
            std::uint64_t line = 0, column = 0;
            for (char c : text.substr(line_at, line_digits)) line = line * 10 + (c - '0');
            for (char c : text.substr(col_at, col_digits)) column = column * 10 + (c - '0');
            if (line <= UINT32_MAX && column <= UINT32_MAX) {
                return JsonError{std::string(text.substr(0, pos - line_word.size())),
                                 static_cast<std::uint32_t>(line),
                                 static_cast<std::uint32_t>(column)};
            }
        }
    }
    return JsonError{std::string(text), 0, 0};
}

// --- object builder

ObjectBuilder::ObjectBuilder(std::size_t expected_fields) {
    members_.reserve(expected_fields);
}

ObjectBuilder& ObjectBuilder::put(std::string_view key, JsonValue value) {
    if (!error_) members_.push_back(JsonMember{JsonValue(key), std::move(value)});
    return *this;
}

ObjectBuilder& ObjectBuilder::put_path(std::string_view key, const std::filesystem::path& path) {
    if (error_) return *this;
    const std::string& bytes = path.native();
    if (!is_utf8(bytes)) return put_error(JsonError{std::string(msg::path_not_utf8), 0, 0});
    return put(key, JsonValue(std::string_view(bytes)));
}

ObjectBuilder& ObjectBuilder::put_error(JsonError error) {
    if (!error_) {
        error_ = std::move(error);
        members_.clear();
    }
    return *this;
}

std::expected<JsonValue, JsonError> ObjectBuilder::finish() && {
    if (error_) return std::unexpected(std::move(*error_));
    return JsonValue::adopt_object(members_.data(), members_.size());
}

}  // namespace vz::json
