#include "vz-json/record.h"

#include <fmt/format.h>

namespace vz::json {

namespace detail {

std::string names_list(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}`{}`", i != 0 ? ", " : "", names[i]);
    return out;
}

std::string invalid_type(std::string_view found, std::string_view what) {
    return fmt::format("invalid type: {}, expected {}", found, what);
}

std::string invalid_value(std::string_view found, std::string_view what) {
    return fmt::format("invalid value: {}, expected {}", found, what);
}

std::string invalid_length(std::size_t n, std::string_view what) {
    return fmt::format("invalid length {}, expected {}", n, what);
}

namespace {

// "unknown field `k`, expected ..." or "unknown field `k`, there are no fields".
std::string unknown_name(std::string_view kind, std::string_view name,
                         std::span<const std::string_view> names) {
    if (names.empty()) return fmt::format("unknown {} `{}`, there are no {}s", kind, name, kind);
    return fmt::format("unknown {} `{}`, expected {}", kind, name, names_list(names));
}

std::string count_of(std::size_t count, std::string_view after) {
    return fmt::format("{} {}{}", count, count == 1 ? "element" : "elements", after);
}

}  // namespace

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
    return unknown_name("field", key, names);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    return unknown_name("variant", text, names);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string with_elements(std::string_view what, std::size_t count) {
    return fmt::format("{} with {}", what, count_of(count, ""));
}

std::string in_sequence(std::size_t count) {
    return count_of(count, " in sequence");
}

std::string variant_index(std::size_t count) {
    return fmt::format("variant index 0 <= i < {}", count);
}

std::string no_variant_matched(std::string_view name) {
    return fmt::format("data did not match any variant of untagged enum {}", name);
}

std::string unwritable_variant(std::string_view family, std::string_view name) {
    return fmt::format("the enum variant {}::{} cannot be serialized", family, name);
}

}  // namespace detail

std::expected<std::vector<std::int64_t>, JsonError> parse_id_list(std::string_view text) {
    return read_json_text<std::vector<std::int64_t>>(text);
}

}  // namespace vz::json
