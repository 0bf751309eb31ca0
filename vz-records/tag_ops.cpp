#include "vz-records/tag_ops.h"

namespace vz::records::tag {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<Op, JsonError> read_tag_op(const JsonValue& value) {
    return vz::json::read_json_value<Op>(value);
}

std::expected<std::vector<Op>, JsonError> read_tag_ops(const JsonValue& value) {
    return vz::json::read_json_value<std::vector<Op>>(value);
}

std::expected<std::vector<Op>, JsonError> read_tag_ops_text(std::string_view text) {
    return vz::json::read_json_text<std::vector<Op>>(text);
}

JsonValue write_tag_op(const Op& op) {
    // Operations hold only texts, booleans and integers: writing cannot fail.
    return *vz::json::to_json_value(op);
}

}  // namespace vz::records::tag

namespace vz::json {

using vz::records::tag::Case;
using vz::records::tag::case_texts;

std::expected<Case, std::string> Codec<Case>::from_repr(JsonValue&& v) {
    namespace d = vz::json::detail;
    constexpr std::size_t n = std::size(case_texts);
    auto by_name = [&](std::string_view name) -> std::expected<Case, std::string> {
        for (std::size_t i = 0; i < n; ++i)
            if (case_texts[i] == name) return static_cast<Case>(i);
        return std::unexpected(d::unknown_variant(name, case_texts));
    };
    if (v.is_string()) return by_name(v.as_string());
    if (v.is_u64()) {
        if (v.as_u64() < n) return static_cast<Case>(v.as_u64());
        return std::unexpected(d::invalid_value(d::describe_found(v), d::variant_index(n)));
    }
    if (v.is_object()) {
        if (v.size() != 1) return std::unexpected(d::invalid_value("map", "map with a single key"));
        const JsonMember& m = v.as_object()[0];
        auto c = by_name(m.key());
        if (!c) return c;
        if (!m.value.is_null() && !(m.value.is_object() && m.value.size() == 0))
            return std::unexpected(d::invalid_type(d::describe_found(m.value), "unit variant"));
        return c;
    }
    return std::unexpected(d::invalid_type(d::describe_found(v), "variant identifier"));
}

JsonValue Codec<Case>::to_repr(const Case& c) {
    return JsonValue(case_texts[static_cast<std::size_t>(c)]);
}

}  // namespace vz::json
