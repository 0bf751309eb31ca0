#include "vz-store/db.h"

#include <unistd.h>

#include <utility>

namespace vz::store {

namespace {

thread_local std::optional<WriteHook> t_write_hook;
thread_local bool t_hook_committed = false;

// The connection settings of every further connection, in order.
StoreResult<void> set_up_connection(Connection& conn) {
    if (auto r = set_pragma(conn, "foreign_keys", 1); !r) return std::unexpected(r.error());
    if (auto r = set_pragma(conn, "synchronous", "NORMAL"); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = set_busy_timeout(conn, kConnectionBusyTimeout); !r) {
        return std::unexpected(r.error());
    }
    // Debian's SQLite turns recursive triggers on by default; the schema's
    // triggers are written for them off.
    if (auto r = set_pragma(conn, "recursive_triggers", 0); !r) {
        return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

Db::Db(Db&& other) noexcept
    : Connection(std::move(other)),
      path_(std::move(other.path_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        release();
        Connection::operator=(std::move(other));
        path_ = std::move(other.path_);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
    }
    return *this;
}

Db::~Db() {
    release();
}

void Db::release() {
    close();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

StoreResult<Db> open_library_connection(const std::filesystem::path& path) {
    auto conn = Connection::open(path.string());
    if (!conn) return std::unexpected(std::move(conn.error()));
    if (auto r = set_up_connection(*conn); !r) return std::unexpected(std::move(r.error()));
    return Db(std::move(*conn), path, -1);
}

StoreResult<Db> open_library_read_only(const std::filesystem::path& path) {
    auto db = open_library_connection(path);
    if (!db) return db;
    if (auto r = set_pragma(*db, "query_only", 1); !r) return std::unexpected(std::move(r.error()));
    return db;
}

StoreResult<Db> share_store(const Db& db) {
    if (!db.path())
        return std::unexpected(StoreError::corrupt(std::string(kMemoryStoreCannotBeShared)));
    return open_library_connection(*db.path());
}

StoreResult<std::int64_t> data_version(Db& db) {
    auto v = read_pragma(db, "data_version", first_i64);
    if (!v) return std::unexpected(std::move(v.error()));
    return *v;
}

StoreResult<std::uint32_t> user_version(Db& db) {
    auto v = read_pragma(db, "user_version", first_u32);
    if (!v) return std::unexpected(std::move(v.error()));
    return *v;
}

void shrink_store_memory(Db& db) {
    (void)execute_batch(db, "PRAGMA shrink_memory;");
}

std::optional<WriteHook> take_write_hook() {
    return std::exchange(t_write_hook, std::nullopt);
}

bool write_hook_committed() {
    return t_hook_committed;
}

SqlResult<void> detail::run_cached(Connection& conn, std::string_view sql) {
    auto stmt = prepare_cached(conn, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto done = execute_bound(*stmt);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

void detail::mark_hook_committed() {
    t_hook_committed = true;
}

WriteHookScope::WriteHookScope(WriteHook hook)
    : saved_hook_(std::exchange(t_write_hook, std::move(hook))),
      saved_committed_(std::exchange(t_hook_committed, false)) {}

WriteHookScope::~WriteHookScope() {
    t_write_hook = std::move(saved_hook_);
    t_hook_committed = saved_committed_;
}

}  // namespace vz::store
