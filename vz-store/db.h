#pragma once
// The store's handle and its write protocol: further connections for other
// threads, the write transaction with the thread's write hook, and the nested
// savepoint vz_atomic. The first handle of a process, the one that holds the
// library lock and ran the migrations, comes from library.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store {

inline constexpr std::chrono::milliseconds kOpeningBusyTimeout{5'000};
inline constexpr std::chrono::milliseconds kConnectionBusyTimeout{30'000};

inline constexpr std::string_view kMemoryStoreCannotBeShared =
    "an in-memory store cannot be shared";

// One open connection to the library database, with the facts needed to open
// more. Moved, never copied; used by one thread at a time. Dropping it closes
// the connection, then the lock descriptor (which releases the lock).
class Db : public Connection {
  public:
    Db(Connection conn, std::optional<std::filesystem::path> path, int lock_fd = -1)
        : Connection(std::move(conn)), path_(std::move(path)), lock_fd_(lock_fd) {}
    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    ~Db();

    // The database file; none for a store held in memory.
    const std::optional<std::filesystem::path>& path() const { return path_; }
    // The lock file's descriptor for the opening handle; -1 for the others.
    int lock_fd() const { return lock_fd_; }

    // A setting's text, or none. Keys that is_device_key names are read from
    // the settings of the asking device (or of the library's own computer
    // when no device asks); every other key from the library's settings.
    StoreResult<std::optional<std::string>> setting(std::string_view key);

  private:
    void release();
    std::optional<std::filesystem::path> path_;
    int lock_fd_ = -1;
};

// The settings every further connection gets: foreign keys on, synchronous
// NORMAL, the 30 s busy timeout, recursive triggers off. No lock, no version
// check, no migrations.
StoreResult<Db> open_library_connection(const std::filesystem::path& path);
// As open_library_connection, then query_only: every write fails.
StoreResult<Db> open_library_read_only(const std::filesystem::path& path);
// Another connection to the same file for another thread.
StoreResult<Db> share_store(const Db& db);

// PRAGMA data_version: changes when another connection commits.
StoreResult<std::int64_t> data_version(Db& db);
// PRAGMA user_version: the schema version.
StoreResult<std::uint32_t> user_version(Db& db);
// PRAGMA shrink_memory; failures dropped.
void shrink_store_memory(Db& db);

// ---- The write hook ----

using WriteHookStep = std::function<StoreResult<void>(Connection&)>;

// Run before and after the work of the first write transaction of an API
// call, inside that transaction, so that a record of the call commits
// together with its change or not at all.
struct WriteHook {
    WriteHookStep before;
    WriteHookStep after;
};

// Moves the calling thread's hook out of its slot (so it runs at most once).
std::optional<WriteHook> take_write_hook();
// Whether a write transaction of this thread committed after running the hook.
bool write_hook_committed();

// Fills the calling thread's slot for one API call and clears the committed
// flag; on drop empties the slot and puts back what was there before.
class WriteHookScope {
  public:
    explicit WriteHookScope(WriteHook hook);
    ~WriteHookScope();
    WriteHookScope(const WriteHookScope&) = delete;
    WriteHookScope& operator=(const WriteHookScope&) = delete;
    // Whether the hook's transaction committed.
    bool committed() const { return write_hook_committed(); }

  private:
    std::optional<WriteHook> saved_hook_;
    bool saved_committed_;
};

namespace detail {
void mark_hook_committed();
// Runs one statement taken from the connection's cache, for its effect:
// the savepoint statements run on every read of a snapshot.
SqlResult<void> run_cached(Connection& conn, std::string_view sql);

template <class F>
auto run_work(Db& db, F& work) {
    if constexpr (std::is_invocable_v<F&, Db&>) {
        return work(db);
    } else {
        return work();
    }
}
}  // namespace detail

// The write transaction: "BEGIN IMMEDIATE", the thread's hook (taken now),
// its before step, the work, its after step, "COMMIT"; on any failure
// "ROLLBACK" and the failure. The work returns StoreResult<T> and may take
// the Db.
template <class F>
auto write_transaction(Db& db, F&& work) {
    using Result = decltype(detail::run_work(db, work));
    if (auto begun = execute_batch(db, "BEGIN IMMEDIATE"); !begun) {
        return Result(std::unexpected(StoreError(std::move(begun.error()))));
    }
    std::optional<WriteHook> hook = take_write_hook();
    auto fail = [&](StoreError error) {
        finish_transaction(db);
        return Result(std::unexpected(std::move(error)));
    };
    if (hook && hook->before) {
        if (auto r = hook->before(db); !r) return fail(std::move(r.error()));
    }
    Result result = detail::run_work(db, work);
    if (!result) return fail(std::move(result.error()));
    if (hook && hook->after) {
        if (auto r = hook->after(db); !r) return fail(std::move(r.error()));
    }
    if (auto committed = commit_or_roll_back(db); !committed) {
        return Result(std::unexpected(StoreError(std::move(committed.error()))));
    }
    if (hook) detail::mark_hook_committed();
    return result;
}

// Several statements all or nothing: "SAVEPOINT vz_atomic", the work,
// "RELEASE vz_atomic"; on failure "ROLLBACK TO vz_atomic; RELEASE vz_atomic"
// and the work's failure. Inside an open transaction it nests in it; outside
// one it is a transaction of its own (a consistent snapshot for readers).
template <class F>
auto vz_atomic(Connection& conn, F&& work) {
    using Result = decltype(work());
    if (auto begun = detail::run_cached(conn, "SAVEPOINT vz_atomic"); !begun) {
        return Result(std::unexpected(StoreError(std::move(begun.error()))));
    }
    Result result = work();
    if (!result) {
        (void)execute_batch(conn, "ROLLBACK TO vz_atomic; RELEASE vz_atomic");
        return result;
    }
    if (auto released = detail::run_cached(conn, "RELEASE vz_atomic"); !released) {
        return Result(std::unexpected(StoreError(std::move(released.error()))));
    }
    return result;
}

}  // namespace vz::store
