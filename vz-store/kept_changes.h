#pragma once
// The device side of the outbox: changes made for a joined library while it
// could not be reached, numbered within an epoch under the library's outbox
// id, and the notes of changes the library did not take.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::int64_t kKeptChangesLimit = 2'000;
inline constexpr std::string_view kTriedTooLong = "It was tried for too long.";
inline constexpr std::string_view kWaitedTooLong = "It waited too long to go.";
inline constexpr std::string_view kNoLongerLetIn = "That library no longer lets this device in.";
inline constexpr std::string_view kIdentityChanged =
    "That library’s identity changed, so nothing kept for it goes there.";
inline constexpr std::string_view kNoKeptChanges =
    "That library can’t take changes made while it couldn’t be reached.";
inline constexpr std::string_view kNamesSomethingMissing =
    "That change names something made away that this library doesn’t have.";

struct NewKeptChange {
    std::string id;
    std::string kind;
    std::string params;
    std::int64_t made_ms = 0;
    std::int64_t kept_at = 0;
    std::optional<std::int64_t> as_user;
};

struct KeptChange {
    std::int64_t seq = 0;
    std::string id;
    std::string kind;
    std::string params;
    std::int64_t made_ms = 0;
    std::int64_t kept_at = 0;
    std::optional<std::int64_t> as_user;
    std::int64_t tries = 0;
    std::optional<std::int64_t> first_held;
};

struct KeptDroppedRow {
    std::int64_t at = 0;
    std::string kind;
    std::string words;
    std::optional<std::string> uid;
    bool gone = false;
};

struct KeptTry {
    std::int64_t tries = 0;
    std::int64_t first_held = 0;
};

SqlResult<KeptChange> kept_change_from_row(const Row& row);
SqlResult<KeptDroppedRow> kept_dropped_from_row(const Row& row);

// (epoch id, seq) of the change kept; none when `limit` changes wait already.
StoreResult<std::optional<std::pair<std::string, std::int64_t>>> add_kept_change(
    Db& db, std::string_view outbox, std::string_view new_epoch, const NewKeptChange& change,
    std::int64_t limit);
StoreResult<std::optional<std::string>> read_kept_epoch(Db& db, std::string_view outbox);
StoreResult<std::optional<std::int64_t>> read_kept_as_user(Db& db, std::string_view outbox);
StoreResult<void> note_kept_answer_user(Db& db, std::string_view outbox, std::string_view new_epoch,
                                        std::int64_t user);
StoreResult<std::vector<KeptChange>> list_kept_changes(Db& db, std::string_view outbox);
StoreResult<void> set_kept_change_params(Db& db, std::string_view outbox, std::string_view id,
                                         std::string_view params);
StoreResult<std::optional<KeptTry>> note_kept_change_try(Db& db, std::string_view outbox,
                                                         std::string_view id, std::int64_t now,
                                                         std::int64_t gap);
StoreResult<void> delete_kept_change(Db& db, std::string_view outbox, std::string_view id);
StoreResult<std::int64_t> reset_kept_epoch(Db& db, std::string_view outbox,
                                           std::string_view new_epoch);
StoreResult<void> forget_kept_outbox(Db& db, std::string_view outbox);
StoreResult<void> insert_kept_dropped(Db& db, std::string_view outbox, std::int64_t at,
                                      std::string_view kind, std::string_view words,
                                      std::optional<std::int64_t> as_user,
                                      const std::optional<std::string>& uid, bool gone);
StoreResult<std::vector<KeptDroppedRow>> list_kept_dropped(Db& db, std::string_view outbox,
                                                           std::optional<std::int64_t> user);
StoreResult<void> clear_kept_dropped(Db& db, std::string_view outbox);
StoreResult<std::int64_t> clear_kept_dropped_of_others(Db& db, std::string_view outbox,
                                                       std::optional<std::int64_t> user);

}  // namespace vz::store
