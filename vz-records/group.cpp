#include "vz-records/group.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "vz-records/files.h"

namespace vz::records::group {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<Op, JsonError> read_group_op_value(const JsonValue& params) {
    return vz::json::read_json_value<Op>(params);
}

void write_group_op_json(std::string& out, const Op& op) {
    // Every kind has a tag text and holds no path: writing cannot fail.
    (void)vz::json::write_json_text(out, op);
}

std::uint8_t group_msg_kind(const Msg& msg) {
    if (std::holds_alternative<UnknownMsg>(msg.value)) return 0;
    return static_cast<std::uint8_t>(msg.value.index() + 1);
}

std::expected<std::string, JsonError> write_group_msg(const Msg& msg) {
    return vz::json::to_json_text(msg);
}

std::optional<Msg> parse_group_msg(std::uint8_t kind, std::string_view body) {
    auto msg = vz::json::read_json_bytes<Msg>(body);
    if (!msg || group_msg_kind(*msg) != kind) return std::nullopt;
    return std::move(*msg);
}

std::optional<Msg> decode_group_msg(std::uint8_t kind, std::string_view body) {
    if (kind < 1 || kind > 17) return Msg{UnknownMsg{}};
    if (auto msg = parse_group_msg(kind, body)) return msg;
    auto value = vz::json::parse_json_bytes(body);
    if (!value || !value->is_object()) return std::nullopt;
    const JsonValue* tag = value->find("msg");
    if (tag == nullptr || !tag->is_string()) return std::nullopt;
    const auto& texts = vz::json::family_of<Msg>().texts;
    if (std::find(texts.begin(), texts.end(), tag->as_string()) != texts.end()) return std::nullopt;
    return Msg{UnknownMsg{}};
}

std::expected<Saved, JsonError> load_saved_group(std::string_view bytes) {
    return vz::json::read_json_bytes<Saved>(bytes);
}

std::expected<void, std::string> save_saved_group(const std::filesystem::path& path,
                                                  const Saved& saved) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected("create " + path.parent_path().string() + ": " + ec.message());
    }
    auto text = vz::json::to_json_text(saved);
    if (!text) return std::unexpected(text.error().display());
    return replace_file(path, with_extension(path, "json.tmp"), *text);
}

bool any_unclear_hearing(std::span<const Hearing> hearings) {
    for (const Hearing& h : hearings) {
        if (!h.lag_us) continue;
        std::optional<std::int64_t> lo, hi;
        for (const auto& b : h.bursts_us) {
            if (!b) continue;
            lo = lo ? std::min(*lo, *b) : *b;
            hi = hi ? std::max(*hi, *b) : *b;
        }
        // Compared as a difference that cannot overflow.
        if (lo && static_cast<__int128>(*hi) - *lo > 3000) return true;
        if (h.spread_us > 500) return true;
        if (h.clarity < 6.0f) return true;  // NaN is not below
    }
    return false;
}

}  // namespace vz::records::group
