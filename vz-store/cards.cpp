#include "vz-store/cards.h"

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

SqlResult<CardRow> read_card_row_fields(const Row& row) {
    CardRow r;
    Fields cols(row);
    cols.take(r.user_id, sql_column_i64)
        .take(r.name, sql_column_text)
        .take(r.colour, sql_column_text)
        .take(r.picture, sql_column_opt_blob)
        .take(r.from_device, sql_column_i64)
        .take(r.at, sql_column_i64);
    return finish(cols, std::move(r));
}

StoreResult<void> write_card(Db& db, const CardRow& c) {
    if (count_chars(c.name) > kCardNameChars ||
        (c.picture && c.picture->size() > kCardPictureBytes)) {
        return std::unexpected(StoreError::refused(std::string(kCardTooBig)));
    }
    return effect(exec(db,
                       "INSERT INTO cards (user_id, name, colour, picture, from_device, at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (user_id) DO UPDATE SET name "
                       "= excluded.name, colour = excluded.colour, picture = excluded.picture, "
                       "from_device = excluded.from_device, at = excluded.at",
                       {c.user_id, c.name, c.colour, c.picture, c.from_device, c.at}));
}

StoreResult<std::optional<CardRow>> read_card(Db& db, std::int64_t user_id) {
    return opt_row(db,
                   "SELECT user_id, name, colour, picture, from_device, at FROM cards WHERE "
                   "user_id = ?1",
                   {user_id}, read_card_row_fields);
}

StoreResult<std::vector<CardRow>> list_card_rows(Db& db) {
    return all_rows(db,
                    "SELECT user_id, name, colour, CASE WHEN picture IS NULL THEN NULL ELSE "
                    "x'' END, from_device, at FROM cards",
                    {}, read_card_row_fields);
}

StoreResult<void> set_person_label(Db& db, std::int64_t user_id, std::string_view label,
                                   std::int64_t by_user, std::int64_t at) {
    const std::string_view trimmed = trim_text(label);
    if (count_chars(trimmed) > kPersonLabelChars) {
        return std::unexpected(StoreError::refused(std::string(kLabelTooLong)));
    }
    if (trimmed.empty()) {
        return effect(exec(db, "DELETE FROM person_labels WHERE user_id = ?1", {user_id}));
    }
    return effect(exec(db,
                       "INSERT INTO person_labels (user_id, label, by_user, at) VALUES (?1, ?2, "
                       "?3, ?4) ON CONFLICT (user_id) DO UPDATE SET label = excluded.label, "
                       "by_user = excluded.by_user, at = excluded.at",
                       {user_id, trimmed, by_user, at}));
}

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_person_labels(Db& db) {
    return all_rows(db, "SELECT user_id, label FROM person_labels", {},
                    pair_of<sql_column_i64, sql_column_text>);
}

}  // namespace vz::store
