#include "vz-records/chain.h"

namespace vz::records::chain {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<std::vector<Step>, JsonError> parse_steps_json(std::string_view text) {
    return vz::json::read_json_text<std::vector<Step>>(text);
}
std::expected<Options, JsonError> parse_chain_options_json(std::string_view text) {
    return vz::json::read_json_text<Options>(text);
}
std::expected<Known, JsonError> parse_known_json(std::string_view text) {
    return vz::json::read_json_text<Known>(text);
}

std::vector<Step> steps_or_none(std::string_view text) {
    auto s = parse_steps_json(text);
    return s ? std::move(*s) : std::vector<Step>{};
}
Options options_or_defaults(std::string_view text) {
    auto o = parse_chain_options_json(text);
    return o ? std::move(*o) : Options{};
}
std::optional<Known> known_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto k = parse_known_json(*text);
    if (!k) return std::nullopt;
    return std::move(*k);
}

std::expected<Options, JsonError> read_chain_options_value(const JsonValue& v) {
    if (!v.is_object() && !v.is_array())
        return std::unexpected(JsonError{
            vz::json::detail::invalid_type(vz::json::detail::describe_found(v), "struct Options"),
            0, 0});
    return vz::json::read_json_value<Options>(v);
}
Options chain_options_value_or_defaults(const JsonValue& v) {
    auto o = read_chain_options_value(v);
    return o ? std::move(*o) : Options{};
}

// Steps, options and what was known hold no paths: writing cannot fail.

std::string steps_to_text(std::span<const Step> steps) {
    std::string out = "[";
    for (const Step& step : steps) {
        if (out.size() > 1) out.push_back(',');
        (void)vz::json::write_json_text(out, step);
    }
    out.push_back(']');
    return out;
}

std::string options_to_text(const Options& o) {
    return *vz::json::to_json_text(o);
}

std::string known_to_text(const Known& k) {
    return *vz::json::to_json_text(k);
}

JsonValue step_value(const Step& s) {
    return *vz::json::to_json_value(s);
}

}  // namespace vz::records::chain
