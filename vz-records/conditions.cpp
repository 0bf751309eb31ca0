#include "vz-records/conditions.h"

namespace vz::records::cond {

std::expected<Cond, vz::json::JsonError> read_rule_condition(const vz::json::JsonValue& value) {
    return vz::json::read_json_value<Cond>(value);
}

std::expected<Cond, vz::json::JsonError> read_rule_condition_text(std::string_view text) {
    return vz::json::read_json_text<Cond>(text);
}

vz::json::JsonValue write_rule_condition(const Cond& cond) {
    // Texts, numbers and values already parsed: writing cannot fail.
    return *vz::json::to_json_value(cond);
}

}  // namespace vz::records::cond
