#pragma once
// A person's card (name, colour, optional picture, as their last listed
// device sent it) and the labels owners and administrators give people.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::size_t kCardNameChars = 40;
inline constexpr std::size_t kCardPictureBytes = 65'536;
inline constexpr std::size_t kPersonLabelChars = 40;
inline constexpr std::string_view kCardTooBig = "a card is too big";
inline constexpr std::string_view kLabelTooLong = "that label is too long";

struct CardRow {
    std::int64_t user_id = 0;
    std::string name;
    std::string colour;
    std::optional<Bytes> picture;
    std::int64_t from_device = 0;
    std::int64_t at = 0;
};

SqlResult<CardRow> read_card_row_fields(const Row& row);

StoreResult<void> write_card(Db& db, const CardRow& card);
StoreResult<std::optional<CardRow>> read_card(Db& db, std::int64_t user_id);
// Every card; a stored picture comes as an empty byte string, none as none.
StoreResult<std::vector<CardRow>> list_card_rows(Db& db);
StoreResult<void> set_person_label(Db& db, std::int64_t user_id, std::string_view label,
                                   std::int64_t by_user, std::int64_t at);
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_person_labels(Db& db);

}  // namespace vz::store
