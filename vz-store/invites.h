#pragma once
// Invites (single, family, recovery and device invites) and the arrivals
// that wait on family and recovery invites to be let in. The secrets an
// invite and an arrival carry are never stored here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/people.h"

namespace vz::store {

inline constexpr std::int64_t kArrivalWaitMs = 1'800'000;  // 30 minutes
inline constexpr std::int64_t kArrivalsPerInvite = 8;

inline constexpr std::string_view kInviteNoun = "an invite";
inline constexpr std::string_view kInviteJustMadeGone = "an invite just made is gone";
inline constexpr std::string_view kArrivalJustMadeGone = "an arrival just made is gone";
inline constexpr std::string_view kInviteViewsBad = "invite {}’s views: {}";
inline constexpr std::string_view kTooManyWaiting = "{} people are waiting on this invite already";

struct InviteRow {
    std::int64_t id = 0;
    std::string uid;
    std::int64_t made_by_user = 0;
    std::optional<std::int64_t> made_by_device;
    std::int64_t made_at = 0;
    std::int64_t expires_at = 0;
    std::string name;
    std::optional<std::vector<std::int64_t>> views;  // none: every view
    SongFilter explicit_songs = SongFilter::Hidden;
    bool sees_family = false;
    bool can_decide = false;
    bool can_download = false;
    std::optional<std::int64_t> ends_at;
    std::optional<std::int64_t> used_at;
    std::optional<std::int64_t> used_by_user;
    std::optional<std::int64_t> used_by_device;
    std::optional<std::int64_t> revoked_at;
    std::string kind;
    std::optional<std::int64_t> for_user;
    std::optional<std::int64_t> max_allows;
    std::int64_t allows = 0;
    std::optional<std::int64_t> life_ms;
    std::optional<std::int64_t> end_cap;
    std::optional<std::int64_t> shown_at;
    std::optional<std::int64_t> shown_by_user;
    std::optional<std::int64_t> shown_by_device;
};

// An invite as read, its views still the stored text.
struct InviteFields {
    InviteRow row;
    std::optional<std::string> views_text;
};

struct InviteSpec {
    std::int64_t made_by_user = 0;
    std::optional<std::int64_t> made_by_device;
    std::int64_t made_at = 0;
    std::int64_t expires_at = 0;
    std::string name;
    std::optional<std::vector<std::int64_t>> views;
    SongFilter explicit_songs = SongFilter::Allowed;
    bool sees_family = false;
    bool can_decide = false;
    bool can_download = false;
    std::optional<std::int64_t> ends_at;
    std::string kind = "single";
    std::optional<std::int64_t> for_user;
    std::optional<std::int64_t> max_allows;
};

struct InviteArrivalRow {
    std::int64_t id = 0;
    std::int64_t invite_id = 0;
    std::string key;
    std::string says;
    std::string label;
    std::string code;
    std::string wait_hash;
    std::int64_t asked_at = 0;
    std::string state;
    std::optional<std::int64_t> decided_at;
    std::optional<std::int64_t> decided_by;
    std::optional<std::int64_t> person_id;
    std::optional<std::int64_t> device_id;
};

struct ArrivalSpec {
    std::string key;
    std::string says;
    std::string label;
    std::string code;
    std::string wait_hash;
    std::int64_t invite_id = 0;
    std::int64_t asked_at = 0;
};

inline constexpr std::string_view kInviteColumns =
    "id, uid, made_by_user, made_by_device, made_at, expires_at, name, views, explicit, "
    "sees_family, can_decide, can_download, ends_at, used_at, used_by_user, used_by_device, "
    "revoked_at, kind, for_user, max_allows, allows, life_ms, end_cap, shown_at, shown_by_user, "
    "shown_by_device";
inline constexpr std::string_view kArrivalColumns =
    "id, invite_id, key, says, label, code, wait_hash, asked_at, state, decided_at, decided_by, "
    "person_id, device_id";

SqlResult<InviteFields> invite_from_row(const Row& row);
StoreResult<InviteRow> parse_invite_views(InviteFields fields);
SqlResult<InviteArrivalRow> invite_arrival_from_row(const Row& row);
// The milliseconds the invite works for: life_ms, else expires_at - made_at; at least 1.
std::int64_t invite_life_ms(const InviteRow& invite);

StoreResult<InviteRow> make_invite(Db& db, const InviteSpec& wanted);
StoreResult<std::optional<InviteRow>> read_invite_row(Db& db, std::int64_t id);
StoreResult<std::vector<InviteRow>> list_invite_rows(Db& db);
StoreResult<bool> use_invite(Db& db, std::int64_t id, std::int64_t person, std::int64_t device,
                             std::int64_t now);
StoreResult<bool> take_invite_allow(Db& db, std::int64_t id, std::int64_t person,
                                    std::int64_t device, std::int64_t now);
StoreResult<bool> revoke_invite(Db& db, std::int64_t id, std::int64_t now);
StoreResult<bool> show_invite_again(Db& db, std::int64_t id, std::int64_t new_end,
                                    std::int64_t person, std::optional<std::int64_t> device,
                                    std::int64_t now);
StoreResult<void> set_invite_life(Db& db, std::int64_t id, std::int64_t life_ms,
                                  std::optional<std::int64_t> end_cap);

StoreResult<InviteArrivalRow> add_invite_arrival(Db& db, const ArrivalSpec& wanted);
StoreResult<std::optional<InviteArrivalRow>> read_invite_arrival_row(Db& db, std::int64_t id);
StoreResult<std::optional<InviteArrivalRow>> find_invite_arrival_by_wait(
    Db& db, std::string_view key, std::string_view wait_hash);
StoreResult<std::vector<InviteArrivalRow>> list_waiting_invite_arrivals(Db& db);
StoreResult<bool> decide_invite_arrival(Db& db, std::int64_t id, std::string_view state,
                                        std::int64_t decided_at, std::int64_t decided_by,
                                        std::optional<std::int64_t> person,
                                        std::optional<std::int64_t> device);
StoreResult<std::int64_t> drop_stale_invite_arrivals(Db& db, std::int64_t now);

}  // namespace vz::store
