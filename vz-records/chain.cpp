#include "vz-records/chain.h"

#include <charconv>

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

namespace {

void put_key(std::string& out, std::string_view key) {
    out.push_back(',');
    vz::json::append_json_string(out, key);
    out.push_back(':');
}

template <class T>
void put_value(std::string& out, const T& value) {
    (void)vz::json::write_json_text(out, value);  // no paths: cannot fail
}

void append_step(std::string& out, const Step& s) {
    out += "{\"key\":";
    vz::json::append_json_string(out, s.key);
    put_key(out, "state");
    put_value(out, s.state);
    put_key(out, "job");
    put_value(out, s.job);
    put_key(out, "done");
    put_value(out, s.done);
    put_key(out, "total");
    put_value(out, s.total);
    put_key(out, "waiting");
    put_value(out, s.waiting);
    put_key(out, "note");
    put_value(out, s.note);
    put_key(out, "failed");
    put_value(out, s.failed);
    put_key(out, "before");
    put_value(out, s.before);
    if (s.ms) {
        put_key(out, "ms");
        put_value(out, *s.ms);
    }
    if (s.offline) out += ",\"offline\":true";
    out.push_back('}');
}

}  // namespace

std::string steps_to_text(std::span<const Step> steps) {
    std::string out = "[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i) out.push_back(',');
        append_step(out, steps[i]);
    }
    out.push_back(']');
    return out;
}

std::string options_to_text(const Options& o) {
    std::string out = "{\"scan\":";
    put_value(out, o.scan);
    put_key(out, "sources");
    put_value(out, o.sources);
    put_key(out, "rematch");
    put_value(out, o.rematch);
    put_key(out, "identify");
    put_value(out, o.identify);
    put_key(out, "offline");
    put_value(out, o.offline);
    put_key(out, "analysis");
    put_value(out, o.analysis);
    if (!o.resume.empty()) {
        put_key(out, "resume");
        put_value(out, o.resume);
    }
    out.push_back('}');
    return out;
}

std::string known_to_text(const Known& k) {
    std::string out = "{\"albums\":";
    put_value(out, k.albums);
    out += ",\"placed\":{";
    bool first = true;
    for (const auto& [file, album] : k.placed.files) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        vz::json::append_i64(out, file);
        out += "\":";
        vz::json::append_json_string(out, album);
    }
    out += "},\"questions\":";
    put_value(out, k.questions);
    out.push_back('}');
    return out;
}

JsonValue step_value(const Step& s) {
    JsonValue v = *vz::json::to_json_value(s);
    if (!s.ms) {
        // Rebuilt without the member: objects have no erase.
        JsonValue out = JsonValue::object();
        for (const auto& m : v.as_object())
            if (m.key() != "ms" && !(m.key() == "offline" && !s.offline)) out.set(m.key(), m.value);
        return out;
    }
    if (!s.offline) {
        JsonValue out = JsonValue::object();
        for (const auto& m : v.as_object())
            if (m.key() != "offline") out.set(m.key(), m.value);
        return out;
    }
    return v;
}

}  // namespace vz::records::chain

namespace vz::json {

using vz::records::chain::Placed;

std::expected<Placed, std::string> Codec<Placed>::from_repr(Repr&& v) {
    Placed p;
    for (auto& [key, album] : v) {
        std::int64_t id = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
        // Exactly the decimal form the writer makes: no sign but "-", no leading
        // zeros, nothing after the digits.
        if (ec != std::errc{} || end != key.data() + key.size() || key.empty() ||
            i64_to_string(id) != key)
            return std::unexpected(detail::invalid_value("string \"" + key + "\"", "a file id"));
        p.files.insert_or_assign(id, std::move(album));
    }
    return p;
}

Codec<Placed>::Repr Codec<Placed>::to_repr(const Placed& p) {
    Repr out;
    for (const auto& [id, album] : p.files) out.emplace(i64_to_string(id), album);
    return out;
}

}  // namespace vz::json
