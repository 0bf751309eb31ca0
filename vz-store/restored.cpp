#include "vz-store/restored.h"

#include <fmt/format.h>

#include "vz-store/backups.h"
#include "vz-store/listeners.h"
#include "vz-store/people.h"
#include "vz-store/rows.h"
#include "vz-store/settings.h"

namespace vz::store {

using rows::exec;

std::string restored_notice_text(std::optional<std::int64_t> made) {
    const std::string when =
        made ? fmt::format(fmt::runtime(kRestoredNoticeMade), backup_date_text(*made)) : "";
    return fmt::format(fmt::runtime(kRestoredNotice), when);
}

StoreResult<void> reset_access_after_restore(Db& db, std::int64_t now,
                                             std::optional<std::int64_t> made) {
    return write_transaction(db, [&](Db& w) -> StoreResult<void> {
        VZ_STORE_CHECK(write_setting(w, "access.restored_at", std::to_string(now)));
        if (made) VZ_STORE_CHECK(write_setting(w, kRestoredBackupAtKey, std::to_string(*made)));
        VZ_STORE_CHECK(write_setting(w, kLibrarySharedKey, "off"));
        VZ_STORE_TRY(guest, find_guest_user(w));
        if (guest) {
            VZ_STORE_CHECK(set_guest_on(w, guest->id, false));
            VZ_STORE_CHECK(clear_guest_listening(w, guest->id));
        }
        const std::string text = restored_notice_text(made);
        VZ_STORE_TRY(people, list_present_users(w));
        for (const auto& p : people) {
            if (p.level == PersonLevel::Owner || p.level == PersonLevel::Administrator) {
                VZ_STORE_CHECK(add_notice(w, p.id, kRestoredNoticeKind, text, now));
            }
        }
        return {};
    });
}

StoreResult<PrunedHistory> prune_library_history(Db& db) {
    VZ_STORE_TRY(
        pruned, write_transaction(db, [&](Db& w) -> StoreResult<PrunedHistory> {
            PrunedHistory p;
            VZ_STORE_TRY(g,
                         exec(w,
                              "DELETE FROM generations WHERE id NOT IN (SELECT id FROM generations "
                              "ORDER BY id DESC LIMIT ?1) AND id NOT IN (SELECT generation FROM "
                              "mat_plans)",
                              {kGenerationsKept}));
            VZ_STORE_CHECK(
                exec(w,
                     "DELETE FROM review_sessions WHERE closed_at IS NOT NULL AND run_id "
                     "NOT IN (SELECT id FROM recon_runs ORDER BY id DESC LIMIT ?1)",
                     {kReconRunsKept}));
            // Runs a review session or a kept generation still names stay.
            VZ_STORE_TRY(r,
                         exec(w,
                              "DELETE FROM recon_runs WHERE id NOT IN (SELECT id FROM recon_runs "
                              "ORDER BY id DESC LIMIT ?1) AND id NOT IN (SELECT run_id FROM "
                              "review_sessions) AND id NOT IN (SELECT run_id FROM generations "
                              "WHERE run_id IS NOT NULL)",
                              {kReconRunsKept}));
            p.generations = static_cast<std::uint64_t>(g);
            p.runs = static_cast<std::uint64_t>(r);
            return p;
        }));
    if (auto o = execute_batch(db, "PRAGMA optimize;"); !o) {
        return std::unexpected(StoreError(std::move(o.error())));
    }
    if (db.path()) {
        auto stmt = prepare_single(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        auto q = start_query(*stmt);
        if (!q) return std::unexpected(StoreError(std::move(q.error())));
        if (auto row = advance_rows(*q); !row) {
            return std::unexpected(StoreError(std::move(row.error())));
        }
    }
    return pruned;
}

}  // namespace vz::store
