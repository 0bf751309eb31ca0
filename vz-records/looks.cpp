#include "vz-records/looks.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "vz-records/files.h"

namespace vz::records::looks {

using vz::json::JsonError;
using vz::json::JsonValue;

namespace {

std::optional<std::string> slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(s).str();
}

}  // namespace

std::expected<Look, JsonError> parse_look_json(std::string_view bytes) {
    return vz::json::read_json_bytes<Look>(bytes);
}

std::string look_to_text(const Look& look) {
    return *vz::json::to_json_text(look);
}

JsonValue look_value(const Look& look) {
    return *vz::json::to_json_value(look);
}

std::filesystem::path look_cache_path(const std::filesystem::path& folder, std::string_view id,
                                      std::uint32_t px) {
    return folder / fmt::format("{}-{}.look.json", id, px);
}

std::optional<Look> read_any_look(const std::filesystem::path& cache) {
    auto bytes = slurp(cache);
    if (!bytes) return std::nullopt;
    auto look = parse_look_json(*bytes);
    if (!look) return std::nullopt;
    return *look;
}

std::optional<Look> read_current_look(const std::filesystem::path& cache) {
    auto look = read_any_look(cache);
    if (!look || look->v != look_version) return std::nullopt;
    return look;
}

std::expected<void, std::string> write_look_cache(const std::filesystem::path& cache,
                                                  const Look& look) {
    return replace_file(cache, with_extension(cache, "part"), look_to_text(look));
}

std::expected<Label, JsonError> read_label_value(const JsonValue& v) {
    return vz::json::read_json_value<Label>(v);
}

std::expected<std::optional<Label>, JsonError> read_opt_label_value(const JsonValue& v) {
    return vz::json::read_json_value<std::optional<Label>>(v);
}

JsonValue label_value(const Label& label) {
    return *vz::json::to_json_value(label);
}

std::expected<std::optional<Circle>, JsonError> json_value_to_opt_circle(const JsonValue& v) {
    return vz::json::read_json_value<std::optional<Circle>>(v);
}

std::expected<std::optional<Card>, JsonError> read_json_opt_card(std::string_view bytes) {
    return vz::json::read_json_bytes<std::optional<Card>>(bytes);
}

std::filesystem::path label_cache_path(const std::filesystem::path& photo) {
    return with_extension(photo, "label.json");
}

std::optional<std::optional<Label>> read_label_cache(const std::filesystem::path& photo) {
    auto bytes = slurp(label_cache_path(photo));
    if (!bytes) return std::nullopt;
    auto v = vz::json::parse_json_bytes(*bytes);
    if (!v) return std::nullopt;
    const JsonValue* version = v->find("v");
    if (version == nullptr || !version->is_u64() || version->as_u64() != label_fit_version)
        return std::nullopt;
    const JsonValue* label = v->find("label");
    auto read = read_opt_label_value(label ? *label : JsonValue());
    if (!read) return std::nullopt;
    return *read;
}

std::expected<void, std::string> write_label_cache(const std::filesystem::path& photo,
                                                   const std::optional<Label>& label) {
    JsonValue file = JsonValue::object();
    file.set("v", JsonValue(label_fit_version));
    file.set("label", label ? label_value(*label) : JsonValue());
    auto path = label_cache_path(photo);
    return replace_file(path, with_extension(photo, "label.json.tmp"),
                        vz::json::json_value_to_string(file));
}

}  // namespace vz::records::looks
