#include "vz-store/error.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>

namespace vz::store {

SqlError SqlError::sqlite(sqlite3* db, int code) {
    if (db == nullptr) return sqlite_code(code);
    const int extended = sqlite3_extended_errcode(db);
    // The connection's code is the one its message belongs to; keep the code
    // we were given when the connection has moved on (it never should).
    const int use = (extended & 0xff) == (code & 0xff) ? extended : code;
    const char* message = sqlite3_errmsg(db);
    return SqlError(SqlErrorKind::Sqlite, use,
                    message != nullptr ? std::string(message) : std::string(sqlite3_errstr(use)));
}

SqlError SqlError::sqlite_code(int code) {
    return SqlError(SqlErrorKind::Sqlite, code, std::string(sqlite3_errstr(code)));
}

SqlError SqlError::no_rows() {
    return SqlError(SqlErrorKind::NoRows, 0, std::string(kNoRowsText));
}

SqlError SqlError::parameter_count(std::int64_t got, std::int64_t needed) {
    return SqlError(
        SqlErrorKind::ParameterCount, 0,
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", got, needed));
}

SqlError SqlError::column_index(int index) {
    return SqlError(SqlErrorKind::ColumnIndex, 0, fmt::format("Invalid column index: {}", index));
}

SqlError SqlError::column_type(int index, std::string_view name, std::string_view storage_class) {
    return SqlError(
        SqlErrorKind::ColumnType, 0,
        fmt::format("Invalid column type {} at index: {}, name: {}", storage_class, index, name));
}

SqlError SqlError::out_of_range(int index, std::int64_t value) {
    return SqlError(SqlErrorKind::OutOfRange, 0,
                    fmt::format("Integer {} out of range at index {}", value, index));
}

SqlError SqlError::invalid_utf8(int index, std::size_t valid_up_to,
                                std::optional<std::size_t> error_len) {
    std::string fault =
        error_len ? fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len,
                                valid_up_to)
                  : fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
    return SqlError(SqlErrorKind::InvalidUtf8, 0, fmt::format("{} at index {}", fault, index));
}

SqlError SqlError::returned_rows() {
    return SqlError(SqlErrorKind::ReturnedRows, 0, std::string(kReturnedRowsText));
}

SqlError SqlError::multiple_statements() {
    return SqlError(SqlErrorKind::MultipleStatements, 0, std::string(kMultipleStatementsText));
}

StoreError::StoreError(SqlError sql) : kind_(StoreErrorKind::Sqlite), sql_(std::move(sql)) {}

StoreError StoreError::schema_too_new(std::uint32_t found, std::uint32_t known) {
    StoreError e(StoreErrorKind::SchemaTooNew);
    e.found_ = found;
    e.known_ = known;
    return e;
}

StoreError StoreError::corrupt(std::string text) {
    StoreError e(StoreErrorKind::Corrupt);
    e.detail_ = std::move(text);
    return e;
}

StoreError StoreError::in_use(const std::filesystem::path& path) {
    StoreError e(StoreErrorKind::InUse);
    e.detail_ = path.string();
    return e;
}

StoreError StoreError::io(const std::filesystem::path& path, int os_error) {
    StoreError e(StoreErrorKind::Io);
    e.detail_ = path.string();
    e.os_error_ = os_error;
    return e;
}

StoreError StoreError::refused(std::string text) {
    StoreError e(StoreErrorKind::Refused);
    e.detail_ = std::move(text);
    return e;
}

StoreError StoreError::no_room(std::string text) {
    StoreError e(StoreErrorKind::NoRoom);
    e.detail_ = std::move(text);
    return e;
}

std::string StoreError::text() const {
    switch (kind_) {
        case StoreErrorKind::Sqlite:
            return sql_->text();
        case StoreErrorKind::SchemaTooNew:
            return fmt::format(
                "the database is at schema {}, newer than this build understands ({})", found_,
                known_);
        case StoreErrorKind::Corrupt:
            return fmt::format("{}{}", kCorruptPrefix, detail_);
        case StoreErrorKind::InUse:
            return fmt::format("{}{}", detail_, kInUseSuffix);
        case StoreErrorKind::Io:
            return fmt::format("{}: {}", detail_, os_error_text(os_error_));
        case StoreErrorKind::Refused:
        case StoreErrorKind::NoRoom:
            return detail_;
    }
    return detail_;
}

std::string os_error_text(int os_error) {
    char buffer[256];
    // GNU strerror_r returns the message, possibly not in the buffer.
    const char* message = strerror_r(os_error, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", message, os_error);
}

}  // namespace vz::store
