#pragma once
// The library side of changes a device sends online with an outbox id: the
// answer kept for a resend, the answer of a change applied from the device's
// outbox, and the two write hooks that record the change in its own
// transaction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vz-store/db.h"

namespace vz::api {

// Outbox rows a device keeps at most, and how long.
inline constexpr std::int64_t kOutboxKeepNewest = 2'000;
inline constexpr std::int64_t kOutboxKeepMost = 8'000;
inline constexpr std::int64_t kOutboxKeepMs = 7'776'000'000;
// What a kept answer of a change applied from the outbox holds.
inline constexpr std::string_view kAppliedFate = "\"fate\":\"applied\"";

// What the two hooks of one outbox change receive.
struct OutboxWrite {
    std::optional<std::int64_t> made;
    std::optional<std::int64_t> floor;
    std::string outbox_id;
    std::optional<std::string> local_uid;
    std::int64_t device = 0;
    std::int64_t person = 0;
    std::int64_t at = 0;
};

// 32 hexadecimal digits, either case.
bool is_hex32(std::string_view text);
// Whether a kept outbox answer says the change was applied.
bool outbox_answer_applied(std::string_view answer);

store::StoreResult<std::optional<std::string>> read_outbox_online_answer(
    store::Db& db, std::int64_t device, std::int64_t person, std::string_view outbox_id);
store::StoreResult<std::optional<std::string>> read_outbox_answer(store::Db& db,
                                                                  std::int64_t device,
                                                                  std::int64_t person,
                                                                  std::string_view outbox_id);
// In its own write transaction (no hook).
store::StoreResult<void> save_outbox_online_answer(store::Db& db, std::int64_t device,
                                                   std::int64_t person, std::string_view outbox_id,
                                                   std::string_view answer);

// The hooks of a change sent online: before, the highest playlist and entry
// ids; after, the outbox_online row with the answer "{}", the device's old
// rows pruned, and the local uid mapped to the playlist the change made.
store::WriteHook online_outbox_hook(OutboxWrite record);

}  // namespace vz::api
