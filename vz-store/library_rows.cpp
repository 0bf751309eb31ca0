#include "vz-store/library_rows.h"

#include <array>

#include "vz-core/clock.h"
#include "vz-store/settings.h"
#include "vz-store/uids.h"

namespace vz::store {

std::int64_t unix_now_ms() {
    const std::int64_t ms = core::now_ms();
    return ms < 0 ? 0 : ms;
}

StoreResult<std::string> read_or_make_library_id(Db& db) {
    auto stored = db.setting(kLibraryIdKey);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored) return **stored;
    auto bytes = query_one(db, "SELECT randomblob(16)", {},
                           [](const Row& row) { return sql_column_blob(row, 0); });
    if (!bytes) return std::unexpected(StoreError(std::move(bytes.error())));
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t i = 0; i < raw.size() && i < bytes->size(); ++i) raw[i] = (*bytes)[i];
    const std::string made = uuid_text(raw);
    auto inserted = execute_statement(
        db, "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO NOTHING",
        {kLibraryIdKey, made});
    if (!inserted) return std::unexpected(StoreError(std::move(inserted.error())));
    auto again = db.setting(kLibraryIdKey);
    if (!again) return std::unexpected(std::move(again.error()));
    return again->value_or(made);
}

StoreResult<GenerationRow> load_generation(Db& db, std::int64_t id) {
    auto row = query_one(
        db, "SELECT id, created_at, run_id, digest, entries FROM generations WHERE id = ?1", {id},
        [](const Row& r) -> SqlResult<GenerationRow> {
            GenerationRow g;
            auto id = sql_column_i64(r, 0);
            if (!id) return std::unexpected(id.error());
            auto created = sql_column_i64(r, 1);
            if (!created) return std::unexpected(created.error());
            auto run = sql_column_opt_i64(r, 2);
            if (!run) return std::unexpected(run.error());
            auto digest = sql_column_text(r, 3);
            if (!digest) return std::unexpected(digest.error());
            auto entries = sql_column_i64(r, 4);
            if (!entries) return std::unexpected(entries.error());
            return GenerationRow{*id, *created, *run, *digest, *entries};
        });
    if (!row) return std::unexpected(StoreError(std::move(row.error())));
    return *row;
}

StoreResult<std::uint32_t> save_policy(Db& db, std::string_view name, std::string_view body) {
    struct Current {
        std::uint32_t version;
        std::string body;
    };
    auto current = optional_row(query_one(
        db,
        "SELECT p.version, p.body FROM policies p WHERE p.name = ?1 AND NOT EXISTS "
        "(SELECT 1 FROM policy_removals r WHERE r.name = p.name) ORDER BY p.version DESC LIMIT 1",
        {name}, [](const Row& r) -> SqlResult<Current> {
            auto version = sql_column_u32(r, 0);
            if (!version) return std::unexpected(version.error());
            auto text = sql_column_text(r, 1);
            if (!text) return std::unexpected(text.error());
            return Current{*version, *text};
        }));
    if (!current) return std::unexpected(StoreError(std::move(current.error())));
    if (*current && (*current)->body == body) return (*current)->version;
    if (auto r = execute_statement(db, "DELETE FROM policy_removals WHERE name = ?1", {name}); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    auto next = query_one(db, "SELECT coalesce(max(version), 0) + 1 FROM policies WHERE name = ?1",
                          {name}, first_u32);
    if (!next) return std::unexpected(StoreError(std::move(next.error())));
    if (auto r = execute_statement(
            db, "INSERT INTO policies (name, version, body, created_at) VALUES (?1, ?2, ?3, ?4)",
            {name, *next, body, unix_now_ms()});
        !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    return *next;
}

}  // namespace vz::store
