#include "vz-api/status.h"

#include "vz-api/api.h"
#include "vz-core/store_types.h"
#include "vz-store/jobs.h"
#include "vz-store/recon.h"
#include "vz-store/statement.h"

namespace vz::api {

namespace {

// Raw path bytes as text (invalid UTF-8 replaced).
std::string path_text(std::span<const std::uint8_t> bytes) {
    std::string raw(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        bool ok = len != 0 && i + len <= raw.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are invalid too.
            std::uint32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
            }
            static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    return out;
}

template <class T>
ApiResult<T> from_sql(store::SqlResult<T> r) {
    if (r) return std::move(*r);
    return std::unexpected(api_error_from_sql(r.error()));
}

template <class T>
ApiResult<T> from_store(store::StoreResult<T> r) {
    if (r) return std::move(*r);
    return std::unexpected(api_error_from_store(r.error()));
}

struct Generation {
    std::int64_t id = 0;
    std::int64_t entries = 0;
    std::int64_t created_at = 0;
};

ApiResult<std::optional<Generation>> read_latest_generation(store::Db& db) {
    auto r = store::query_one(
        db, "SELECT id, entries, created_at FROM generations ORDER BY id DESC LIMIT 1", {},
        [](const store::Row& row) -> store::SqlResult<Generation> {
            auto id = store::sql_column_i64(row, 0);
            if (!id) return std::unexpected(id.error());
            auto entries = store::sql_column_i64(row, 1);
            if (!entries) return std::unexpected(entries.error());
            auto at = store::sql_column_i64(row, 2);
            if (!at) return std::unexpected(at.error());
            return Generation{*id, *entries, *at};
        });
    if (r) return std::optional<Generation>(*r);
    if (r.error().is_no_rows()) return std::optional<Generation>();
    return std::unexpected(api_error_from_sql(r.error()));
}

ApiResult<std::optional<std::int64_t>> optional_i64(store::Db& db, std::string_view sql,
                                                    std::initializer_list<store::SqlValue> values) {
    auto r = store::query_one(db, sql, values,
                              [](const store::Row& row) { return store::sql_column_i64(row, 0); });
    if (r) return std::optional<std::int64_t>(*r);
    if (r.error().is_no_rows()) return std::optional<std::int64_t>();
    return std::unexpected(api_error_from_sql(r.error()));
}

json::JsonValue opt_text(const std::optional<std::string>& v) {
    return v ? json::JsonValue(*v) : json::JsonValue();
}

std::string_view level_word(std::uint8_t level) {
    switch (level) {
        case kLevelListener:
            return "listener";
        case kLevelAdministrator:
            return "administrator";
        case kLevelOwner:
            return "owner";
        default:
            return {};
    }
}

bool holds_right(const Caller& caller, std::uint8_t right) {
    return !caller.refusal && caller.holds(right);
}

}  // namespace

json::JsonValue library_stats_record(const store::LibraryStats& stats) {
    json::JsonValue out = json::JsonValue::object();
    out.set("sources", stats.sources);
    out.set("files", stats.files);
    out.set("available", stats.available);
    out.set("audio", stats.audio);
    out.set("analysed", stats.analysed);
    out.set("identified", stats.identified);
    out.set("with_candidates", stats.recognised);
    out.set("duplicate_sets", stats.duplicate_contents);
    out.set("duplicate_copies", stats.duplicate_files);
    out.set("duplicate_bytes", stats.duplicate_bytes);
    json::JsonValue health = json::JsonValue::array();
    for (const auto& [h, n] : stats.health) {
        json::JsonValue entry = json::JsonValue::object();
        entry.set("health", core::analysis_health_word(h));
        entry.set("files", n);
        health.push(std::move(entry));
    }
    out.set("health", std::move(health));
    return out;
}

json::JsonValue source_record(const store::SourceRow& source) {
    json::JsonValue out = json::JsonValue::object();
    out.set("id", source.id);
    out.set("root", path_text(source.root));
    out.set("fs_uuid", opt_text(source.fs_uuid));
    out.set("fs_type", opt_text(source.fs_type));
    out.set("path_in_volume", source.path_in_volume
                                  ? json::JsonValue(path_text(*source.path_in_volume))
                                  : json::JsonValue());
    out.set("stable_inodes", source.stable_inodes);
    return out;
}

CallResult status_answer(Api& api) {
    auto read = api.read();
    if (!read) return std::unexpected(std::move(read.error()));
    store::Db& db = read->db();

    auto stats = from_store(store::count_library_stats(db));
    if (!stats) return std::unexpected(std::move(stats.error()));
    auto generation = read_latest_generation(db);
    if (!generation) return std::unexpected(std::move(generation.error()));
    auto sources = from_store(store::list_source_rows(db));
    if (!sources) return std::unexpected(std::move(sources.error()));
    auto run = from_store(store::latest_recon_run_id(db));
    if (!run) return std::unexpected(std::move(run.error()));
    auto session = optional_i64(
        db, "SELECT id FROM review_sessions WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1", {});
    if (!session) return std::unexpected(std::move(session.error()));
    auto quality = from_sql(store::query_one(
        db, "SELECT count(*), count(reading) FROM quality WHERE error IS NULL", {},
        [](const store::Row& row) -> store::SqlResult<std::pair<std::int64_t, std::int64_t>> {
            auto a = store::sql_column_i64(row, 0);
            if (!a) return std::unexpected(a.error());
            auto b = store::sql_column_i64(row, 1);
            if (!b) return std::unexpected(b.error());
            return std::pair{*a, *b};
        }));
    if (!quality) return std::unexpected(std::move(quality.error()));
    auto jobs = from_store(store::list_job_rows(db));
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    std::optional<std::int64_t> version;
    if (*run) {
        auto v = optional_i64(db, "SELECT version FROM recon_runs WHERE id = ?1", {**run});
        if (!v) return std::unexpected(std::move(v.error()));
        version = *v;
    }
    bool finding = false;
    for (const auto& job : *jobs) {
        if (job.kind == "reconcile" &&
            (job.state == store::JobState::Queued || job.state == store::JobState::Running)) {
            finding = true;
        }
    }

    json::JsonValue answer = json::JsonValue::object();
    json::JsonValue albums = json::JsonValue::object();
    albums.set("version", version ? json::JsonValue(*version) : json::JsonValue());
    albums.set("current", kAlbumFindingVersion);
    albums.set("older", version.has_value() && *version < kAlbumFindingVersion);
    albums.set("finding", finding);
    answer.set("albums_found", std::move(albums));
    answer.set("stats", library_stats_record(*stats));
    json::JsonValue source_list = json::JsonValue::array();
    for (const auto& s : *sources) source_list.push(source_record(s));
    answer.set("sources", std::move(source_list));
    if (*generation) {
        json::JsonValue g = json::JsonValue::object();
        g.set("id", (*generation)->id);
        g.set("entries", (*generation)->entries);
        g.set("created_at", (*generation)->created_at);
        answer.set("generation", std::move(g));
    } else {
        answer.set("generation", nullptr);
    }
    // The built library's counts arrive with the library tree; until then null.
    answer.set("library", nullptr);
    answer.set("reconciled", run->has_value());
    answer.set("review_session", *session ? json::JsonValue(**session) : json::JsonValue());
    json::JsonValue q = json::JsonValue::object();
    q.set("measured", quality->first);
    q.set("note", quality->second);
    answer.set("quality", std::move(q));
    answer.set("media_base", opt_text(api.media_secret()));
    return answer;
}

json::JsonValue platform_answer(const Api& api, const Caller& caller) {
    bool decide = holds_right(caller, 4);
    bool admin = holds_right(caller, 5);
    bool sorting = decide && caller.in_app;
    json::JsonValue out = json::JsonValue::object();
    out.set("platform", "desktop");
    out.set("sort", sorting);
    out.set("rules", sorting);
    out.set("great78", true);
    out.set("hot100", true);
    out.set("discogs", true);
    out.set("folders", true);
    out.set("music", "folders");
    out.set("device", "computer");
    out.set("library", api.library_id());
    json::JsonValue me = json::JsonValue::object();
    me.set("user", caller.user_id());
    me.set("kind", caller.not_owner ? "member" : "owner");
    std::string_view level = level_word(caller.level);
    me.set("level", level.empty() ? json::JsonValue() : json::JsonValue(level));
    me.set("admin", admin);
    me.set("decide", decide);
    me.set("sealed", caller.in_app);
    me.set("shared", caller.must_choose_listener());
    out.set("me", std::move(me));
    return out;
}

json::JsonValue library_identity_answer(const Api& api) {
    json::JsonValue out = json::JsonValue::object();
    out.set("id", api.library_id());
    return out;
}

void register_core_methods(HandlerRegistry& registry) {
    registry.add("status", [](Api& api, const Caller&, std::string_view, const json::JsonValue&) {
        return status_answer(api);
    });
    registry.add("platform",
                 [](Api& api, const Caller& caller, std::string_view, const json::JsonValue&) {
                     return CallResult(platform_answer(api, caller));
                 });
    registry.add("library.identity",
                 [](Api& api, const Caller&, std::string_view, const json::JsonValue&) {
                     return CallResult(library_identity_answer(api));
                 });
}

}  // namespace vz::api
