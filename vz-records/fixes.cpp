#include "vz-records/fixes.h"

namespace vz::records::fix {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<Fix, JsonError> read_fix(const JsonValue& value) {
    return vz::json::read_json_value<Fix>(value);
}

std::expected<Fix, JsonError> read_fix_text(std::string_view text) {
    return vz::json::read_json_text<Fix>(text);
}

JsonValue write_fix(const Fix& fix) {
    // Texts, enumerations and operations only: writing cannot fail.
    return *vz::json::to_json_value(fix);
}

std::string fix_to_text(const Fix& fix) {
    return *vz::json::to_json_text(fix);
}

JsonValue saved_fix_value(const SavedFix& entry) {
    return *vz::json::to_json_value(entry);
}

std::optional<Fix> last_saved_fix(std::span<const std::optional<std::string>> values_oldest_first) {
    for (auto it = values_oldest_first.rbegin(); it != values_oldest_first.rend(); ++it) {
        if (!*it) continue;
        if (auto fix = read_fix_text(**it)) return std::move(*fix);
    }
    return std::nullopt;
}

}  // namespace vz::records::fix
