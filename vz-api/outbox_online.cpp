#include "vz-api/outbox_online.h"

#include <utility>

#include "vz-store/outbox.h"

namespace vz::api {

bool is_hex32(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool outbox_answer_applied(std::string_view answer) {
    return answer.find(kAppliedFate) != std::string_view::npos;
}

store::StoreResult<std::optional<std::string>> read_outbox_online_answer(
    store::Db& db, std::int64_t device, std::int64_t person, std::string_view outbox_id) {
    return store::read_outbox_online_answer(db, device, person, outbox_id);
}

store::StoreResult<std::optional<std::string>> read_outbox_answer(store::Db& db,
                                                                  std::int64_t device,
                                                                  std::int64_t person,
                                                                  std::string_view outbox_id) {
    return store::read_outbox_answer(db, device, outbox_id, person);
}

store::StoreResult<void> save_outbox_online_answer(store::Db& db, std::int64_t device,
                                                   std::int64_t person, std::string_view outbox_id,
                                                   std::string_view answer) {
    return store::write_transaction(db, [&](store::Db& d) {
        return store::set_outbox_online_answer(d, device, person, outbox_id, answer);
    });
}

store::WriteHook online_outbox_hook(OutboxWrite record) {
    // The write transaction hands its hooks the Db it runs on.
    auto marks = std::make_shared<std::pair<std::int64_t, std::int64_t>>();
    auto rec = std::make_shared<OutboxWrite>(std::move(record));
    store::WriteHook hook;
    hook.before = [marks](store::Connection& conn) -> store::StoreResult<void> {
        auto read = store::read_playlist_id_marks(static_cast<store::Db&>(conn));
        if (!read) return std::unexpected(std::move(read.error()));
        *marks = *read;
        return {};
    };
    hook.after = [marks, rec](store::Connection& conn) -> store::StoreResult<void> {
        auto& db = static_cast<store::Db&>(conn);
        const OutboxWrite& r = *rec;
        store::OutboxOnline edit;
        edit.at = r.at;
        edit.made = r.made;
        edit.oldest_kept = r.floor;
        edit.cutoff = r.at - kOutboxKeepMs;
        if (auto x = store::record_outbox_online(db, r.device, r.person, r.outbox_id, edit); !x) {
            return x;
        }
        if (!r.local_uid) return {};
        auto uid = store::find_new_playlist_uid(db, r.person, marks->first);
        if (!uid) return std::unexpected(std::move(uid.error()));
        if (!*uid) return {};
        return store::insert_outbox_map(db, r.device, r.person, r.outbox_id, *r.local_uid, **uid);
    };
    return hook;
}

}  // namespace vz::api
