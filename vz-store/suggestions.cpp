#include "vz-store/suggestions.h"

#include <algorithm>

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

std::vector<std::int64_t> parse_suggestion_files(std::string_view text) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view field = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto id = parse_i64(field)) out.push_back(*id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string suggestion_files_text(const std::vector<std::int64_t>& files) {
    std::string out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(files[i]);
    }
    return out;
}

StoreResult<std::vector<StoredSuggestion>> list_suggestions(Db& db) {
    return all_rows(
        db,
        "SELECT kind, subject, action, value, files FROM suggestions ORDER BY "
        "kind, subject, action",
        {},
        [](const Row& row) -> SqlResult<StoredSuggestion> {
            StoredSuggestion s;
            std::string files;
            auto text = sql_column_text(row, 4);
            if (!text) return std::unexpected(text.error());
            files = std::move(*text);
            Fields f(row);
            f.take(s.kind, sql_column_text)
                .take(s.subject, sql_column_text)
                .take(s.action, sql_column_text)
                .take(s.value, sql_column_opt_text);
            if (!f.ok()) return std::unexpected(f.error());
            s.files = parse_suggestion_files(files);
            return s;
        },
        Prepare::Cached);
}

StoreResult<bool> replace_suggestions(Db& db, std::vector<StoredSuggestion> suggestions) {
    std::sort(suggestions.begin(), suggestions.end());
    std::vector<StoredSuggestion> kept;
    kept.reserve(suggestions.size());
    for (StoredSuggestion& s : suggestions) {
        if (!kept.empty() && kept.back().kind == s.kind && kept.back().subject == s.subject)
            continue;
        kept.push_back(std::move(s));
    }
    auto stored = list_suggestions(db);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored == kept) return false;
    auto written = vz_atomic(db, [&]() -> StoreResult<void> {
        if (auto r = execute_statement(db, "DELETE FROM suggestions"); !r) {
            return std::unexpected(StoreError(std::move(r.error())));
        }
        for (const StoredSuggestion& s : kept) {
            if (auto r = execute_statement(
                    db,
                    "INSERT INTO suggestions (kind, subject, action, value, "
                    "files) VALUES (?1, ?2, ?3, ?4, ?5)",
                    {s.kind, s.subject, s.action, s.value, suggestion_files_text(s.files)});
                !r) {
                return std::unexpected(StoreError(std::move(r.error())));
            }
        }
        return {};
    });
    if (!written) return std::unexpected(std::move(written.error()));
    return true;
}

StoreResult<std::vector<DecisionWithFiles>> list_suggestions_as_decisions(Db& db) {
    auto stored = list_suggestions(db);
    if (!stored) return std::unexpected(std::move(stored.error()));
    std::vector<DecisionWithFiles> out;
    out.reserve(stored->size());
    for (StoredSuggestion& s : *stored) {
        Decision d;
        d.kind = std::move(s.kind);
        d.subject = std::move(s.subject);
        d.action = std::move(s.action);
        d.value = std::move(s.value);
        d.actor = std::string(kSuggestedActor);
        out.push_back(DecisionWithFiles{std::move(d), std::move(s.files)});
    }
    return out;
}

StoreResult<std::optional<std::int64_t>> read_open_review_session(Db& db) {
    return opt_row(db,
                   "SELECT id FROM review_sessions WHERE closed_at "
                   "IS NULL ORDER BY id DESC LIMIT 1",
                   {}, first_i64, Prepare::Single);
}

StoreResult<ChangeStamp> read_change_stamp(Db& db) {
    return one_row(
        db,
        "SELECT (SELECT ifnull(max(id), 0) FROM recon_runs), "
        "(SELECT ifnull(max(id), 0) FROM decisions), "
        "(SELECT ifnull(max(measured_at), 0) + count(*) FROM quality) + "
        "(SELECT ifnull(max(measured_at), 0) + count(*) FROM audio_digests) + "
        "(SELECT ifnull(max(checked_at), 0) + count(*) FROM damage_checks) + "
        "(SELECT ifnull(max(measured_at), 0) + count(*) FROM alignments) + "
        "(SELECT ifnull(max(looked_at), 0) + count(*) FROM content_recordings) + "
        "(SELECT ifnull(max(heard_at), 0) + count(*) FROM content_sounds), "
        "(SELECT ifnull(max(id), 0) FROM identifications)",
        {},
        [](const Row& row) -> SqlResult<ChangeStamp> {
            ChangeStamp s;
            Fields f(row);
            f.take(s.last_run, sql_column_i64)
                .take(s.last_decision, sql_column_i64)
                .take(s.measurements, sql_column_i64)
                .take(s.last_identification, sql_column_i64);
            return rows::finish(f, s);
        },
        Prepare::Single);
}

}  // namespace vz::store
