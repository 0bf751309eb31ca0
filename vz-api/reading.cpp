#include "vz-api/reading.h"

#include <algorithm>

#include "vz-core/memory.h"

namespace vz::api {

std::size_t idle_read_connections_for(std::uint64_t cores) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(cores, kMinIdleReadConnections, kMaxIdleReadConnections));
}

ReadPool::ReadPool(std::optional<std::filesystem::path> path)
    : ReadPool(std::move(path), idle_read_connections_for(core::available_cores())) {}

ReadConnection::ReadConnection(ReadConnection&& other) noexcept : held_(std::move(other.held_)) {
    if (auto* pooled = std::get_if<Pooled>(&other.held_)) pooled->db.reset();
}

ReadConnection& ReadConnection::operator=(ReadConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        held_ = std::move(other.held_);
        if (auto* pooled = std::get_if<Pooled>(&other.held_)) pooled->db.reset();
    }
    return *this;
}

ReadConnection::~ReadConnection() {
    give_back();
}

void ReadConnection::give_back() {
    if (auto* pooled = std::get_if<Pooled>(&held_)) {
        if (pooled->db && pooled->pool != nullptr) {
            store::Db db = std::move(*pooled->db);
            pooled->db.reset();
            pooled->pool->give_back(std::move(db));
        }
    }
}

store::Db& ReadConnection::db() {
    if (auto* pooled = std::get_if<Pooled>(&held_)) return *pooled->db;
    return std::get<WriteConnection::Guard>(held_).db();
}

void ReadPool::give_back(store::Db db) {
    std::unique_lock lock(mutex_);
    if (idle_.size() >= idle_limit_) {
        lock.unlock();
        return;  // db closes here, outside the lock
    }
    idle_.push_back(std::move(db));
}

void ReadPool::shrink() {
    std::lock_guard lock(mutex_);
    for (auto& db : idle_) store::shrink_store_memory(db);
}

std::size_t ReadPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

ApiResult<ReadConnection> take_read_connection(ReadPool& pool, WriteConnection& write) {
    if (!pool.path_) return ReadConnection(write.lock());
    {
        std::lock_guard lock(pool.mutex_);
        if (!pool.idle_.empty()) {
            store::Db db = std::move(pool.idle_.back());
            pool.idle_.pop_back();
            return ReadConnection(std::move(db), pool);
        }
    }
    auto opened = store::open_library_read_only(*pool.path_);
    if (!opened) return std::unexpected(api_error_from_store(opened.error()));
    return ReadConnection(std::move(*opened), pool);
}

}  // namespace vz::api
