#include "vz-store/policies.h"

#include <fmt/format.h>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {
constexpr std::string_view kPolicyColumns =
    "p.name, p.version, p.body, p.created_at, EXISTS (SELECT 1 FROM "
    "policy_approvals a WHERE "
    "a.name = p.name AND a.version = p.version AND a.revoked_at IS NULL)";
}

SqlResult<PolicyRow> policy_from_row(const Row& row) {
    PolicyRow p;
    Fields f(row);
    f.take(p.name, sql_column_text)
        .take(p.version, sql_column_u32)
        .take(p.body, sql_column_text)
        .take(p.created_at, sql_column_i64)
        .take(p.approved, sql_column_bool);
    return rows::finish(f, std::move(p));
}

StoreResult<std::optional<PolicyRow>> read_policy_with_approval(Db& db, std::string_view name) {
    const std::string sql = fmt::format(
        "SELECT {} FROM policies p WHERE p.name = ?1 AND NOT EXISTS (SELECT 1 "
        "FROM "
        "policy_removals r WHERE r.name = ?1) ORDER BY p.version DESC LIMIT 1",
        kPolicyColumns);
    return opt_row(db, sql, {name}, policy_from_row, Prepare::Single);
}

StoreResult<std::vector<PolicyRow>> list_current_policies(Db& db) {
    const std::string sql = fmt::format(
        "SELECT {} FROM policies p WHERE p.version = (SELECT "
        "max(v.version) FROM policies v WHERE "
        "v.name = p.name) AND NOT EXISTS (SELECT 1 FROM "
        "policy_removals r WHERE r.name = p.name) "
        "ORDER BY p.name",
        kPolicyColumns);
    auto stmt = prepare_single(db, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    if (stmt->parameter_count() != 0) {
        return std::unexpected(StoreError(SqlError::parameter_count(0, stmt->parameter_count())));
    }
    auto query = start_query(*stmt);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    return lift(collect_store_rows(*query, policy_from_row));
}

StoreResult<void> approve_policy_version(Db& db, std::string_view name, std::uint32_t version) {
    auto r = execute_statement(db,
                               "INSERT INTO policy_approvals (name, version, "
                               "approved_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT (name, version) DO UPDATE SET "
                               "approved_at = excluded.approved_at, "
                               "revoked_at = NULL",
                               {name, version, unix_now_ms()});
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return {};
}

StoreResult<std::int64_t> revoke_policy_approval(Db& db, std::string_view name) {
    return lift(execute_statement(db,
                                  "UPDATE policy_approvals SET revoked_at = ?2 "
                                  "WHERE name = ?1 AND revoked_at IS NULL",
                                  {name, unix_now_ms()}));
}

StoreResult<bool> remove_policy(Db& db, std::string_view name) {
    auto current = read_policy_with_approval(db, name);
    if (!current) return std::unexpected(std::move(current.error()));
    if (!*current) return false;
    return vz_atomic(db, [&]() -> StoreResult<bool> {
        if (auto r = revoke_policy_approval(db, name); !r) return std::unexpected(r.error());
        if (auto r = execute_statement(db,
                                       "INSERT INTO policy_removals (name, removed_at) VALUES "
                                       "(?1, ?2) ON CONFLICT (name) DO UPDATE SET removed_at = "
                                       "excluded.removed_at",
                                       {name, unix_now_ms()});
            !r) {
            return std::unexpected(StoreError(std::move(r.error())));
        }
        return true;
    });
}

StoreResult<bool> policy_exists(Db& db, std::string_view name) {
    return one_row(
        db, "SELECT EXISTS (SELECT 1 FROM policies WHERE name = ?1)", {name},
        [](const Row& row) { return sql_column_bool(row, 0); }, Prepare::Single);
}

}  // namespace vz::store
