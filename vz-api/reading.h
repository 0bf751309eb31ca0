#pragma once
// Read connections: a pool of read-only connections to the library, so reads
// run beside the one write connection instead of waiting for it. Without a
// database file there is no pool and readers share the write connection.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "vz-api/errors.h"
#include "vz-api/write_connection.h"
#include "vz-store/db.h"

namespace vz::api {

// Idle connections kept for the next reader: one for each processor that may
// be calling at once, within these bounds; one more is closed on return.
inline constexpr std::size_t kMinIdleReadConnections = 4;
inline constexpr std::size_t kMaxIdleReadConnections = 16;

// The idle connections a pool keeps on a machine with this many processors.
std::size_t idle_read_connections_for(std::uint64_t cores);

class ReadPool;

// One reader's connection, held for the length of its reads. Dropping a
// pooled one gives it back to the pool; dropping a shared one releases the
// write connection.
class ReadConnection {
  public:
    ReadConnection(store::Db db, ReadPool& pool) : held_(Pooled{std::move(db), &pool}) {}
    explicit ReadConnection(WriteConnection::Guard guard) : held_(std::move(guard)) {}
    ReadConnection(ReadConnection&& other) noexcept;
    ReadConnection& operator=(ReadConnection&& other) noexcept;
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;
    ~ReadConnection();

    store::Db& db();
    store::Db* operator->() { return &db(); }
    store::Db& operator*() { return db(); }
    // Whether this reader shares the write connection.
    bool shared() const { return std::holds_alternative<WriteConnection::Guard>(held_); }

  private:
    struct Pooled {
        std::optional<store::Db> db;
        ReadPool* pool;
    };
    void give_back();
    std::variant<Pooled, WriteConnection::Guard> held_;
};

class ReadPool {
  public:
    // Keeps `idle_limit` idle connections; by default as many as this
    // process's processors ask for.
    explicit ReadPool(std::optional<std::filesystem::path> path);
    ReadPool(std::optional<std::filesystem::path> path, std::size_t idle_limit)
        : path_(std::move(path)), idle_limit_(idle_limit) {}
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    const std::optional<std::filesystem::path>& path() const { return path_; }
    // "PRAGMA shrink_memory" on every idle connection, errors dropped.
    void shrink();
    std::size_t idle_count() const;
    std::size_t idle_limit() const { return idle_limit_; }

  private:
    friend class ReadConnection;
    friend ApiResult<ReadConnection> take_read_connection(ReadPool& pool, WriteConnection& write);
    void give_back(store::Db db);

    std::optional<std::filesystem::path> path_;
    std::size_t idle_limit_;
    mutable std::mutex mutex_;
    std::vector<store::Db> idle_;
};

// The last idle connection, or a new read-only one; the write connection
// when the pool has no path. A connection that cannot be opened is the
// store's error (UNREADABLE).
ApiResult<ReadConnection> take_read_connection(ReadPool& pool, WriteConnection& write);

}  // namespace vz::api
