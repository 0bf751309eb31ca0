#pragma once
// The library's one write connection behind its lock. Every change an API
// handler makes goes through it: lock it, run one write transaction, unlock
// before answering or before waiting on anything outside (the network above
// all). Lock order of the API, kept everywhere:
//
//     chain lock → browse → write connection → running jobs → a run's progress
//
// The small state locks of the call state (person at this computer, access
// clock, last-seen buffers, media secret) are leaves: nothing else is taken
// while one is held, except the access secrets' own lock under the clock's.

#include <mutex>
#include <optional>
#include <utility>

#include "vz-store/db.h"

namespace vz::api {

class WriteConnection {
  public:
    explicit WriteConnection(store::Db db) : db_(std::move(db)) {}
    WriteConnection(const WriteConnection&) = delete;
    WriteConnection& operator=(const WriteConnection&) = delete;

    // The connection, held for as long as the guard lives.
    class Guard {
      public:
        store::Db& db() { return *db_; }
        store::Db* operator->() { return db_; }
        store::Db& operator*() { return *db_; }

      private:
        friend class WriteConnection;
        Guard(std::unique_lock<std::mutex> lock, store::Db& db)
            : lock_(std::move(lock)), db_(&db) {}
        std::unique_lock<std::mutex> lock_;
        store::Db* db_;
    };

    // Waits for the connection.
    Guard lock() { return Guard(std::unique_lock(mutex_), db_); }
    // The connection when it is free now; none when another thread holds it.
    std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(std::move(lock), db_);
    }

  private:
    std::mutex mutex_;
    store::Db db_;
};

}  // namespace vz::api
