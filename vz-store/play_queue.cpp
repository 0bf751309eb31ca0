#include "vz-store/play_queue.h"

#include <fmt/format.h>

#include "vz-json/json.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {
struct StoredQueue {
    std::string files;
    std::optional<std::int64_t> current;
    std::int64_t position_ms = 0;
    std::int64_t changed_at = 0;
    std::string changed_by;
};
}  // namespace

StoreResult<std::optional<PlayQueueRow>> read_play_queue(Db& db, std::int64_t user) {
    auto stored = opt_row(
        db,
        "SELECT files, current, position_ms, changed_at, changed_by FROM play_queues WHERE "
        "user_id = ?1",
        {user},
        [](const Row& row) -> SqlResult<StoredQueue> {
            StoredQueue q;
            Fields f(row);
            f.take(q.files, sql_column_text)
                .take(q.current, sql_column_opt_i64)
                .take(q.position_ms, sql_column_i64)
                .take(q.changed_at, sql_column_i64)
                .take(q.changed_by, sql_column_text);
            return rows::finish(f, std::move(q));
        },
        Prepare::Single);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return std::optional<PlayQueueRow>();
    auto files = json::parse_id_list((*stored)->files);
    if (!files) {
        return std::unexpected(StoreError::corrupt(
            fmt::format(fmt::runtime(kPlayQueueUnreadable), files.error().display())));
    }
    return std::optional<PlayQueueRow>(PlayQueueRow{std::move(*files), (*stored)->current,
                                                    (*stored)->position_ms, (*stored)->changed_at,
                                                    std::move((*stored)->changed_by)});
}

}  // namespace vz::store
