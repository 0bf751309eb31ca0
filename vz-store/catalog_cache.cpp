#include "vz-store/catalog_cache.h"

#include <atomic>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

std::atomic<std::uint64_t> g_writes{0};

}  // namespace

std::uint64_t catalog_cache_write_count() {
    return g_writes.load();
}

StoreResult<std::optional<CachedAnswer>> read_catalog_cache(Db& db, std::string_view service,
                                                            std::string_view key) {
    return opt_row(
        db, "SELECT fetched_at, body FROM catalog_cache WHERE service = ?1 AND key = ?2",
        {service, key},
        [](const Row& r) -> SqlResult<CachedAnswer> {
            CachedAnswer a;
            Fields f(r);
            f.take(a.fetched_at, sql_column_i64).take(a.body, sql_column_opt_blob);
            return rows::finish(f, std::move(a));
        },
        Prepare::Cached);
}

StoreResult<void> write_catalog_cache(Db& db, std::string_view service, std::string_view key,
                                      std::optional<std::span<const std::uint8_t>> body) {
    g_writes.fetch_add(1);
    return rows::effect(execute_statement(
        db,
        "INSERT INTO catalog_cache (service, key, fetched_at, body) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (service, key) DO UPDATE SET fetched_at = excluded.fetched_at, "
        "body = excluded.body",
        {service, key, unix_now_ms(), body ? SqlValue(*body) : SqlValue()}));
}

StoreResult<std::int64_t> expire_catalog_cache_entry(Db& db, std::string_view service,
                                                     std::string_view key) {
    return lift(execute_statement(
        db, "UPDATE catalog_cache SET fetched_at = 0 WHERE service = ?1 AND key = ?2",
        {service, key}));
}

StoreResult<std::vector<std::string>> list_catalog_keys_fetched_since(Db& db,
                                                                      std::string_view service,
                                                                      std::int64_t since_ms) {
    return all_rows(db, "SELECT key FROM catalog_cache WHERE service = ?1 AND fetched_at > ?2",
                    {service, since_ms}, first_text, Prepare::Cached);
}

StoreResult<std::pair<std::int64_t, std::int64_t>> read_catalog_freshness(
    Db& db, std::string_view service) {
    return one_row(
        db, "SELECT count(*), ifnull(max(fetched_at), 0) FROM catalog_cache WHERE service = ?1",
        {service}, rows::pair_of<sql_column_i64, sql_column_i64>, Prepare::Single);
}

StoreResult<std::int64_t> count_catalog_answers(Db& db, std::string_view service) {
    return one_row(db, "SELECT count(*) FROM catalog_cache WHERE service = ?1", {service},
                   first_i64, Prepare::Single);
}

StoreResult<std::optional<std::string>> read_content_sounds(Db& db, std::int64_t content,
                                                            std::uint32_t version) {
    return lift(optional_row(
        query_one(db, "SELECT body FROM content_sounds WHERE content_id = ?1 AND version = ?2",
                  {content, version}, first_text, Prepare::Cached)));
}

StoreResult<std::optional<std::string>> read_content_recordings(Db& db, std::int64_t content,
                                                                std::uint32_t version) {
    return lift(optional_row(
        query_one(db, "SELECT body FROM content_recordings WHERE content_id = ?1 AND version = ?2",
                  {content, version}, first_text, Prepare::Cached)));
}

StoreResult<void> write_content_sounds(Db& db, std::int64_t content, std::uint32_t version,
                                       std::string_view body) {
    return rows::effect(execute_statement(db,
                                          "INSERT OR REPLACE INTO content_sounds (content_id, "
                                          "version, body, heard_at) VALUES (?1, ?2, ?3, ?4)",
                                          {content, version, body, unix_now_ms()}));
}

StoreResult<void> write_content_recordings(Db& db, std::int64_t content, std::uint32_t version,
                                           std::string_view body) {
    return rows::effect(execute_statement(
        db,
        "INSERT OR REPLACE INTO content_recordings (content_id, version, body, looked_at) "
        "VALUES (?1, ?2, ?3, ?4)",
        {content, version, body, unix_now_ms()}));
}

}  // namespace vz::store
