#pragma once
// Rule conditions: the condition tree of an organiser's rule. A condition is an
// object whose keys say its kind (no tag): {"all": [...]}, {"any": [...]},
// {"not": {...}}, a text test ("text" with optional "contains", "equals", "regex")
// or a fact test ("fact" with optional "is", "at_least", "at_most"). Reading tries
// the kinds in that order, each refusing keys that are not its own; the first that
// reads wins. Absent optional members are left out on writing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::cond {

struct Cond;

struct AllOf {
    std::vector<Cond> all;
    friend bool operator==(const AllOf&, const AllOf&) = default;
    static auto json_record();
};
struct AnyOf {
    std::vector<Cond> any;
    friend bool operator==(const AnyOf&, const AnyOf&) = default;
    static auto json_record();
};
struct NotThis {
    vz::json::Box<Cond> inner;
    friend bool operator==(const NotThis&, const NotThis&) = default;
    static auto json_record();
};
struct TextCondition {
    std::string text;
    std::optional<std::string> contains;
    std::optional<std::string> equals;
    std::optional<std::string> regex;
    friend bool operator==(const TextCondition&, const TextCondition&) = default;
    static auto json_record() {
        using vz::json::field;
        using T = TextCondition;
        return vz::json::record<T>("TextCondition", field("text", &T::text),
                                   field("contains", &T::contains).omit_if_none(),
                                   field("equals", &T::equals).omit_if_none(),
                                   field("regex", &T::regex).omit_if_none())
            .refuse_unknown();
    }
};
struct Condition {
    std::string fact;
    std::optional<vz::json::JsonValue> is;  // a boolean, a number or a text
    std::optional<double> at_least;
    std::optional<double> at_most;
    friend bool operator==(const Condition&, const Condition&) = default;
    static auto json_record() {
        using vz::json::field;
        using C = Condition;
        return vz::json::record<C>("Condition", field("fact", &C::fact),
                                   field("is", &C::is).omit_if_none(),
                                   field("at_least", &C::at_least).omit_if_none(),
                                   field("at_most", &C::at_most).omit_if_none())
            .refuse_unknown();
    }
};

struct Cond {
    std::variant<AllOf, AnyOf, NotThis, TextCondition, Condition> value;
    friend bool operator==(const Cond&, const Cond&) = default;
    static auto json_untagged() { return vz::json::untagged<Cond>("Cond", &Cond::value); }
};

inline auto AllOf::json_record() {
    return vz::json::record<AllOf>("AllOf", vz::json::field("all", &AllOf::all)).refuse_unknown();
}
inline auto AnyOf::json_record() {
    return vz::json::record<AnyOf>("AnyOf", vz::json::field("any", &AnyOf::any)).refuse_unknown();
}
inline auto NotThis::json_record() {
    return vz::json::record<NotThis>("NotThis", vz::json::field("not", &NotThis::inner))
        .refuse_unknown();
}

inline constexpr std::string_view no_variant_matched =
    "data did not match any variant of untagged enum Cond";

// The engine's reader: a JSON value, or JSON text followed by white space only.
std::expected<Cond, vz::json::JsonError> read_rule_condition(const vz::json::JsonValue& value);
std::expected<Cond, vz::json::JsonError> read_rule_condition_text(std::string_view text);
// The written object (members by key; absent optional members left out; a bound
// that is not finite written as null).
vz::json::JsonValue write_rule_condition(const Cond& cond);

}  // namespace vz::records::cond
