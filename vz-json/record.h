#pragma once
// Records: typed structs read from and written to JSON by one set of rules.
//
// Declaring a record: give the struct a static json_record() that names it (the
// name shown in messages) and lists its fields in declared order:
//
//   struct Join {
//       std::string name;
//       std::uint32_t version = 1;
//       std::optional<Report> report;
//       static auto json_record() {
//           using vz::json::field;
//           return vz::json::record<Join>("Join",
//               field("name", &Join::name),                      // required
//               field("version", &Join::version).default_to(1),  // absent gives 1
//               field("report", &Join::report));                 // optional: absent or null
//       }
//   };
//
// Absent rules: a plain member is required; a std::optional member is optional
// (absent or null in an object gives none, but a list must still give it, as
// null); .defaulted() / .default_to(v) make a field take T{} / v when absent, in
// both forms (so a list may end before it). .omit_if_none() makes the writers leave
// an absent optional out instead of writing null; .omit_if_empty() leaves a field
// out when it is false, none, or an empty text, list or map (give it .defaulted()
// too, so that what is written reads back). A record that refuses keys that name
// no field: record<Fix>("Fix", ...).refuse_unknown().
//
// Field kinds follow the member types: bool; 8- to 64-bit integers ("u32", "i64"
// widths); float and double; std::string; std::filesystem::path (written only when
// its bytes are UTF-8); std::optional; std::vector; std::pair; std::map with text
// keys; std::map with integer keys (each key its decimal text, written in numeric
// order; only that exact text reads, else "invalid value: string "01", expected
// i64"); JsonValue (any value, copied whole); other records; enumerations; tagged
// families; and any type with a Codec specialisation (below).
//
// Enumerations: enumerators 0..N-1 in declared order, texts given by a function
// found by argument-dependent lookup:
//
//   enum class Kind { personal, shared };
//   inline auto json_enum(Kind) { return vz::json::enumeration<Kind>("Kind", "personal", "shared");
//   }
//
// They read from their text or from {"text":null}. With .lenient_forms() they also
// read from their index and from {"text":{}}.
//
// Tagged families: a struct holding a std::variant of records, each alternative's
// record name being the variant's name in messages ("struct variant Op::Seek with 1
// element"); the tag texts follow the alternatives in order. Alternatives after the
// last tag text are never read and refuse to be written.
//
//   struct Op {
//       std::variant<Play, Pause, Seek> value;
//       static auto json_family() {
//           return vz::json::family<Op>("Op", "op", &Op::value, "play", "pause", "seek")
//               .index_tags();  // a tag may also be the variant's index
//       }
//   };
//
// Reading: read_json_value<T>(value), read_json_text<T>(text), read_json_bytes<T>(bytes)
// give std::expected<T, JsonError>. Text and bytes are read straight, without a
// JsonValue in between: their errors carry line and column, a key given twice is
// refused ("duplicate field `k`"), and values of keys that name no field are
// validated as they are passed over. A value has no positions and cannot hold a key
// twice.
//
// Writing: to_json_value(record) builds a JsonValue (members by key; a 32-bit float
// widened to 64 bits; not finite: null). write_json_text / to_json_text write compact
// text in declared order (tag first; a 32-bit float in its shortest 32-bit form).
// Both fail only on a path that is not UTF-8.
//
// Untagged families: a struct holding a std::variant whose alternatives are tried
// in order, the first that reads winning (give the alternatives refuse_unknown() so
// that an object reads as the kind whose keys it holds):
//
//   struct Cond {
//       std::variant<AllOf, AnyOf, NotThis, Condition> value;
//       static auto json_untagged() { return vz::json::untagged<Cond>("Cond", &Cond::value); }
//   };
//
// A record that holds itself holds it in a vz::json::Box<T> (copied deep, compared
// by what it holds).
//
// Custom kinds: specialise vz::json::Codec<T> with `using Repr = <a supported kind>;`
// `static std::expected<T, std::string> from_repr(Repr&&);` and
// `static Repr to_repr(const T&);` (it may give a const Repr&). A refusal's text
// becomes the reading error. A Codec whose Repr is a map with integer keys may name
// its keys for messages: `static constexpr std::string_view key_what = "a file id";`.

#include <array>
#include <charconv>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vz-json/json.h"
#include "vz-json/text_reader.h"

namespace vz::json {

// ---------------------------------------------------------------------------
// Descriptions

enum class Absent : std::uint8_t { required, optional, defaulted };
// When the writers leave a field out: never, when it holds none, or when it is
// empty (none, false, or an empty text, list or map).
enum class Omit : std::uint8_t { never, none, empty };

// A record held by pointer, for records that contain themselves (a condition that
// negates a condition); copies are deep. Read and written as the record itself.
template <class T>
class Box {
  public:
    Box() : p_(std::make_unique<T>()) {}
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

    // Boxes compare by what they hold.
    friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

  private:
    std::unique_ptr<T> p_;
};

template <class T>
struct Codec;

namespace detail {
template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};
template <class M>
struct is_vector : std::false_type {};
template <class M, class A>
struct is_vector<std::vector<M, A>> : std::true_type {};
template <class M>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class M>
struct is_text_map : std::false_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};
// Maps keyed by integers: each key is written as its decimal text.
template <class M>
struct is_int_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_int_map<std::map<K, V, C, A>>
    : std::bool_constant<std::is_integral_v<K> && !std::is_same_v<K, bool>> {};
template <class M>
struct is_box : std::false_type {};
template <class M>
struct is_box<Box<M>> : std::true_type {};
template <class M>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};
}  // namespace detail

template <class T, class M>
struct Field {
    using Owner = T;
    using Member = M;
    std::string_view key;
    M T::*member;
    Absent absent;
    Omit omit = Omit::never;
    std::optional<M> default_value;

    // Absent gives M{} (or none for an optional), in object and list form alike.
    Field defaulted() const {
        Field f = *this;
        f.absent = Absent::defaulted;
        return f;
    }
    // Absent gives this value.
    template <class V>
    Field default_to(V&& value) const {
        Field f = *this;
        f.absent = Absent::defaulted;
        f.default_value.emplace(std::forward<V>(value));
        return f;
    }
    // The writers leave an absent optional out instead of writing null.
    Field omit_if_none() const {
        static_assert(detail::is_optional<M>::value, "omit_if_none() is for optionals");
        Field f = *this;
        f.omit = Omit::none;
        return f;
    }
    // The writers leave the field out when it is false, none, or an empty text,
    // list or map. (Give it .defaulted() too, or what is written will not read.)
    Field omit_if_empty() const {
        static_assert(
            std::is_same_v<M, bool> || detail::is_optional<M>::value ||
                requires(const M& m) { m.empty(); },
            "omit_if_empty() is for booleans, optionals, texts, lists and maps");
        Field f = *this;
        f.omit = Omit::empty;
        return f;
    }
    // Whether the writers leave this field of `record` out.
    bool left_out(const T& record) const {
        const M& m = record.*member;
        if constexpr (detail::is_optional<M>::value)
            return omit != Omit::never && !m.has_value();
        else if constexpr (std::is_same_v<M, bool>)
            return omit == Omit::empty && !m;
        else if constexpr (requires { m.empty(); })
            return omit == Omit::empty && m.empty();
        else
            return false;  // numbers and records are always written
    }
    M make_default() const { return default_value ? *default_value : M{}; }
};

template <class T, class M>
Field<T, M> field(std::string_view key, M T::*member) {
    return Field<T, M>{key, member,
                       detail::is_optional<M>::value ? Absent::optional : Absent::required,
                       Omit::never, std::nullopt};
}

template <class T, class... Fs>
struct RecordDesc {
    using Type = T;
    static constexpr std::size_t count = sizeof...(Fs);
    std::string_view name;
    std::tuple<Fs...> fields;
    std::array<std::string_view, sizeof...(Fs)> keys;
    bool refuses_unknown = false;

    // Keys that name no field fail with "unknown field `k`, expected ...".
    RecordDesc refuse_unknown() const {
        RecordDesc d = *this;
        d.refuses_unknown = true;
        return d;
    }
    // Key lookup: a slot per hash of (length, first byte, last byte) holding the
    // field's index + 1, 0 for no field, 255 when several fields share the slot.
    std::array<std::uint8_t, 256> slots{};

    static std::size_t slot_of(std::string_view key) {
        if (key.empty()) return 0;
        return (key.size() * 31 + static_cast<unsigned char>(key.front()) * 7 +
                static_cast<unsigned char>(key.back())) &
               255;
    }
    void index_keys() {
        static_assert(sizeof...(Fs) < 255, "a record has fewer than 255 fields");
        slots.fill(0);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t& slot = slots[slot_of(keys[i])];
            slot = slot == 0 ? static_cast<std::uint8_t>(i + 1) : 255;
        }
    }
    // The field with this key, or -1.
    int find(std::string_view key) const {
        std::uint8_t slot = slots[slot_of(key)];
        if (slot == 0) return -1;
        if (slot != 255) {
            std::size_t i = slot - 1u;
            return key == keys[i] ? static_cast<int>(i) : -1;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (key == keys[i]) return static_cast<int>(i);
        return -1;
    }
};

template <class T, class... Fs>
RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
    static_assert((std::is_same_v<typename Fs::Owner, T> && ...),
                  "every field must be a member of the record");
    RecordDesc<T, Fs...> d{name, std::tuple<Fs...>(fields...), {fields.key...}, false, {}};
    d.index_keys();
    return d;
}

template <class E, std::size_t N>
struct EnumDesc {
    std::string_view name;
    std::array<std::string_view, N> texts;
    bool lenient = false;

    // Also read from the enumerator's index (0..N-1) and from an object whose single
    // key is its text and whose value is null or an empty object; other kinds are
    // refused as "expected variant identifier".
    EnumDesc lenient_forms() const {
        EnumDesc d = *this;
        d.lenient = true;
        return d;
    }
};

template <class E, class... S>
EnumDesc<E, sizeof...(S)> enumeration(std::string_view name, S... texts) {
    static_assert(std::is_enum_v<E>);
    return EnumDesc<E, sizeof...(S)>{name, {std::string_view(texts)...}, false};
}

template <class T, class V, std::size_t N>
struct FamilyDesc {
    std::string_view name;
    std::string_view tag;
    V T::*member;
    std::array<std::string_view, N> texts;
    bool allow_index = false;

    // A tag may also be the variant's index, a non-negative integer.
    FamilyDesc index_tags() const {
        FamilyDesc d = *this;
        d.allow_index = true;
        return d;
    }
};

template <class T, class V, class... S>
FamilyDesc<T, V, sizeof...(S)> family(std::string_view name, std::string_view tag, V T::*member,
                                      S... texts) {
    static_assert(detail::is_variant<V>::value, "a family holds a std::variant");
    static_assert(sizeof...(S) <= std::variant_size_v<V>);
    return FamilyDesc<T, V, sizeof...(S)>{name, tag, member, {std::string_view(texts)...}, false};
}

template <class T, class V>
struct UntaggedDesc {
    std::string_view name;
    V T::*member;
};

// A family without a tag: each alternative is tried in order and the first that
// reads wins; when none does: "data did not match any variant of untagged enum
// <name>".
template <class T, class V>
UntaggedDesc<T, V> untagged(std::string_view name, V T::*member) {
    static_assert(detail::is_variant<V>::value, "an untagged family holds a std::variant");
    return UntaggedDesc<T, V>{name, member};
}

// ---------------------------------------------------------------------------
// Kinds

template <class T>
concept Record = requires {
    T::json_record();
};
template <class T>
concept Family = requires {
    T::json_family();
};
template <class T>
concept Untagged = requires {
    T::json_untagged();
};
template <class T>
concept Enumeration = std::is_enum_v<T> && requires(T t) {
    json_enum(t);
};
template <class T>
concept Coded = requires {
    typename Codec<T>::Repr;
};

template <Record T>
const auto& record_of() {
    static const auto desc = T::json_record();
    return desc;
}
template <Family T>
const auto& family_of() {
    static const auto desc = T::json_family();
    return desc;
}
template <Untagged T>
const auto& untagged_of() {
    static const auto desc = T::json_untagged();
    return desc;
}
template <Enumeration T>
const auto& enum_of() {
    static const auto desc = json_enum(T{});
    return desc;
}

// ---------------------------------------------------------------------------
// The messages records find

namespace detail {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string names_list(std::span<const std::string_view> names);
std::string invalid_type(std::string_view found, std::string_view what);
std::string invalid_value(std::string_view found, std::string_view what);
std::string invalid_length(std::size_t n, std::string_view what);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "struct Fix with 3 elements", "... with 1 element".
std::string with_elements(std::string_view what, std::size_t count);
// How messages name a record: "struct Fix", "struct variant Op::Set".
struct RecordName {
    std::string_view family;
    std::string_view name;
    std::string str() const {
        std::string out = family.empty() ? "struct " : "struct variant ";
        if (!family.empty()) {
            out += family;
            out += "::";
        }
        out += name;
        return out;
    }
};

// "2 elements in sequence", "1 element in sequence".
std::string in_sequence(std::size_t count);
std::string variant_index(std::size_t count);
std::string no_variant_matched(std::string_view name);
// "the enum variant <family>::<name> cannot be serialized".
std::string unwritable_variant(std::string_view family, std::string_view name);

template <class I>
constexpr std::string_view int_name() {
    if constexpr (std::is_signed_v<I>) {
        if constexpr (sizeof(I) == 1) return "i8";
        if constexpr (sizeof(I) == 2) return "i16";
        if constexpr (sizeof(I) == 4) return "i32";
        return "i64";
    } else {
        if constexpr (sizeof(I) == 1) return "u8";
        if constexpr (sizeof(I) == 2) return "u16";
        if constexpr (sizeof(I) == 4) return "u32";
        return "u64";
    }
}

// A number into an integer of the width; on refusal the message.
template <class I>
bool number_to_int(const Number& n, I& out, std::string& message) {
    switch (n.kind) {
        case NumberKind::u64:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                out = static_cast<I>(n.u);
                return true;
            }
            break;
        case NumberKind::i64:
            if constexpr (std::is_signed_v<I>) {
                if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                    out = static_cast<I>(n.i);
                    return true;
                }
            }
            break;
        default:
            message = invalid_type(describe_float(n.d), int_name<I>());
            return false;
    }
    message = invalid_value(describe_number(n), int_name<I>());
    return false;
}

inline double number_to_double(const Number& n) {
    switch (n.kind) {
        case NumberKind::u64:
            return static_cast<double>(n.u);
        case NumberKind::i64:
            return static_cast<double>(n.i);
        default:
            return n.d;
    }
}

// A number into a float of the width: the nearest value, and infinity of the same
// sign beyond the 32-bit range.
template <class F>
F narrow_float(double d) {
    if constexpr (std::is_same_v<F, float>) {
        // From here on the nearest 32-bit value is infinity.
        constexpr double overflow = 0x1.ffffffp127;
        if (d >= overflow) return std::numeric_limits<float>::infinity();
        if (d <= -overflow) return -std::numeric_limits<float>::infinity();
    }
    return static_cast<F>(d);
}

// An integer map key from its text: only the decimal form the writers make (no
// sign but "-", no leading zeros, no "-0", nothing around the digits).
template <class K>
bool int_key(std::string_view key, K& out) {
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), out);
    if (ec != std::errc{} || end != key.data() + key.size()) return false;
    const std::size_t sign = key.front() == '-' ? 1 : 0;
    if (key.size() == sign + 1) return !(sign == 1 && key.back() == '0');
    return key[sign] != '0';
}

// What a bad key of a map is said to have been expected as.
template <class T>
constexpr std::string_view map_key_what() {
    if constexpr (is_int_map<T>::value)
        return int_name<typename T::key_type>();
    else
        return {};
}
template <class T>
constexpr std::string_view coded_key_what() {
    if constexpr (requires { Codec<T>::key_what; })
        return Codec<T>::key_what;
    else
        return map_key_what<typename Codec<T>::Repr>();
}

template <class T, std::size_t I = 0, class F>
bool with_field(const T& fields, std::size_t index, F&& f) {
    if constexpr (I < std::tuple_size_v<T>) {
        if (index == I) return f(std::get<I>(fields));
        return with_field<T, I + 1>(fields, index, std::forward<F>(f));
    } else {
        return false;
    }
}

// Reads alternative `index` of the variant with `read(A& value)`; what reads
// becomes the variant's value.
template <class V, std::size_t I = 0, class F>
bool read_alternative(std::size_t index, V& out, F&& read) {
    if constexpr (I < std::variant_size_v<V>) {
        if (index != I) return read_alternative<V, I + 1>(index, out, std::forward<F>(read));
        std::variant_alternative_t<I, V> value{};
        if (!read(value)) return false;
        out.template emplace<I>(std::move(value));
        return true;
    } else {
        return false;
    }
}

// Tries the alternatives in order with `read(A& value)`; the first that reads
// becomes the variant's value. False when none reads.
template <class V, class F>
bool read_first_alternative(V& out, F&& read) {
    bool matched = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                if (matched) return;
                std::variant_alternative_t<I, V> value{};
                if (read(value)) {
                    out.template emplace<I>(std::move(value));
                    matched = true;
                }
            }(),
            ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    return matched;
}

// Reads the fields in declared order from a list's elements. `next()` gives 1
// when an element stands next, 0 at the end of the list, -1 on an error; `read(m)`
// reads the element into a field's member. Fields after the end take their
// defaults, or fail "invalid length <n>, expected <what> with <N> elements".
template <class D, class T, class Next, class Read, class Fail>
bool read_fields_in_order(const D& d, T& out, const RecordName& what, Next&& next, Read&& read,
                          Fail&& fail) {
    bool ended = false;
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            std::size_t i = 0;
            (void)i;
            (
                [&] {
                    if (!ok) return;
                    std::size_t place = i++;
                    if (!ended) {
                        int has = next();
                        if (has < 0) {
                            ok = false;
                            return;
                        }
                        ended = has == 0;
                    }
                    if (ended) {
                        if (f.absent == Absent::defaulted) {
                            out.*(f.member) = f.make_default();
                            return;
                        }
                        ok = fail(invalid_length(place, with_elements(what.str(), D::count)));
                        return;
                    }
                    ok = read(out.*(f.member));
                }(),
                ...);
        },
        d.fields);
    return ok;
}

// Sets the fields that did not appear: defaults, none, or the missing-field error.
template <class D, class T>
bool settle_absent(const D& d, T& out, const bool* seen, std::string& message) {
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            std::size_t i = 0;
            (void)i;
            (
                [&] {
                    if (!ok || seen[i++]) return;
                    switch (f.absent) {
                        case Absent::required:
                            message = missing_field(f.key);
                            ok = false;
                            return;
                        case Absent::optional:
                            out.*(f.member) = typename std::remove_cvref_t<decltype(f)>::Member{};
                            return;
                        case Absent::defaulted:
                            out.*(f.member) = f.make_default();
                            return;
                    }
                }(),
                ...);
        },
        d.fields);
    return ok;
}

inline std::string_view member_key(const JsonMember& m) {
    return m.key();
}
inline std::string_view member_key(const std::pair<std::string, std::string_view>& m) {
    return m.first;
}

// Reads the fields from members already held (an object's members, or a held-back
// body's keys with the text of their values): `read(member, field)` reads one.
// Keys that name no field are passed over (or refused), a key given twice is
// refused, and the fields that did not appear are settled.
template <class D, class T, class Members, class Read, class Fail>
bool read_held_members(const D& d, T& out, const Members& members, Read&& read, Fail&& fail) {
    bool seen[D::count + 1] = {};
    for (const auto& m : members) {
        const std::string_view key = member_key(m);
        int idx = d.find(key);
        if (idx < 0) {
            if (d.refuses_unknown) return fail(unknown_field(key, d.keys));
            continue;
        }
        if (seen[idx]) return fail(duplicate_field(d.keys[static_cast<std::size_t>(idx)]));
        seen[idx] = true;
        bool ok = with_field(d.fields, static_cast<std::size_t>(idx),
                             [&](const auto& f) { return read(m, out.*(f.member)); });
        if (!ok) return false;
    }
    std::string message;
    if (!settle_absent(d, out, seen, message)) return fail(std::move(message));
    return true;
}

// ---------------------------------------------------------------------------
// Reading from text (and from held-back pieces of text, in content mode)

template <class T>
bool read_text(TextReader& r, T& out);

template <class D, class T>
bool read_record_text(TextReader& r, T& out, const D& d, const RecordName& what);

// The held-back body of a tagged record: keys with the text of their values, or the
// elements after the tag.
struct HeldBody {
    bool is_list = false;
    std::vector<std::pair<std::string, std::string_view>> members;
    std::vector<std::string_view> elements;
};

inline bool read_null_or(TextReader& r, bool& is_null) {
    int c = r.peek_ws();
    if (c == 'n') {
        r.eat();
        if (!r.parse_ident("ull")) return false;
        is_null = true;
        return true;
    }
    is_null = false;
    return true;
}

inline bool fail_fixed(TextReader& r, std::string message) {
    r.fail_plain(std::move(message));
    r.fix_position();
    return false;
}

// Reads an object's members into the record's fields, from after its `{` (or,
// with `first` false, after members already read) up to its `}`. As the `Body` of
// a tagged family's object, the tag may not stand again, and the values of unknown
// keys are held to the limits of held-back values.
template <bool Body = false, class D, class T>
bool read_record_map_text(TextReader& r, T& out, const D& d, bool first = true,
                          std::string_view tag = {}) {
    bool seen[D::count + 1] = {};
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.next_key(first, has, key)) return false;
        if (!has) break;
        if constexpr (Body) {
            if (key == tag) return r.fail_plain(duplicate_field(tag));
        }
        int idx = d.find(key);
        if (idx < 0) {
            if (d.refuses_unknown) return r.fail_plain(unknown_field(key, d.keys));
            if (!r.object_colon() || !r.skip_value(Body)) return false;
            continue;
        }
        if (seen[idx]) return r.fail_plain(duplicate_field(d.keys[static_cast<std::size_t>(idx)]));
        seen[idx] = true;
        if (!r.object_colon()) return false;
        bool ok = with_field(d.fields, static_cast<std::size_t>(idx),
                             [&](const auto& f) { return read_text(r, out.*(f.member)); });
        if (!ok) return false;
    }
    std::string message;
    if (!settle_absent(d, out, seen, message)) return r.fail_plain(std::move(message));
    return true;
}

// Reads the fields from list elements; `read` is how many elements were taken.
template <class D, class T>
bool read_record_seq_text(TextReader& r, T& out, const D& d, const RecordName& what,
                          std::size_t& read) {
    bool first = true;
    return read_fields_in_order(
        d, out, what,
        [&] {
            bool has = false;
            if (!r.next_element(first, has)) return -1;
            read += has;
            return has ? 1 : 0;
        },
        [&](auto& member) { return read_text(r, member); },
        [&](std::string message) { return r.fail_plain(std::move(message)); });
}

// In content mode: the list must end after `read` elements, else "invalid length
// <all>, expected <read> elements in sequence".
inline bool end_content_seq(TextReader& r, std::size_t read) {
    std::size_t extra = 0;
    for (;;) {
        int c = r.peek_ws();
        if (c == ']' || c == -1) {
            if (c == ']') r.eat();
            break;
        }
        if (c == ',') r.eat();
        if (!r.skip_value(false)) return false;
        ++extra;
    }
    if (extra == 0) return true;
    return r.fail_plain(invalid_length(read + extra, in_sequence(read)));
}

template <class D, class T>
bool read_record_text(TextReader& r, T& out, const D& d, const RecordName& what) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    if (c == '[') {
        if (!r.enter(c)) return false;
        r.eat();
        std::size_t read = 0;
        bool ok = read_record_seq_text(r, out, d, what, read);
        r.leave();
        if (ok) {
            ok = r.content_mode() ? end_content_seq(r, read) : r.end_seq();
        } else {
            r.end_seq_after_error();
        }
        if (!ok) r.fix_position();
        return ok;
    }
    if (c == '{') {
        if (!r.enter(c)) return false;
        r.eat();
        bool ok = read_record_map_text(r, out, d);
        r.leave();
        if (ok)
            ok = r.end_map();
        else
            r.end_map_after_error();
        if (!ok) r.fix_position();
        return ok;
    }
    return r.fail_invalid_type(what.str());
}

template <class D>
bool match_text(const D& texts, std::string_view s, std::size_t& index) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == s) {
            index = i;
            return true;
        }
    }
    return false;
}

// An enumeration with lenient forms, from a value; on refusal the message.
template <class E>
bool read_lenient_enum(const JsonValue& v, E& out, std::string& message) {
    const auto& d = enum_of<E>();
    std::size_t index = 0;
    auto by_name = [&](std::string_view name) {
        if (match_text(d.texts, name, index)) return true;
        message = unknown_variant(name, d.texts);
        return false;
    };
    if (v.is_string()) {
        if (!by_name(v.as_string())) return false;
    } else if (v.is_u64()) {
        if (v.as_u64() >= d.texts.size()) {
            message = invalid_value(describe_found(v), variant_index(d.texts.size()));
            return false;
        }
        index = static_cast<std::size_t>(v.as_u64());
    } else if (v.is_object()) {
        if (v.size() != 1) {
            message = invalid_value("map", "map with a single key");
            return false;
        }
        const JsonMember& m = v.as_object()[0];
        if (!by_name(m.key())) return false;
        if (!m.value.is_null() && !(m.value.is_object() && m.value.size() == 0)) {
            message = invalid_type(describe_found(m.value), "unit variant");
            return false;
        }
    } else {
        message = invalid_type(describe_found(v), "variant identifier");
        return false;
    }
    out = static_cast<E>(index);
    return true;
}

template <class E>
bool read_enum_text(TextReader& r, E& out) {
    const auto& d = enum_of<E>();
    if (d.lenient) {
        JsonValue v;
        if (!r.parse_value(v)) return false;
        std::string message;
        if (!read_lenient_enum(v, out, message)) return fail_fixed(r, std::move(message));
        return true;
    }
    auto take_name = [&](std::string_view s) {
        std::size_t index = 0;
        if (!match_text(d.texts, s, index)) return r.fail_plain(unknown_variant(s, d.texts));
        out = static_cast<E>(index);
        return true;
    };
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    if (c == '"') {
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        if (!take_name(s)) {
            r.fix_position();
            return false;
        }
        return true;
    }
    if (!r.content_mode()) {
        if (c != '{') return r.fail_peek(msg::expected_value);
        if (!r.enter(c)) return false;
        r.eat();
        int k = r.peek_ws();
        if (k == -1) return r.fail_peek(msg::eof_value);
        if (k != '"') return r.fail_invalid_type("variant identifier");
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        if (!take_name(s)) {
            r.fix_position();
            return false;
        }
        if (!r.object_colon()) return false;
        int v = r.peek_ws();
        if (v == -1) return r.fail_peek(msg::eof_value);
        if (v != 'n') return r.fail_invalid_type("unit");
        r.eat();
        if (!r.parse_ident("ull")) return false;
        int e = r.peek_ws();
        r.leave();
        if (e == '}') {
            r.eat();
            return true;
        }
        if (e == -1) return r.fail_here(msg::eof_object);
        return r.fail_here(msg::expected_value);
    }
    // Held-back content: an object of exactly one key, or a text.
    if (c != '{') return r.fail_invalid_type("string or map");
    r.eat();
    bool first = true;
    bool has = false;
    std::string_view key;
    if (!r.next_key(first, has, key)) return false;
    if (!has) return r.fail_plain(invalid_value("map", "map with a single key"));
    std::string name(key);
    if (!r.object_colon()) return false;
    r.peek_ws();
    const char* value_at = r.cursor();
    if (!r.skip_value(false)) return false;
    const char* value_end = r.cursor();
    if (!r.next_key(first, has, key)) return false;
    if (has) return r.fail_plain(invalid_value("map", "map with a single key"));
    r.eat();
    if (!take_name(name)) return false;
    r.reset(std::string_view(value_at, static_cast<std::size_t>(value_end - value_at)));
    if (r.peek_ws() != 'n') return r.fail_invalid_type("unit");
    r.eat();
    return r.parse_ident("ull");
}

template <class D>
bool read_tag_text(TextReader& r, const D& fd, std::size_t& variant) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    if (c == '"') {
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        if (!match_text(fd.texts, s, variant)) return fail_fixed(r, unknown_variant(s, fd.texts));
        return true;
    }
    if (fd.allow_index && (c == '-' || (c >= '0' && c <= '9'))) {
        Number n;
        if (!r.parse_number(n)) return false;
        if (n.kind == NumberKind::u64) {
            if (n.u < fd.texts.size()) {
                variant = static_cast<std::size_t>(n.u);
                return true;
            }
            return fail_fixed(r, invalid_value(describe_number(n), variant_index(fd.texts.size())));
        }
        return fail_fixed(r, invalid_type(describe_number(n), "variant identifier"));
    }
    return r.fail_invalid_type("variant identifier");
}

template <class D>
bool hold_back_map(TextReader& r, const D& fd, std::size_t& variant, bool& found, HeldBody& body,
                   bool first = true) {
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.next_key(first, has, key)) return false;
        if (!has) break;
        if (key == fd.tag) {
            if (found) return r.fail_plain(duplicate_field(fd.tag));
            if (!r.object_colon() || !read_tag_text(r, fd, variant)) return false;
            found = true;
            continue;
        }
        std::string name(key);
        if (!r.object_colon()) return false;
        r.peek_ws();
        const char* at = r.cursor();
        if (!r.skip_value(true)) return false;
        body.members.emplace_back(std::move(name),
                                  std::string_view(at, static_cast<std::size_t>(r.cursor() - at)));
    }
    if (!found) return r.fail_plain(missing_field(fd.tag));
    return true;
}

// Whether a tagged object whose tag is its first key is read straight on (tests
// turn it off to compare the two roads): the variant's members are then read
// straight from the text. Any fault at all sends the reader back to the held-back
// road, which gives the answer its rules fix; so the fast road only ever produces
// the records the held-back road would.
inline bool tagged_fast_path = true;

template <class D>
bool hold_back_seq(TextReader& r, const D& fd, std::size_t& variant, HeldBody& body) {
    body.is_list = true;
    bool first = true;
    bool has = false;
    if (!r.next_element(first, has)) return false;
    if (!has) return r.fail_plain(missing_field(fd.tag));
    if (!read_tag_text(r, fd, variant)) return false;
    for (;;) {
        if (!r.next_element(first, has)) return false;
        if (!has) break;
        const char* at = r.cursor();
        if (!r.skip_value(true)) return false;
        body.elements.emplace_back(at, static_cast<std::size_t>(r.cursor() - at));
    }
    return true;
}

// Reads a variant's record from a held-back body (content rules, no positions).
template <class D, class T>
bool read_record_body(TextReader& sub, T& out, const D& d, const RecordName& what,
                      const HeldBody& body) {
    if (!body.is_list) {
        return read_held_members(
            d, out, body.members,
            [&](const auto& member, auto& field) {
                sub.reset(member.second);
                return read_text(sub, field);
            },
            [&](std::string message) { return sub.fail_plain(std::move(message)); });
    }
    const std::size_t given = body.elements.size();
    std::size_t read = 0;
    bool ok = read_fields_in_order(
        d, out, what,
        [&] {
            if (read == given) return 0;
            sub.reset(body.elements[read++]);
            return 1;
        },
        [&](auto& member) { return read_text(sub, member); },
        [&](std::string message) { return sub.fail_plain(std::move(message)); });
    if (!ok) return false;
    if (given > read) return sub.fail_plain(invalid_length(given, in_sequence(read)));
    return true;
}

template <class T>
bool read_family_text(TextReader& r, T& out) {
    const auto& fd = family_of<T>();
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    std::size_t variant = 0;
    HeldBody body;
    bool ok;
    if (c == '{') {
        if (!r.enter(c)) return false;
        r.eat();
        bool found = false;
        bool direct = false;
        if (tagged_fast_path && !r.content_mode()) {
            const TextReader::Mark start = r.mark();
            bool first = true;
            bool has = false;
            std::string_view key;
            if (r.next_key(first, has, key) && has && key == fd.tag && r.object_colon() &&
                read_tag_text(r, fd, variant)) {
                const TextReader::Mark after_tag = r.mark();
                direct = read_alternative(variant, out.*(fd.member), [&](auto& value) {
                    using A = std::remove_cvref_t<decltype(value)>;
                    return read_record_map_text<true>(r, value, record_of<A>(), false, fd.tag);
                });
                if (!direct) {
                    r.restore(after_tag);
                    found = true;
                    ok = hold_back_map(r, fd, variant, found, body, false);
                }
            } else {
                r.restore(start);
                ok = hold_back_map(r, fd, variant, found, body);
            }
            if (direct) ok = true;
        } else {
            ok = hold_back_map(r, fd, variant, found, body);
        }
        r.leave();
        if (direct) {
            if (!r.end_map()) {
                r.fix_position();
                return false;
            }
            return true;
        }
        if (ok)
            ok = r.end_map();
        else
            r.end_map_after_error();
    } else if (c == '[') {
        if (!r.enter(c)) return false;
        r.eat();
        ok = hold_back_seq(r, fd, variant, body);
        r.leave();
        if (ok)
            ok = r.end_seq();
        else
            r.end_seq_after_error();
    } else {
        std::string what = "internally tagged enum ";
        what += fd.name;
        return r.fail_invalid_type(what);
    }
    if (!ok) {
        r.fix_position();
        return false;
    }
    TextReader sub(std::string_view(r.input_begin(),
                                    static_cast<std::size_t>(r.input_end() - r.input_begin())),
                   true);
    ok = read_alternative(variant, out.*(fd.member), [&](auto& value) {
        const auto& ad = record_of<std::remove_cvref_t<decltype(value)>>();
        return read_record_body(sub, value, ad, RecordName{fd.name, ad.name}, body);
    });
    if (!ok) {
        r.fail_plain(sub.take_error().message);
        return false;
    }
    return true;
}

template <class T>
bool read_untagged_text(TextReader& r, T& out) {
    const auto& ud = untagged_of<T>();
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    const char* at = r.cursor();
    if (!r.skip_value(true)) return false;
    const std::string_view piece(at, static_cast<std::size_t>(r.cursor() - at));
    TextReader sub(std::string_view(r.input_begin(),
                                    static_cast<std::size_t>(r.input_end() - r.input_begin())),
                   true);
    const bool matched = read_first_alternative(out.*(ud.member), [&](auto& value) {
        sub.reset(piece);
        sub.clear_error();
        return read_text(sub, value) && sub.peek_ws() == -1;
    });
    if (!matched) return r.fail_plain(no_variant_matched(ud.name));
    return true;
}

// A map with text keys, or with integer keys (a key that is not an integer's
// decimal text fails as "expected <key_what>").
template <class T>
bool read_map_text(TextReader& r, T& out, std::string_view key_what) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek(msg::eof_value);
    if (c != '{') return r.fail_invalid_type("a map");
    if (!r.enter(c)) return false;
    r.eat();
    out.clear();
    bool first = true;
    bool ok = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.next_key(first, has, key)) {
            ok = false;
            break;
        }
        if (!has) break;
        typename T::key_type name{};
        if constexpr (is_int_map<T>::value) {
            if (!int_key(key, name)) {
                ok = r.fail_plain(invalid_value(describe_string(key), key_what));
                break;
            }
        } else {
            name.assign(key);
        }
        typename T::mapped_type value{};
        if (!r.object_colon() || !read_text(r, value)) {
            ok = false;
            break;
        }
        out.insert_or_assign(std::move(name), std::move(value));
    }
    r.leave();
    if (ok)
        ok = r.end_map();
    else
        r.end_map_after_error();
    if (!ok) r.fix_position();
    return ok;
}

template <class T>
bool read_text(TextReader& r, T& out) {
    if constexpr (is_box<T>::value) {
        return read_text(r, *out);
    } else if constexpr (Coded<T>) {
        using Repr = typename Codec<T>::Repr;
        Repr repr{};
        bool read;
        if constexpr (is_int_map<Repr>::value)
            read = read_map_text(r, repr, coded_key_what<T>());
        else
            read = read_text(r, repr);
        if (!read) return false;
        auto made = Codec<T>::from_repr(std::move(repr));
        if (!made) return r.fail_plain(std::move(made.error()));
        out = std::move(*made);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c == 't') {
            r.eat();
            out = true;
            return r.parse_ident("rue");
        }
        if (c == 'f') {
            r.eat();
            out = false;
            return r.parse_ident("alse");
        }
        return r.fail_invalid_type("a boolean");
    } else if constexpr (std::is_integral_v<T>) {
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r.parse_number(n)) return false;
            std::string message;
            if (!number_to_int(n, out, message)) return fail_fixed(r, std::move(message));
            return true;
        }
        return r.fail_invalid_type(int_name<T>());
    } else if constexpr (std::is_floating_point_v<T>) {
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r.parse_number(n)) return false;
            out = narrow_float<T>(number_to_double(n));
            return true;
        }
        return r.fail_invalid_type(sizeof(T) == 4 ? "f32" : "f64");
    } else if constexpr (std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::filesystem::path>) {
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c != '"') return r.fail_invalid_type("a string");
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        if constexpr (std::is_same_v<T, std::string>)
            out.assign(s);
        else
            out = std::filesystem::path(std::string(s));
        return true;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return r.parse_value(out);
    } else if constexpr (is_optional<T>::value) {
        bool is_null = false;
        if (!read_null_or(r, is_null)) return false;
        if (is_null) {
            out.reset();
            return true;
        }
        out.emplace();
        return read_text(r, *out);
    } else if constexpr (is_vector<T>::value) {
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c != '[') return r.fail_invalid_type("a sequence");
        if (!r.enter(c)) return false;
        r.eat();
        out.clear();
        bool first = true;
        bool ok = true;
        for (;;) {
            bool has = false;
            if (!r.next_element(first, has)) {
                ok = false;
                break;
            }
            if (!has) break;
            out.emplace_back();
            if (!read_text(r, out.back())) {
                ok = false;
                break;
            }
        }
        r.leave();
        if (ok)
            ok = r.end_seq();
        else
            r.end_seq_after_error();
        if (!ok) r.fix_position();
        return ok;
    } else if constexpr (is_pair<T>::value) {
        constexpr std::string_view what = "a tuple of size 2";
        int c = r.peek_ws();
        if (c == -1) return r.fail_peek(msg::eof_value);
        if (c != '[') return r.fail_invalid_type(what);
        if (!r.enter(c)) return false;
        r.eat();
        bool first = true;
        bool has = false;
        bool ok = r.next_element(first, has);
        if (ok && !has) ok = r.fail_plain(invalid_length(0, what));
        if (ok) ok = read_text(r, out.first);
        if (ok) ok = r.next_element(first, has);
        if (ok && !has) ok = r.fail_plain(invalid_length(1, what));
        if (ok) ok = read_text(r, out.second);
        r.leave();
        if (ok) {
            ok = r.content_mode() ? end_content_seq(r, 2) : r.end_seq();
        } else {
            r.end_seq_after_error();
        }
        if (!ok) r.fix_position();
        return ok;
    } else if constexpr (is_text_map<T>::value || is_int_map<T>::value) {
        return read_map_text(r, out, map_key_what<T>());
    } else if constexpr (Enumeration<T>) {
        return read_enum_text(r, out);
    } else if constexpr (Family<T>) {
        return read_family_text(r, out);
    } else if constexpr (Untagged<T>) {
        return read_untagged_text(r, out);
    } else if constexpr (Record<T>) {
        const auto& d = record_of<T>();
        const RecordName what{{}, d.name};
        return read_record_text(r, out, d, what);
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

// ---------------------------------------------------------------------------
// Reading from a JsonValue (no positions; a key cannot stand twice)

struct ValueReader {
    bool content = false;  // inside a tagged record's body
    std::string message;
    bool fail(std::string m) {
        message = std::move(m);
        return false;
    }
};

template <class T>
bool read_value(ValueReader& r, const JsonValue& v, T& out);

template <class D, class T>
bool read_record_value(ValueReader& r, const JsonValue& v, T& out, const D& d,
                       const RecordName& what) {
    if (v.is_object()) {
        return read_held_members(
            d, out, v.as_object(),
            [&](const JsonMember& m, auto& field) { return read_value(r, m.value, field); },
            [&](std::string message) { return r.fail(std::move(message)); });
    }
    if (v.is_array()) {
        auto items = v.as_array();
        std::size_t read = 0;
        bool ok = read_fields_in_order(
            d, out, what, [&] { return read < items.size() ? 1 : 0; },
            [&](auto& member) { return read_value(r, items[read++], member); },
            [&](std::string message) { return r.fail(std::move(message)); });
        if (!ok) return false;
        if (items.size() > read) {
            if (r.content) return r.fail(invalid_length(items.size(), in_sequence(read)));
            return r.fail(invalid_length(items.size(), "fewer elements in array"));
        }
        return true;
    }
    return r.fail(invalid_type(describe_found(v), what.str()));
}

template <class D>
bool read_tag_value(ValueReader& r, const JsonValue& tag, const D& fd, std::size_t& variant) {
    if (tag.is_string()) {
        if (!match_text(fd.texts, tag.as_string(), variant))
            return r.fail(unknown_variant(tag.as_string(), fd.texts));
        return true;
    }
    if (fd.allow_index && tag.is_u64()) {
        if (tag.as_u64() < fd.texts.size()) {
            variant = static_cast<std::size_t>(tag.as_u64());
            return true;
        }
        return r.fail(invalid_value(describe_found(tag), variant_index(fd.texts.size())));
    }
    return r.fail(invalid_type(describe_found(tag), "variant identifier"));
}

template <class T>
bool read_family_value(ValueReader& r, const JsonValue& v, T& out) {
    const auto& fd = family_of<T>();
    std::size_t variant = 0;
    JsonValue body;
    if (v.is_object()) {
        bool found = false;
        std::vector<JsonMember> rest;
        for (const JsonMember& m : v.as_object()) {
            if (m.key() == fd.tag) {
                if (!read_tag_value(r, m.value, fd, variant)) return false;
                found = true;
            } else {
                rest.push_back(m);
            }
        }
        if (!found) return r.fail(missing_field(fd.tag));
        body = JsonValue::adopt_object(rest.data(), rest.size());
    } else if (v.is_array()) {
        auto items = v.as_array();
        if (items.empty()) return r.fail(missing_field(fd.tag));
        if (!read_tag_value(r, items[0], fd, variant)) return false;
        body = JsonValue::array();
        body.reserve(items.size() - 1);
        for (std::size_t i = 1; i < items.size(); ++i) body.push(items[i]);
    } else {
        std::string what = "internally tagged enum ";
        what += fd.name;
        return r.fail(invalid_type(describe_found(v), what));
    }
    ValueReader sub;
    sub.content = true;
    bool ok = read_alternative(variant, out.*(fd.member), [&](auto& value) {
        const auto& ad = record_of<std::remove_cvref_t<decltype(value)>>();
        return read_record_value(sub, body, value, ad, RecordName{fd.name, ad.name});
    });
    if (!ok) return r.fail(std::move(sub.message));
    return true;
}

template <class E>
bool read_enum_value(ValueReader& r, const JsonValue& v, E& out) {
    const auto& d = enum_of<E>();
    if (d.lenient) {
        std::string message;
        if (!read_lenient_enum(v, out, message)) return r.fail(std::move(message));
        return true;
    }
    std::string_view name;
    const JsonValue* content = nullptr;
    if (v.is_string()) {
        name = v.as_string();
    } else if (v.is_object()) {
        if (v.size() != 1) return r.fail(invalid_value("map", "map with a single key"));
        name = v.as_object()[0].key();
        content = &v.as_object()[0].value;
    } else {
        return r.fail(invalid_type(describe_found(v), "string or map"));
    }
    std::size_t index = 0;
    if (!match_text(d.texts, name, index)) return r.fail(unknown_variant(name, d.texts));
    if (content != nullptr && !content->is_null())
        return r.fail(invalid_type(describe_found(*content), "unit"));
    out = static_cast<E>(index);
    return true;
}

template <class T>
bool read_untagged_value(ValueReader& r, const JsonValue& v, T& out) {
    const auto& ud = untagged_of<T>();
    const bool matched = read_first_alternative(out.*(ud.member), [&](auto& value) {
        ValueReader sub;
        sub.content = true;
        return read_value(sub, v, value);
    });
    if (!matched) return r.fail(no_variant_matched(ud.name));
    return true;
}

template <class T>
bool read_map_value(ValueReader& r, const JsonValue& v, T& out, std::string_view key_what) {
    if (!v.is_object()) return r.fail(invalid_type(describe_found(v), "a map"));
    out.clear();
    for (const JsonMember& m : v.as_object()) {
        typename T::key_type name{};
        if constexpr (is_int_map<T>::value) {
            if (!int_key(m.key(), name))
                return r.fail(invalid_value(describe_string(m.key()), key_what));
        } else {
            name.assign(m.key());
        }
        typename T::mapped_type value{};
        if (!read_value(r, m.value, value)) return false;
        out.insert_or_assign(std::move(name), std::move(value));
    }
    return true;
}

template <class T>
bool read_value(ValueReader& r, const JsonValue& v, T& out) {
    if constexpr (is_box<T>::value) {
        return read_value(r, v, *out);
    } else if constexpr (Coded<T>) {
        using Repr = typename Codec<T>::Repr;
        Repr repr{};
        bool read;
        if constexpr (is_int_map<Repr>::value)
            read = read_map_value(r, v, repr, coded_key_what<T>());
        else
            read = read_value(r, v, repr);
        if (!read) return false;
        auto made = Codec<T>::from_repr(std::move(repr));
        if (!made) return r.fail(std::move(made.error()));
        out = std::move(*made);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_bool()) return r.fail(invalid_type(describe_found(v), "a boolean"));
        out = v.as_bool();
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.is_number()) return r.fail(invalid_type(describe_found(v), int_name<T>()));
        std::string message;
        if (!number_to_int(number_of(v), out, message)) return r.fail(std::move(message));
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number())
            return r.fail(invalid_type(describe_found(v), sizeof(T) == 4 ? "f32" : "f64"));
        out = narrow_float<T>(v.number_as_f64());
        return true;
    } else if constexpr (std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::filesystem::path>) {
        if (!v.is_string()) return r.fail(invalid_type(describe_found(v), "a string"));
        if constexpr (std::is_same_v<T, std::string>)
            out.assign(v.as_string());
        else
            out = std::filesystem::path(std::string(v.as_string()));
        return true;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        out = v;
        return true;
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return read_value(r, v, *out);
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return r.fail(invalid_type(describe_found(v), "a sequence"));
        out.clear();
        out.reserve(v.size());
        for (const JsonValue& item : v.as_array()) {
            out.emplace_back();
            if (!read_value(r, item, out.back())) return false;
        }
        return true;
    } else if constexpr (is_pair<T>::value) {
        constexpr std::string_view what = "a tuple of size 2";
        if (!v.is_array()) return r.fail(invalid_type(describe_found(v), what));
        auto items = v.as_array();
        if (items.size() < 1) return r.fail(invalid_length(0, what));
        if (!read_value(r, items[0], out.first)) return false;
        if (items.size() < 2) return r.fail(invalid_length(1, what));
        if (!read_value(r, items[1], out.second)) return false;
        if (items.size() > 2) {
            if (r.content) return r.fail(invalid_length(items.size(), in_sequence(2)));
            return r.fail(invalid_length(items.size(), "fewer elements in array"));
        }
        return true;
    } else if constexpr (is_text_map<T>::value || is_int_map<T>::value) {
        return read_map_value(r, v, out, map_key_what<T>());
    } else if constexpr (Enumeration<T>) {
        return read_enum_value(r, v, out);
    } else if constexpr (Family<T>) {
        return read_family_value(r, v, out);
    } else if constexpr (Untagged<T>) {
        return read_untagged_value(r, v, out);
    } else if constexpr (Record<T>) {
        const auto& d = record_of<T>();
        const RecordName what{{}, d.name};
        return read_record_value(r, v, out, d, what);
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

// ---------------------------------------------------------------------------
// Writing

struct WriteError {
    std::optional<JsonError> error;
    bool fail(std::string_view message) {
        if (!error) error = JsonError{std::string(message), 0, 0};
        return false;
    }
};

template <class T>
bool to_value(WriteError& e, const T& in, JsonValue& out);

template <class E>
bool enum_text(WriteError& e, E in, std::string_view& text) {
    const auto& d = enum_of<E>();
    const auto index = static_cast<std::size_t>(in);
    if (index >= d.texts.size()) return e.fail("an enumeration value without a text");
    text = d.texts[index];
    return true;
}

// An integer's decimal text (also a map key's).
template <class K>
void append_int_key(std::string& out, K key) {
    if constexpr (std::is_signed_v<K>)
        append_i64(out, static_cast<std::int64_t>(key));
    else
        append_u64(out, static_cast<std::uint64_t>(key));
}
template <class T>
bool write_compact(WriteError& e, std::string& out, const T& in);

template <class D, class T>
bool record_to_value(WriteError& e, const T& in, const D& d, std::vector<JsonMember>& members) {
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (!ok || f.left_out(in)) return;
                    JsonValue v;
                    ok = to_value(e, in.*(f.member), v);
                    if (ok) members.push_back(JsonMember{JsonValue(f.key), std::move(v)});
                }(),
                ...);
        },
        d.fields);
    return ok;
}

template <class D, class T>
bool record_to_compact(WriteError& e, std::string& out, const T& in, const D& d, bool first) {
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (!ok || f.left_out(in)) return;
                    if (!first) out.push_back(',');
                    first = false;
                    append_json_string(out, f.key);
                    out.push_back(':');
                    ok = write_compact(e, out, in.*(f.member));
                }(),
                ...);
        },
        d.fields);
    return ok;
}

template <class T>
bool to_value(WriteError& e, const T& in, JsonValue& out) {
    if constexpr (is_box<T>::value) {
        return to_value(e, *in, out);
    } else if constexpr (Coded<T>) {
        return to_value(e, Codec<T>::to_repr(in), out);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> ||
                         std::is_floating_point_v<T>) {
        out = JsonValue(in);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = JsonValue(std::string_view(in));
        return true;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (!is_utf8(in.native())) return e.fail(msg::path_not_utf8);
        out = JsonValue(std::string_view(in.native()));
        return true;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        out = in;
        return true;
    } else if constexpr (is_optional<T>::value) {
        if (!in) {
            out = JsonValue();
            return true;
        }
        return to_value(e, *in, out);
    } else if constexpr (is_vector<T>::value) {
        out = JsonValue::array();
        out.reserve(in.size());
        for (const auto& item : in) {
            JsonValue v;
            if (!to_value(e, item, v)) return false;
            out.push(std::move(v));
        }
        return true;
    } else if constexpr (is_pair<T>::value) {
        JsonValue a, b;
        if (!to_value(e, in.first, a) || !to_value(e, in.second, b)) return false;
        out = JsonValue::array();
        out.reserve(2);
        out.push(std::move(a));
        out.push(std::move(b));
        return true;
    } else if constexpr (is_text_map<T>::value || is_int_map<T>::value) {
        std::vector<JsonMember> members;
        members.reserve(in.size());
        for (const auto& [key, value] : in) {
            JsonValue v;
            if (!to_value(e, value, v)) return false;
            JsonValue name;
            if constexpr (is_int_map<T>::value) {
                std::string text;
                append_int_key(text, key);
                name = JsonValue(std::string_view(text));
            } else {
                name = JsonValue(std::string_view(key));
            }
            members.push_back(JsonMember{std::move(name), std::move(v)});
        }
        out = JsonValue::adopt_object(members.data(), members.size());
        return true;
    } else if constexpr (Enumeration<T>) {
        std::string_view text;
        if (!enum_text(e, in, text)) return false;
        out = JsonValue(text);
        return true;
    } else if constexpr (Family<T>) {
        const auto& fd = family_of<T>();
        const auto& v = in.*(fd.member);
        std::vector<JsonMember> members;
        bool ok = std::visit(
            [&](const auto& alt) {
                using A = std::remove_cvref_t<decltype(alt)>;
                const auto& ad = record_of<A>();
                if (v.index() >= fd.texts.size())
                    return e.fail(unwritable_variant(fd.name, ad.name));
                members.push_back(JsonMember{JsonValue(fd.tag), JsonValue(fd.texts[v.index()])});
                return record_to_value(e, alt, ad, members);
            },
            v);
        if (!ok) return false;
        out = JsonValue::adopt_object(members.data(), members.size());
        return true;
    } else if constexpr (Untagged<T>) {
        return std::visit([&](const auto& alt) { return to_value(e, alt, out); },
                          in.*(untagged_of<T>().member));
    } else if constexpr (Record<T>) {
        const auto& d = record_of<T>();
        std::vector<JsonMember> members;
        members.reserve(d.count);
        if (!record_to_value(e, in, d, members)) return false;
        out = JsonValue::adopt_object(members.data(), members.size());
        return true;
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

template <class T>
bool write_compact(WriteError& e, std::string& out, const T& in) {
    if constexpr (is_box<T>::value) {
        return write_compact(e, out, *in);
    } else if constexpr (Coded<T>) {
        return write_compact(e, out, Codec<T>::to_repr(in));
    } else if constexpr (std::is_same_v<T, bool>) {
        out += in ? "true" : "false";
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        append_int_key(out, in);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        append_f32(out, in);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        append_f64(out, static_cast<double>(in));
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_json_string(out, in);
        return true;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (!is_utf8(in.native())) return e.fail(msg::path_not_utf8);
        append_json_string(out, in.native());
        return true;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        append_json_value(out, in);
        return true;
    } else if constexpr (is_optional<T>::value) {
        if (!in) {
            out += "null";
            return true;
        }
        return write_compact(e, out, *in);
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : in) {
            if (!first) out.push_back(',');
            first = false;
            if (!write_compact(e, out, item)) return false;
        }
        out.push_back(']');
        return true;
    } else if constexpr (is_pair<T>::value) {
        out.push_back('[');
        if (!write_compact(e, out, in.first)) return false;
        out.push_back(',');
        if (!write_compact(e, out, in.second)) return false;
        out.push_back(']');
        return true;
    } else if constexpr (is_text_map<T>::value || is_int_map<T>::value) {
        // Members in the map's order: integer keys in numeric order.
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : in) {
            if (!first) out.push_back(',');
            first = false;
            if constexpr (is_int_map<T>::value) {
                out.push_back('"');
                append_int_key(out, key);
                out += "\":";
            } else {
                append_json_string(out, key);
                out.push_back(':');
            }
            if (!write_compact(e, out, value)) return false;
        }
        out.push_back('}');
        return true;
    } else if constexpr (Enumeration<T>) {
        std::string_view text;
        if (!enum_text(e, in, text)) return false;
        append_json_string(out, text);
        return true;
    } else if constexpr (Family<T>) {
        const auto& fd = family_of<T>();
        const auto& v = in.*(fd.member);
        return std::visit(
            [&](const auto& alt) {
                using A = std::remove_cvref_t<decltype(alt)>;
                const auto& ad = record_of<A>();
                if (v.index() >= fd.texts.size())
                    return e.fail(unwritable_variant(fd.name, ad.name));
                out.push_back('{');
                append_json_string(out, fd.tag);
                out.push_back(':');
                append_json_string(out, fd.texts[v.index()]);
                if (!record_to_compact(e, out, alt, ad, false)) return false;
                out.push_back('}');
                return true;
            },
            v);
    } else if constexpr (Untagged<T>) {
        return std::visit([&](const auto& alt) { return write_compact(e, out, alt); },
                          in.*(untagged_of<T>().member));
    } else if constexpr (Record<T>) {
        out.push_back('{');
        if (!record_to_compact(e, out, in, record_of<T>(), true)) return false;
        out.push_back('}');
        return true;
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Entry points

// A record (or any supported kind) from a JsonValue.
template <class T>
std::expected<T, JsonError> read_json_value(const JsonValue& value) {
    detail::ValueReader r;
    T out{};
    if (!detail::read_value(r, value, out)) return std::unexpected(JsonError{r.message, 0, 0});
    return out;
}

// Straight from text: one value, then only white space.
template <class T>
std::expected<T, JsonError> read_json_text(std::string_view text) {
    detail::TextReader r(text);
    T out{};
    if (!detail::read_text(r, out) || !r.finish()) return std::unexpected(r.take_error());
    return out;
}

template <class T>
std::expected<T, JsonError> read_json_bytes(std::span<const std::uint8_t> bytes) {
    return read_json_text<T>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
template <class T>
std::expected<T, JsonError> read_json_bytes(std::string_view bytes) {
    return read_json_text<T>(bytes);
}

// Built as a value: members sorted by key.
template <class T>
std::expected<JsonValue, JsonError> to_json_value(const T& in) {
    detail::WriteError e;
    JsonValue out;
    if (!detail::to_value(e, in, out)) return std::unexpected(std::move(*e.error));
    return out;
}

// Compact text in declared order, appended to `out`; on failure `out` is left as it
// was.
template <class T>
std::expected<void, JsonError> write_json_text(std::string& out, const T& in) {
    detail::WriteError e;
    const std::size_t mark = out.size();
    if (!detail::write_compact(e, out, in)) {
        out.resize(mark);
        return std::unexpected(std::move(*e.error));
    }
    return {};
}

template <class T>
std::expected<std::string, JsonError> to_json_text(const T& in) {
    std::string out;
    auto r = write_json_text(out, in);
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
}

template <class T>
ObjectBuilder& ObjectBuilder::put_field(std::string_view key, const T& value) {
    if (error_) return *this;
    detail::WriteError e;
    JsonValue v;
    if (!detail::to_value(e, value, v)) return put_error(std::move(*e.error));
    return put(key, std::move(v));
}

}  // namespace vz::json
