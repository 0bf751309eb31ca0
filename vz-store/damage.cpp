#include "vz-store/damage.h"

#include <fmt/format.h>

#include <charconv>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

// The length of a Unicode white-space character encoded at the start of the
// text, or 0.
std::size_t white_space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (s.size() >= 2 && b0 == 0xc2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        if (b1 == 0x85 || b1 == 0xa0) return 2;
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
        if (b0 == 0xe2 && b1 == 0x80 &&
            (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 ||
             b2 == 0xaf))  // U+2000..200A, 2028, 2029, 202F
            return 3;
        if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
        if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
}

std::size_t white_space_at_end(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        const auto tail = s.substr(s.size() - n);
        if (white_space_at_start(tail) == n) return n;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view s) {
    while (auto n = white_space_at_start(s)) s.remove_prefix(n);
    while (auto n = white_space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

double parse_seconds(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0.0;
    }
    double value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return 0.0;
    return value;
}

SqlResult<DamageCheckRow> check_from(const Row& r) {
    DamageCheckRow c;
    Fields f(r);
    f.take(c.version, sql_column_u32)
        .take(c.seconds, sql_column_f64)
        .take(c.lined_up, sql_column_opt_f64);
    return rows::finish(f, c);
}

// A lone spot worth a listen, over the spots named s of the version ?1 and
// the least confidence ?2: no spot found by copies of the same content starts
// less than half a second away.
constexpr std::string_view kToHearCondition =
    "s.version = ?1 AND s.found_by = 'alone' AND s.in_other_copies = 0 "
    "AND s.confidence >= ?2 AND NOT EXISTS (SELECT 1 FROM damage_spots c "
    "WHERE c.content_id = s.content_id AND c.version = s.version "
    "AND c.found_by = 'copies' AND abs(c.at_s - s.at_s) < 0.5)";

constexpr std::string_view kSpotColumns =
    "found_by, at_s, duration_s, kind, confidence, compared_with, "
    "in_other_copies, detail";

}  // namespace

std::string format_compared_with(std::span<const ComparedCopy> copies) {
    std::string out;
    for (const auto& c : copies) {
        if (!out.empty()) out += ',';
        out += fmt::format("{}@{:.3f}", c.content_id, c.at_s);
    }
    return out;
}

std::vector<ComparedCopy> parse_compared_with(std::string_view text) {
    std::vector<ComparedCopy> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const auto entry = trim_white_space(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const auto at = entry.find('@');
        const auto id_text = at == std::string_view::npos ? entry : entry.substr(0, at);
        const auto time_text =
            at == std::string_view::npos ? std::string_view("0") : entry.substr(at + 1);
        if (auto id = parse_signed(id_text)) out.push_back({*id, parse_seconds(time_text)});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

SqlResult<DamageSpot> damage_spot_from_row(const Row& row, int start) {
    DamageSpot s;
    std::string compared;
    Fields f(row, start);
    f.take(s.found_by, sql_column_text)
        .take(s.at_s, sql_column_f64)
        .take(s.duration_s, sql_column_f64)
        .take(s.kind, sql_column_text)
        .take(s.confidence, sql_column_f64)
        .take(compared, sql_column_text);
    if (!f.ok()) return std::unexpected(f.error());
    s.compared_with = parse_compared_with(compared);
    f.take(s.in_other_copies, sql_column_u32).take(s.detail, sql_column_text);
    return rows::finish(f, std::move(s));
}

StoreResult<std::optional<DamageCheckRow>> read_damage_check(Db& db, std::int64_t content,
                                                             std::uint32_t version) {
    return opt_row(db,
                   "SELECT version, seconds, lined_up FROM damage_checks "
                   "WHERE content_id = ?1 AND version = ?2 AND error IS NULL",
                   {content, version}, check_from);
}

StoreResult<std::vector<DamageSpot>> list_damage_spots(Db& db, std::int64_t content,
                                                       std::uint32_t version) {
    return all_rows(
        db,
        fmt::format("SELECT {} FROM damage_spots WHERE content_id = ?1 AND version = ?2 "
                    "ORDER BY at_s",
                    kSpotColumns),
        {content, version}, [](const Row& r) { return damage_spot_from_row(r, 0); });
}

StoreResult<void> write_damage_check(Db& db, std::int64_t content, std::uint32_t version,
                                     const DamageReport& report) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto d = exec(db, "DELETE FROM damage_spots WHERE content_id = ?1", {content});
        if (!d) return std::unexpected(std::move(d.error()));
        const auto* checked = std::get_if<DamageChecked>(&report);
        SqlValue seconds, lined_up, error;
        if (checked) {
            seconds = checked->seconds;
            lined_up = checked->lined_up;
        } else {
            error = std::get<DamageFailed>(report).error;
        }
        auto c = exec(db,
                      "INSERT OR REPLACE INTO damage_checks "
                      "(content_id, version, checked_at, seconds, lined_up, error) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      {content, version, unix_now_ms(), seconds, lined_up, error});
        if (!c) return std::unexpected(std::move(c.error()));
        if (!checked) return {};
        const auto insert = fmt::format(
            "INSERT INTO damage_spots (content_id, version, {}) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            kSpotColumns);
        for (const auto& s : checked->spots) {
            auto n = exec(db, insert,
                          {content, version, s.found_by, s.at_s, s.duration_s, s.kind, s.confidence,
                           format_compared_with(s.compared_with), s.in_other_copies, s.detail});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

StoreResult<std::vector<std::int64_t>> list_contents_needing_damage_check(Db& db,
                                                                          std::uint32_t version) {
    return all_rows(db,
                    "SELECT a.content_id FROM analyses a "
                    "LEFT JOIN damage_checks d ON d.content_id = a.content_id "
                    "WHERE a.health = 'ok' AND a.format IS NOT NULL "
                    "AND (d.content_id IS NULL OR d.version != ?1 OR d.error IS NOT NULL) "
                    "AND EXISTS (SELECT 1 FROM files f WHERE f.content_id = a.content_id "
                    "AND f.available = 1) "
                    "ORDER BY a.content_id",
                    {version}, first_i64, Prepare::Single);
}

StoreResult<DamageSummary> summarize_damage(Db& db, std::uint32_t version, double min_confidence) {
    DamageSummary out;
    auto checks = one_row(db,
                          "SELECT count(seconds), sum(seconds), count(error), count(lined_up) "
                          "FROM damage_checks "
                          "WHERE version = ?1",
                          {version}, [&](const Row& r) -> SqlResult<std::optional<double>> {
                              std::optional<double> sum;
                              Fields f(r);
                              f.take(out.checked, sql_column_i64)
                                  .take(sum, sql_column_opt_f64)
                                  .take(out.failed, sql_column_i64)
                                  .take(out.lined_up, sql_column_i64);
                              return rows::finish(f, sum);
                          });
    if (!checks) return std::unexpected(std::move(checks.error()));
    out.hours = checks->value_or(0.0) / 3600.0;
    auto copies = one_row(
        db,
        "SELECT count(DISTINCT content_id), count(*) FROM damage_spots "
        "WHERE version = ?1 AND found_by = 'copies'",
        {version}, [&](const Row& r) -> SqlResult<bool> {
            Fields f(r);
            f.take(out.damaged_contents, sql_column_i64).take(out.damaged_spots, sql_column_i64);
            return rows::finish(f, true);
        });
    if (!copies) return std::unexpected(std::move(copies.error()));
    auto alone = one_row(
        db,
        fmt::format("SELECT count(DISTINCT s.content_id), count(*) "
                    "FROM damage_spots s WHERE {}",
                    kToHearCondition),
        {version, min_confidence}, [&](const Row& r) -> SqlResult<bool> {
            Fields f(r);
            f.take(out.to_hear_contents, sql_column_i64).take(out.to_hear_spots, sql_column_i64);
            return rows::finish(f, true);
        });
    if (!alone) return std::unexpected(std::move(alone.error()));
    return out;
}

StoreResult<std::vector<std::pair<std::int64_t, DamageSpot>>> list_spots_to_hear(
    Db& db, std::uint32_t version, double min_confidence, std::int64_t limit, std::int64_t offset) {
    return all_rows(
        db,
        fmt::format("SELECT s.content_id, s.found_by, s.at_s, s.duration_s, s.kind, "
                    "s.confidence, s.compared_with, s.in_other_copies, s.detail "
                    "FROM damage_spots s WHERE {} AND EXISTS (SELECT 1 FROM files f "
                    "WHERE f.content_id = s.content_id AND f.available = 1) "
                    "ORDER BY s.confidence DESC, s.content_id, s.at_s LIMIT ?3 OFFSET ?4",
                    kToHearCondition),
        {version, min_confidence, limit, offset},
        [](const Row& r) -> SqlResult<std::pair<std::int64_t, DamageSpot>> {
            auto content = sql_column_i64(r, 0);
            if (!content) return std::unexpected(std::move(content.error()));
            auto spot = damage_spot_from_row(r, 1);
            if (!spot) return std::unexpected(std::move(spot.error()));
            return std::pair{*content, std::move(*spot)};
        });
}

StoreResult<bool> is_damage_set_compared(Db& db, std::string_view set_key, std::uint32_t version) {
    auto r = opt_row(db, "SELECT 1 FROM damage_comparisons WHERE contents = ?1 AND version = ?2",
                     {set_key, version}, first_i64);
    if (!r) return std::unexpected(std::move(r.error()));
    return r->has_value();
}

StoreResult<void> record_damage_comparison(Db& db, std::string_view set_key,
                                           std::uint32_t version) {
    auto n = exec(db,
                  "INSERT OR REPLACE INTO damage_comparisons (contents, version, "
                  "compared_at) "
                  "VALUES (?1, ?2, ?3)",
                  {set_key, version, unix_now_ms()});
    if (!n) return std::unexpected(std::move(n.error()));
    return {};
}

StoreResult<void> prune_damage_versions(Db& db, std::uint32_t version) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const auto* sql : {"DELETE FROM damage_spots WHERE version != ?1",
                                "DELETE FROM damage_comparisons WHERE version != ?1",
                                "DELETE FROM damage_checks WHERE version != ?1"}) {
            auto n = exec(db, sql, {version}, Prepare::Single);
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

}  // namespace vz::store
