#include "vz-store/decisions.h"

#include <fmt/format.h>
#include <map>

#include "vz-store/library_rows.h"
#include "vz-store/recon.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

bool is_copy_kind(std::string_view kind) {
    return kind == "album" || kind == "versions" || kind == "same-sound";
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

SqlResult<Decision> read_present_decision(const Row& row) {
    auto read = read_decision_row(row, 0);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::unexpected(SqlError::no_rows());
    return std::move(**read);
}

StoreResult<std::vector<Decision>> decision_list(Db& db, std::string_view rest,
                                                 std::initializer_list<SqlValue> values,
                                                 Prepare how) {
    const std::string sql = fmt::format("SELECT {} {}", kDecisionColumns, rest);
    auto stmt = how == Prepare::Cached ? prepare_cached(db, sql) : prepare_single(db, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    std::vector<Decision> out;
    for (;;) {
        auto row = advance_rows(*query);
        if (!row) return std::unexpected(StoreError(std::move(row.error())));
        if (!*row) return out;
        auto d = read_decision_row(**row, 0);
        if (!d) return std::unexpected(StoreError(std::move(d.error())));
        if (!*d) return std::unexpected(StoreError::corrupt(std::string(kDecisionIdNeverNull)));
        out.push_back(std::move(**d));
    }
}

StoreResult<std::optional<Decision>> decision_single(Db& db, std::string_view rest,
                                                     std::initializer_list<SqlValue> values) {
    const std::string sql = fmt::format("SELECT {} {}", kDecisionColumns, rest);
    auto stmt = prepare_cached(db, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    auto row = advance_rows(*query);
    if (!row) return std::unexpected(StoreError(std::move(row.error())));
    if (!*row) return std::optional<Decision>();
    auto d = read_decision_row(**row, 0);
    if (!d) return std::unexpected(StoreError(std::move(d.error())));
    return std::move(*d);
}

StoreResult<std::vector<std::int64_t>> ids_of(Db& db, std::string_view sql,
                                              std::initializer_list<SqlValue> values) {
    auto stmt = prepare_cached(db, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    auto query = query_with_params(*stmt, values);
    if (!query) return std::unexpected(StoreError(std::move(query.error())));
    return lift(collect_id_column(*query));
}

StoreResult<std::vector<std::int64_t>> files_for(Db& db, std::int64_t run, std::string_view kind,
                                                 std::string_view subject) {
    if (kind == "album") {
        return ids_of(db,
                      "SELECT m.file_id FROM recon_members m JOIN recon_groups g ON g.id = "
                      "m.group_id WHERE g.run_id = ?1 AND g.key = ?2",
                      {run, subject});
    }
    if (kind == "same-sound") {
        constexpr std::string_view kSound = "sound:";
        if (!starts_with(subject, kSound)) return std::vector<std::int64_t>();
        auto key = parse_i64(subject.substr(kSound.size()));
        if (!key) return std::vector<std::int64_t>();
        return ids_of(db, "SELECT file_id FROM recon_sound WHERE run_id = ?1 AND key = ?2",
                      {run, *key});
    }
    // "versions": release:medium:position, the release may itself hold ':'.
    const auto last = subject.rfind(':');
    if (last == std::string_view::npos || last == 0) return std::vector<std::int64_t>();
    const auto second = subject.rfind(':', last - 1);
    if (second == std::string_view::npos) return std::vector<std::int64_t>();
    auto medium = parse_i64(subject.substr(second + 1, last - second - 1));
    auto position = parse_i64(subject.substr(last + 1));
    if (!medium || !position) return std::vector<std::int64_t>();
    return ids_of(db,
                  "SELECT m.file_id FROM recon_members m JOIN recon_groups g ON g.id = "
                  "m.group_id WHERE g.run_id = ?1 AND g.release_mbid = ?2 AND m.medium = "
                  "?3 "
                  "AND m.position = ?4 AND m.role IN ('track', 'duplicate')",
                  {run, subject.substr(0, second), *medium, *position});
}

}  // namespace

SqlResult<std::optional<Decision>> read_decision_row(const Row& row, int first) {
    auto id = sql_column_opt_i64(row, first);
    if (!id) return std::unexpected(id.error());
    if (!*id) return std::optional<Decision>();
    Decision d;
    d.id = **id;
    Fields f(row, first + 1);
    f.take(d.at, sql_column_i64)
        .take(d.kind, sql_column_text)
        .take(d.subject, sql_column_text)
        .take(d.action, sql_column_text)
        .take(d.value, sql_column_opt_text)
        .take(d.item_id, sql_column_opt_i64)
        .take(d.actor, sql_column_text)
        .take(d.batch, sql_column_opt_text);
    if (!f.ok()) return std::unexpected(f.error());
    return std::optional<Decision>(std::move(d));
}

StoreResult<std::int64_t> record_decision(Db& db, std::string_view kind, std::string_view subject,
                                          std::string_view action,
                                          std::optional<std::string_view> value,
                                          std::optional<std::int64_t> item_id,
                                          std::string_view actor,
                                          std::optional<std::string_view> batch) {
    if (auto r =
            execute_statement(db,
                              "INSERT INTO decisions (at, kind, subject, action, value, "
                              "item_id, actor, batch) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              {unix_now_ms(), kind, subject, action, value, item_id, actor, batch});
        !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    const std::int64_t id = last_insert_id(db);
    if (!is_copy_kind(kind) || action == kRetract) return id;
    auto run = latest_recon_run_id(db);
    if (!run) return std::unexpected(std::move(run.error()));
    if (!*run) return id;
    auto files = files_for(db, **run, kind, subject);
    if (!files) return std::unexpected(std::move(files.error()));
    for (std::int64_t file : *files) {
        auto stmt = prepare_cached(db,
                                   "INSERT OR IGNORE INTO decision_files "
                                   "(decision_id, file_id) VALUES (?1, ?2)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        if (auto b = bind_sql_param(*stmt, 1, id); !b)
            return std::unexpected(StoreError(b.error()));
        if (auto b = bind_sql_param(*stmt, 2, file); !b) {
            return std::unexpected(StoreError(b.error()));
        }
        if (auto r = execute_bound(*stmt); !r) return std::unexpected(StoreError(r.error()));
    }
    return id;
}

StoreResult<std::int64_t> record_unbatched_decision(Db& db, std::string_view kind,
                                                    std::string_view subject,
                                                    std::string_view action,
                                                    std::optional<std::string_view> value,
                                                    std::optional<std::int64_t> item_id,
                                                    std::string_view actor) {
    return record_decision(db, kind, subject, action, value, item_id, actor, std::nullopt);
}

StoreResult<std::optional<Decision>> read_decision(Db& db, std::int64_t id) {
    return decision_single(db, "FROM decisions d WHERE d.id = ?1", {id});
}

StoreResult<std::optional<Decision>> read_latest_decision(Db& db, std::string_view kind,
                                                          std::string_view subject) {
    auto d = decision_single(db,
                             "FROM decisions d WHERE d.kind = ?1 AND d.subject = "
                             "?2 ORDER BY d.id DESC LIMIT 1",
                             {kind, subject});
    if (!d) return d;
    if (*d && (*d)->action == kRetract) return std::optional<Decision>();
    return d;
}

StoreResult<std::vector<Decision>> list_subject_decisions(Db& db, std::string_view kind,
                                                          std::string_view subject) {
    return decision_list(db, "FROM decisions d WHERE d.kind = ?1 AND d.subject = ?2 ORDER BY d.id",
                         {kind, subject}, Prepare::Single);
}

namespace {
constexpr std::string_view kIsLatest =
    "d.id = (SELECT max(l.id) FROM decisions l WHERE l.kind = d.kind AND "
    "l.subject = d.subject)";
}

StoreResult<std::vector<Decision>> list_standing_decisions(Db& db) {
    return decision_list(db,
                         fmt::format("FROM decisions d WHERE {} AND d.action != "
                                     "'retract' ORDER BY d.kind, d.subject",
                                     kIsLatest),
                         {}, Prepare::Single);
}

StoreResult<std::vector<Decision>> list_latest_decisions_by_subject_prefix(
    Db& db, std::string_view kind, std::string_view prefix) {
    return decision_list(db,
                         fmt::format("FROM decisions d WHERE d.kind = ?1 AND substr(d.subject, 1, "
                                     "length(?2)) = ?2 "
                                     "AND {} AND d.action != 'retract' ORDER BY d.id",
                                     kIsLatest),
                         {kind, prefix}, Prepare::Cached);
}

StoreResult<std::vector<DecisionWithFiles>> list_standing_decisions_two_kinds(Db& db) {
    auto standing = decision_list(db,
                                  fmt::format("FROM decisions d WHERE d.kind IN ('versions', "
                                              "'same-sound') AND {} AND "
                                              "d.action != 'retract'",
                                              kIsLatest),
                                  {}, Prepare::Single);
    if (!standing) return std::unexpected(std::move(standing.error()));
    struct Link {
        std::int64_t decision;
        std::int64_t file;
    };
    auto links = all_rows(
        db,
        "SELECT f.decision_id, f.file_id FROM decision_files f JOIN decisions d "
        "ON d.id = "
        "f.decision_id WHERE d.kind IN ('versions', 'same-sound') ORDER BY "
        "f.file_id",
        {},
        [](const Row& row) -> SqlResult<Link> {
            Link l{};
            Fields f(row);
            f.take(l.decision, sql_column_i64).take(l.file, sql_column_i64);
            return rows::finish(f, l);
        },
        Prepare::Single);
    if (!links) return std::unexpected(std::move(links.error()));
    std::map<std::int64_t, std::vector<std::int64_t>> by_decision;
    for (const Link& l : *links) by_decision[l.decision].push_back(l.file);
    std::vector<DecisionWithFiles> out;
    out.reserve(standing->size());
    for (Decision& d : *standing) {
        auto it = by_decision.find(d.id);
        out.push_back(DecisionWithFiles{
            std::move(d), it == by_decision.end() ? std::vector<std::int64_t>() : it->second});
    }
    return out;
}

StoreResult<std::int64_t> latest_decision_id_of_kind(Db& db, std::string_view kind) {
    return one_row(db, "SELECT ifnull(max(id), 0) FROM decisions WHERE kind = ?1", {kind},
                   first_i64, Prepare::Single);
}

StoreResult<std::vector<std::string>> list_decided_subjects_since(Db& db, std::string_view kind,
                                                                  std::int64_t after_id) {
    return all_rows(db, "SELECT DISTINCT subject FROM decisions WHERE kind = ?1 AND id > ?2",
                    {kind, after_id}, first_text, Prepare::Cached);
}

StoreResult<std::vector<std::int64_t>> list_decision_files(Db& db, std::int64_t decision_id) {
    return ids_of(db,
                  "SELECT file_id FROM decision_files WHERE decision_id = ?1 "
                  "ORDER BY file_id",
                  {decision_id});
}

// ---- Undo ----

StoreResult<std::vector<DecisionRef>> list_decision_refs(Db& db, DecisionRefs condition,
                                                         std::string_view param) {
    std::string_view where;
    switch (condition) {
        case DecisionRefs::Batch:
            where = "batch = ?1";
            break;
        case DecisionRefs::Id:
            where = "id = ?1";
            break;
        case DecisionRefs::ActorPrefix:
            where = "substr(actor, 1, length(?1)) = ?1";
            break;
    }
    const std::string sql =
        fmt::format("SELECT id, kind, subject, batch FROM decisions WHERE {} ORDER BY id", where);
    return all_rows(
        db, sql, {param},
        [](const Row& row) -> SqlResult<DecisionRef> {
            DecisionRef r;
            Fields f(row);
            f.take(r.id, sql_column_i64)
                .take(r.kind, sql_column_text)
                .take(r.subject, sql_column_text)
                .take(r.batch, sql_column_opt_text);
            return rows::finish(f, std::move(r));
        },
        Prepare::Single);
}

namespace {

enum class UndoBy { Batch, Decision, Rule };

StoreResult<std::int64_t> undo_refs(
    Db& db, UndoBy by, const std::vector<DecisionRef>& refs,
    std::optional<std::string_view> left_out_prefix,
    const std::function<std::string(const DecisionRef&)>& batch_of) {
    std::int64_t count = 0;
    for (const DecisionRef& ref : refs) {
        auto latest = one_row(
            db, "SELECT max(id) FROM decisions WHERE kind = ?1 AND subject = ?2",
            {ref.kind, ref.subject}, [](const Row& row) { return sql_column_opt_i64(row, 0); },
            Prepare::Single);
        if (!latest) return std::unexpected(std::move(latest.error()));
        if (!*latest || **latest != ref.id) continue;

        auto earlier = decision_single(db,
                                       "FROM decisions d WHERE d.kind = ?1 AND d.subject = ?2 "
                                       "AND d.id < ?3 AND "
                                       "(?4 IS NULL OR substr(d.actor, 1, length(?4)) != ?4) "
                                       "ORDER BY d.id DESC LIMIT 1",
                                       {ref.kind, ref.subject, ref.id, left_out_prefix});
        if (!earlier) return std::unexpected(std::move(earlier.error()));

        bool by_rule = false;
        if (by != UndoBy::Rule) {
            auto self = read_decision(db, ref.id);
            if (!self) return std::unexpected(std::move(self.error()));
            by_rule = *self && starts_with((*self)->actor, kPolicyActorPrefix);
        }
        const Decision* restore = nullptr;
        if (*earlier && (*earlier)->action != kRetract &&
            !(by_rule && starts_with((*earlier)->actor, kPolicyActorPrefix))) {
            restore = &**earlier;
        }
        const std::string undo_batch_name = batch_of(ref);
        if (restore) {
            auto id = record_decision(db, ref.kind, ref.subject, restore->action, restore->value,
                                      std::nullopt, restore->actor, undo_batch_name);
            if (!id) return std::unexpected(std::move(id.error()));
            if (is_copy_kind(ref.kind)) {
                if (auto r = execute_statement(
                        db, "DELETE FROM decision_files WHERE decision_id = ?1", {*id});
                    !r) {
                    return std::unexpected(StoreError(std::move(r.error())));
                }
                if (auto r = execute_statement(db,
                                               "INSERT INTO decision_files (decision_id, "
                                               "file_id) SELECT ?1, file_id "
                                               "FROM decision_files WHERE decision_id = ?2",
                                               {*id, restore->id});
                    !r) {
                    return std::unexpected(StoreError(std::move(r.error())));
                }
            }
        } else {
            const std::string_view action = by_rule ? kReopen : kRetract;
            auto id = record_decision(db, ref.kind, ref.subject, action, std::nullopt, std::nullopt,
                                      kUserActor, undo_batch_name);
            if (!id) return std::unexpected(std::move(id.error()));
        }
        ++count;
    }
    return count;
}

}  // namespace

StoreResult<std::int64_t> undo_batch(Db& db, std::string_view batch) {
    auto refs = list_decision_refs(db, DecisionRefs::Batch, batch);
    if (!refs) return std::unexpected(std::move(refs.error()));
    const std::string name = fmt::format("{}{}", kUndoBatchPrefix, batch);
    return vz_atomic(db, [&] {
        return undo_refs(db, UndoBy::Batch, *refs, std::nullopt,
                         [&](const DecisionRef&) { return name; });
    });
}

StoreResult<std::int64_t> undo_decision(Db& db, std::int64_t id) {
    const std::string id_text = std::to_string(id);
    auto refs = list_decision_refs(db, DecisionRefs::Id, id_text);
    if (!refs) return std::unexpected(std::move(refs.error()));
    const std::string name = fmt::format("{}{}", kUndoOnePrefix, id);
    return vz_atomic(db, [&] {
        return undo_refs(db, UndoBy::Decision, *refs, std::nullopt,
                         [&](const DecisionRef&) { return name; });
    });
}

StoreResult<std::int64_t> undo_rule_decisions(Db& db, std::string_view rule_name) {
    const std::string prefix = fmt::format("{}{}@", kPolicyActorPrefix, rule_name);
    auto refs = list_decision_refs(db, DecisionRefs::ActorPrefix, prefix);
    if (!refs) return std::unexpected(std::move(refs.error()));
    return vz_atomic(db, [&] {
        return undo_refs(
            db, UndoBy::Rule, *refs, std::string_view(prefix), [&](const DecisionRef& ref) {
                return ref.batch
                           ? fmt::format("{}{}", kUndoBatchPrefix, *ref.batch)
                           : fmt::format("{}{}{}", kUndoBatchPrefix, kRuleBatchPrefix, rule_name);
            });
    });
}

StoreResult<std::vector<BatchSummary>> list_batches(Db& db, std::int64_t limit) {
    return lift(
        query_list(db,
                   "SELECT b.batch, min(b.at), count(*), group_concat(DISTINCT b.kind), "
                   "group_concat(DISTINCT b.action), min(b.subject), max(b.subject), "
                   "EXISTS (SELECT 1 FROM decisions u WHERE u.batch = 'undo:' || b.batch), "
                   "sum(b.id = (SELECT max(l.id) FROM decisions l WHERE l.kind = b.kind AND "
                   "l.subject = b.subject)) "
                   "FROM decisions b WHERE b.batch IS NOT NULL AND b.batch NOT LIKE "
                   "'undo:%' "
                   "GROUP BY b.batch ORDER BY max(b.id) DESC LIMIT ?1",
                   {limit}, [](const Row& row) -> SqlResult<BatchSummary> {
                       BatchSummary s;
                       std::string low, high;
                       Fields f(row);
                       f.take(s.batch, sql_column_text)
                           .take(s.first_at, sql_column_i64)
                           .take(s.count, sql_column_i64)
                           .take(s.kinds, sql_column_text)
                           .take(s.actions, sql_column_text)
                           .take(low, sql_column_text)
                           .take(high, sql_column_text)
                           .take(s.undone, sql_column_bool)
                           .take(s.standing, sql_column_i64);
                       if (!f.ok()) return std::unexpected(f.error());
                       if (low == high) s.subject = std::move(low);
                       return s;
                   }));
}

StoreResult<std::vector<BatchDecision>> list_batch_decisions(Db& db, std::string_view batch) {
    const std::string sql =
        fmt::format("SELECT {}, {} FROM decisions d WHERE d.batch = ?1 ORDER BY d.id",
                    kDecisionColumns, kIsLatest);
    return all_rows(
        db, sql, {batch},
        [](const Row& row) -> SqlResult<BatchDecision> {
            auto d = read_present_decision(row);
            if (!d) return std::unexpected(d.error());
            auto latest = sql_column_bool(row, 9);
            if (!latest) return std::unexpected(latest.error());
            return BatchDecision{std::move(*d), *latest};
        },
        Prepare::Single);
}

StoreResult<std::unordered_set<std::int64_t>> list_burst_decision_ids(Db& db) {
    auto ids = all_rows(db,
                        "SELECT id FROM decisions WHERE batch IS NULL AND at / 1000 IN (SELECT "
                        "at / 1000 FROM "
                        "decisions WHERE batch IS NULL GROUP BY at / 1000 HAVING count(*) >= 5)",
                        {}, first_i64, Prepare::Single);
    if (!ids) return std::unexpected(std::move(ids.error()));
    return std::unordered_set<std::int64_t>(ids->begin(), ids->end());
}

}  // namespace vz::store
