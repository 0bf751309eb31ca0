#include "vz-records/review.h"

namespace vz::records::review {

using vz::json::JsonError;
using vz::json::JsonValue;

namespace {

template <class T>
std::expected<T, JsonError> object_or_list(const JsonValue& v, std::string_view what) {
    if (!v.is_object() && !v.is_array())
        return std::unexpected(JsonError{
            vz::json::detail::invalid_type(vz::json::detail::describe_found(v), what), 0, 0});
    return vz::json::read_json_value<T>(v);
}

}  // namespace

std::expected<Filter, JsonError> read_filter_value(const JsonValue& v) {
    return object_or_list<Filter>(v, "struct Filter");
}

std::expected<Modes, JsonError> read_modes_value(const JsonValue& v) {
    return object_or_list<Modes>(v, "struct Modes");
}

std::expected<Filter, std::string> review_filter_param(const JsonValue& params) {
    const JsonValue* f = params.find("filter");
    if (f == nullptr) return Filter{};
    auto filter = read_filter_value(*f);
    if (!filter)
        return std::unexpected(std::string(filter_not_understood) + filter.error().display());
    return std::move(*filter);
}

std::expected<ModesChange, std::string_view> player_modes_params(const JsonValue& params) {
    auto modes = read_modes_value(params);
    if (!modes) return std::unexpected(modes_refused);
    ModesChange out{*modes, std::nullopt};
    bool named = params.is_object() ? params.find("style") != nullptr : params.size() >= 4;
    if (named) out.style = modes->style;
    return out;
}

JsonValue modes_value(const Modes& modes) {
    return *vz::json::to_json_value(modes);
}

}  // namespace vz::records::review
