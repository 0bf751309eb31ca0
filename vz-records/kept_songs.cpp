#include "vz-records/kept_songs.h"

#include <cmath>
#include <limits>

namespace vz::records::kept_songs {

using vz::json::JsonValue;

namespace {

std::optional<std::int64_t> as_i64(const JsonValue* v) {
    if (v == nullptr || !v->is_number()) return std::nullopt;
    if (v->is_i64()) return v->as_i64();
    if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->as_u64());
    return std::nullopt;
}

const JsonValue* text(const JsonValue& entry, std::string_view key) {
    const JsonValue* v = entry.find(key);
    return v != nullptr && v->is_string() ? v : nullptr;
}

// Seconds to milliseconds, halves away from zero, held to the signed range.
std::int64_t seconds_to_ms(double seconds) {
    double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    if (ms >= 9223372036854775807.0) return INT64_MAX;
    if (ms <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(ms);
}

std::string content_hash(const JsonValue& entry) {
    if (const JsonValue* c = entry.find("checksum"); c != nullptr && c->is_object()) {
        const JsonValue* algo = text(*c, "algo");
        const JsonValue* hex = text(*c, "hex");
        if (algo && hex && !algo->as_string().empty())
            return std::string(algo->as_string()) + ":" + std::string(hex->as_string());
    }
    if (const JsonValue* d = text(entry, "content_digest");
        d && d->as_string().find(':') != std::string_view::npos)
        return std::string(d->as_string());
    if (const JsonValue* h = text(entry, "hash")) return std::string(h->as_string());
    if (const JsonValue* a = entry.find("audio_hash"); a != nullptr && a->is_object()) {
        const JsonValue* version = a->find("version");
        const JsonValue* xxh3 = text(*a, "xxh3");
        if (version && version->is_u64() && xxh3)
            return "audio-xxh3/" + std::to_string(version->as_u64()) + ":" +
                   std::string(xxh3->as_string());
    }
    return {};
}

}  // namespace

std::optional<vz::store::KeptSongRow> read_kept_song_entry(std::string_view library,
                                                           const JsonValue& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto file = as_i64(entry.find("file"));
    if (!file) return std::nullopt;
    const JsonValue* path = entry.find("path");
    if (path == nullptr) path = entry.find("media");
    if (path == nullptr || !path->is_string()) return std::nullopt;
    auto size = as_i64(entry.find("size"));
    if (!size) return std::nullopt;

    vz::store::KeptSongRow row;
    row.library = std::string(library);
    row.file = *file;
    row.path = std::string(path->as_string());
    row.size = *size;
    if (auto ms = as_i64(entry.find("duration_ms")))
        row.duration_ms = *ms;
    else if (const JsonValue* d = entry.find("duration"); d != nullptr && d->is_number())
        row.duration_ms = seconds_to_ms(d->number_as_f64());
    row.hash = content_hash(entry);
    if (const JsonValue* f = text(entry, "format")) row.format = std::string(f->as_string());

    JsonValue meta = JsonValue::object();
    for (const auto& m : entry.as_object()) {
        std::string_view k = m.key();
        if (k == "path" || k == "media" || k == "size" || k == "hash" || k == "audio_hash" ||
            k == "content_digest" || k == "mime")
            continue;
        meta.set(k, m.value);
    }
    row.meta = vz::json::json_value_to_string(meta);
    row.state.clear();
    row.error.clear();
    row.bytes_done = 0;
    row.tries = 0;
    row.verified = false;
    return row;
}

std::vector<vz::store::KeptSongRow> read_kept_song_list(std::string_view library,
                                                        const JsonValue& songs) {
    std::vector<vz::store::KeptSongRow> rows;
    for (const JsonValue& entry : songs.as_array())
        if (auto row = read_kept_song_entry(library, entry)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace vz::records::kept_songs
