#include "vz-records/handover.h"

#include <fstream>
#include <sstream>

#include "vz-records/files.h"

namespace vz::records::handover {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<std::vector<Handed>, JsonError> read_handover_list(std::string_view bytes) {
    return vz::json::read_json_bytes<std::vector<Handed>>(bytes);
}

std::expected<Frame, JsonError> read_handover_frame(std::string_view bytes) {
    return vz::json::read_json_bytes<Frame>(bytes);
}

std::expected<std::string, JsonError> write_handover_frame(const Frame& frame) {
    return vz::json::to_json_text(frame);
}

std::expected<TimingMap, JsonError> read_timing_map(std::string_view text) {
    return vz::json::read_json_text<TimingMap>(text);
}

TimingMap load_timing_map(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = std::move(s).str();
    if (auto map = read_timing_map(text)) return std::move(*map);
    // Keep what can be kept of an object whose entries are partly bad.
    auto v = vz::json::parse_json_text(text);
    if (!v || !v->is_object()) return {};
    TimingMap out;
    for (const auto& m : v->as_object()) {
        auto n = vz::json::read_json_value<std::int64_t>(m.value);
        if (n) out.insert_or_assign(std::string(m.key()), *n);
    }
    return out;
}

std::optional<std::int64_t> timing_map_get(const std::filesystem::path& path,
                                           std::string_view key) {
    TimingMap map = load_timing_map(path);
    auto it = map.find(std::string(key));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::string timing_map_to_text(const TimingMap& map) {
    return *vz::json::to_json_text(map);
}

std::expected<void, std::string> save_timing_map(const std::filesystem::path& path,
                                                 std::string_view key, std::int64_t value) {
    TimingMap map = load_timing_map(path);
    std::string k(key);
    if (!map.contains(k)) {
        while (map.size() >= timing_map_capacity) map.erase(map.begin());
    }
    map.insert_or_assign(std::move(k), value);
    return replace_file(path, with_extension(path, "json.tmp"), timing_map_to_text(map));
}

}  // namespace vz::records::handover
