#pragma once
// The API's write transaction: the store's one frame (`store::write_transaction`:
// BEGIN IMMEDIATE, the thread's write hook, the work, COMMIT, ROLLBACK on any
// failure) with what every handler adds to it: the write connection's lock,
// the refusal slot through which the work refuses with an ApiError of its
// own, the turning of store errors into ApiErrors, and a rollback when the
// work unwinds.
//
//     auto r = api_write(api.write(), [&](store::Db& db, RefusalSlot& slot)
//                            -> store::StoreResult<std::int64_t> {
//         if (bad) return std::unexpected(slot.refuse(refused("no such view")));
//         ...
//     });

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "vz-api/errors.h"
#include "vz-api/write_connection.h"
#include "vz-store/db.h"

namespace vz::api {

// Lent to the work of one write transaction. To refuse, the work keeps its
// ApiError here and fails with the abort marker (an empty plain-message
// store error); the transaction rolls back and the handler answers exactly
// that ApiError.
class RefusalSlot {
  public:
    store::StoreError refuse(ApiError error) {
        error_ = std::move(error);
        return store::StoreError::refused(std::string());
    }
    const std::optional<ApiError>& error() const { return error_; }
    std::optional<ApiError> take() { return std::exchange(error_, std::nullopt); }

  private:
    std::optional<ApiError> error_;
};

namespace detail {

template <class F>
auto run_api_work(store::Db& db, RefusalSlot& slot, F& work) {
    if constexpr (std::is_invocable_v<F&, store::Db&, RefusalSlot&>) {
        return work(db, slot);
    } else if constexpr (std::is_invocable_v<F&, store::Db&>) {
        return work(db);
    } else {
        return work();
    }
}

// Rolls back a transaction left open when the work unwinds.
class RollbackOnUnwind {
  public:
    explicit RollbackOnUnwind(store::Connection& conn)
        : conn_(conn), exceptions_(std::uncaught_exceptions()) {}
    ~RollbackOnUnwind() {
        if (std::uncaught_exceptions() > exceptions_) store::finish_transaction(conn_);
    }
    RollbackOnUnwind(const RollbackOnUnwind&) = delete;
    RollbackOnUnwind& operator=(const RollbackOnUnwind&) = delete;

  private:
    store::Connection& conn_;
    int exceptions_;
};

template <class R>
struct StoreValue;
template <class T>
struct StoreValue<store::StoreResult<T>> {
    using type = T;
};

}  // namespace detail

// One write transaction on a connection whose lock the caller holds.
template <class F>
auto api_write(store::Db& db, F&& work) {
    using StoreR = decltype(detail::run_api_work(db, std::declval<RefusalSlot&>(), work));
    using T = typename detail::StoreValue<StoreR>::type;
    RefusalSlot slot;
    detail::RollbackOnUnwind unwind(db);
    StoreR result = store::write_transaction(
        db, [&](store::Db& inner) { return detail::run_api_work(inner, slot, work); });
    if (result) {
        if constexpr (std::is_void_v<T>) {
            return ApiResult<void>();
        } else {
            return ApiResult<T>(std::move(*result));
        }
    }
    if (auto refusal = slot.take()) return ApiResult<T>(std::unexpected(std::move(*refusal)));
    return ApiResult<T>(std::unexpected(api_error_from_store(result.error())));
}

// One write transaction under the write connection's lock, taken for the
// transaction alone.
template <class F>
auto api_write(WriteConnection& write, F&& work) {
    auto guard = write.lock();
    return api_write(guard.db(), std::forward<F>(work));
}

}  // namespace vz::api
