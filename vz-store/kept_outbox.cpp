#include "vz-store/kept_outbox.h"

#include <string>
#include <tuple>
#include <vector>

#include "vz-core/utf8.h"
#include "vz-store/store_log.h"

namespace vz::store {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = core::ascii_lower(c);
    return out;
}

// The name without a trailing " (as {person})", trimmed and lower-cased.
std::string comparable_name(std::string_view name) {
    if (name.ends_with(')')) {
        const auto at = name.rfind(" (as ");
        if (at != std::string_view::npos) name = name.substr(0, at);
    }
    return lower_ascii(core::trim_unicode_space(name));
}

StoreResult<void> ok_or(SqlResult<std::int64_t> r) {
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return {};
}

}  // namespace

StoreResult<void> move_kept_outbox(Db& db, std::string_view old_id, std::string_view new_id) {
    if (old_id.empty() || new_id.empty() || old_id == new_id) return {};
    auto epochs =
        query_one(db, "SELECT count(*) FROM kept_epochs WHERE library = ?1", {new_id}, first_i64);
    if (!epochs) return std::unexpected(StoreError(std::move(epochs.error())));
    if (*epochs == 0) {
        if (auto r = ok_or(execute_statement(
                db, "UPDATE kept_epochs SET library = ?2 WHERE library = ?1", {old_id, new_id}));
            !r) {
            return r;
        }
        if (auto r = ok_or(execute_statement(
                db, "UPDATE kept_changes SET library = ?2 WHERE library = ?1", {old_id, new_id}));
            !r) {
            return r;
        }
    } else {
        auto next = query_one(db, "SELECT next_seq FROM kept_epochs WHERE library = ?1", {new_id},
                              first_i64);
        if (!next) return std::unexpected(StoreError(std::move(next.error())));
        std::int64_t counter = *next;
        auto seqs = query_list(db, "SELECT seq FROM kept_changes WHERE library = ?1 ORDER BY seq",
                               {old_id}, first_i64);
        if (!seqs) return std::unexpected(StoreError(std::move(seqs.error())));
        for (std::int64_t seq : *seqs) {
            if (auto r = ok_or(execute_statement(db,
                                                 "UPDATE kept_changes SET library = ?3, seq = ?4 "
                                                 "WHERE library = ?1 AND seq = ?2",
                                                 {old_id, seq, new_id, counter}));
                !r) {
                return r;
            }
            ++counter;
        }
        if (auto r = ok_or(execute_statement(
                db,
                "UPDATE kept_epochs SET next_seq = ?2, as_user = coalesce(as_user, "
                "(SELECT as_user FROM kept_epochs WHERE library = ?3)) WHERE library = ?1",
                {new_id, counter, old_id}));
            !r) {
            return r;
        }
        if (auto r = ok_or(
                execute_statement(db, "DELETE FROM kept_epochs WHERE library = ?1", {old_id}));
            !r) {
            return r;
        }
    }
    return ok_or(execute_statement(db, "UPDATE kept_dropped SET library = ?2 WHERE library = ?1",
                                   {old_id, new_id}));
}

StoreResult<std::int64_t> repair_kept_outbox_ids(Db& db) {
    auto rows = query_list(
        db,
        "SELECT library, outbox_library, name FROM kept_libraries "
        "WHERE outbox_library <> '' AND outbox_library <> library",
        {}, [](const Row& row) -> SqlResult<std::tuple<std::string, std::string, std::string>> {
            auto key = sql_column_text(row, 0);
            if (!key) return std::unexpected(key.error());
            auto outbox = sql_column_text(row, 1);
            if (!outbox) return std::unexpected(outbox.error());
            auto name = sql_column_text(row, 2);
            if (!name) return std::unexpected(name.error());
            return std::tuple{*key, *outbox, *name};
        });
    if (!rows) return std::unexpected(StoreError(std::move(rows.error())));
    std::int64_t repaired = 0;
    for (const auto& [key, outbox, name] : *rows) {
        if (comparable_name(name) != lower_ascii(core::trim_unicode_space(outbox))) continue;
        auto sharing =
            query_one(db, "SELECT count(*) FROM kept_libraries WHERE outbox_library = ?1", {outbox},
                      first_i64);
        if (!sharing) return std::unexpected(StoreError(std::move(sharing.error())));
        if (*sharing != 1) {
            store_log(LogLevel::Warn, kKeptLogTarget, kOutboxIdShared, {{"old", outbox}});
            continue;
        }
        if (auto r = move_kept_outbox(db, outbox, key); !r) return std::unexpected(r.error());
        if (auto r = ok_or(execute_statement(
                db, "UPDATE kept_libraries SET outbox_library = ?1 WHERE library = ?1", {key}));
            !r) {
            return std::unexpected(r.error());
        }
        store_log(LogLevel::Info, kKeptLogTarget, kOutboxIdRepaired,
                  {{"old", outbox}, {"new", key}});
        ++repaired;
    }
    return repaired;
}

}  // namespace vz::store
