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
