#pragma once
// Small helpers for the list and review modules: reading a row column by
// column into a record, and lifting statement failures into store failures.

#include <optional>
#include <utility>

#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store::rows {

// Reads columns one after another; the first failure is kept and every later
// take does nothing, so a reader can chain takes and test once at the end.
class Fields {
  public:
    explicit Fields(const Row& row, int first = 0) : row_(row), next_(first) {}

    template <class T, class Reader>
    Fields& take(T& out, Reader reader) {
        const int index = next_++;
        if (error_) return *this;
        auto value = reader(row_, index);
        if (!value) {
            error_ = std::move(value.error());
        } else {
            out = std::move(*value);
        }
        return *this;
    }
    Fields& skip() {
        ++next_;
        return *this;
    }
    int next() const { return next_; }
    bool ok() const { return !error_.has_value(); }
    SqlError error() const { return *error_; }

  private:
    const Row& row_;
    int next_;
    std::optional<SqlError> error_;
};

// Gives a record built by a chain of takes, or the first failure.
template <class T>
SqlResult<T> finish(const Fields& fields, T value) {
    if (!fields.ok()) return std::unexpected(fields.error());
    return value;
}

template <class T>
StoreResult<T> lift(SqlResult<T> result) {
    if (!result) return std::unexpected(StoreError(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace vz::store::rows
