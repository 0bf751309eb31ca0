#pragma once
// The store's two error types. SqlError is the failure of one SQL operation
// (the statement layer); StoreError is the failure of any store operation and
// carries an SqlError whole in its Sqlite kind. Both texts reach people
// unchanged, so they are fixed here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vz::store {

enum class SqlErrorKind {
    Sqlite,              // SQLite's own failure
    NoRows,              // a single-row read found none
    ParameterCount,      // values given differ from the statement's parameters
    ColumnIndex,         // an index past the last column
    ColumnType,          // a stored type the reader does not take
    OutOfRange,          // an integer outside the reader's range
    InvalidUtf8,         // a text whose bytes are not UTF-8
    ReturnedRows,        // a statement run for its effect gave a row
    MultipleStatements,  // a prepared text held a second statement
};

inline constexpr std::string_view kNoRowsText = "Query returned no rows";
inline constexpr std::string_view kReturnedRowsText =
    "Execute returned results - did you mean to call query?";
inline constexpr std::string_view kMultipleStatementsText = "Multiple statements provided";

class SqlError {
  public:
    // SQLite's failure: the connection's current message when there is a
    // connection, else the description of the code.
    static SqlError sqlite(sqlite3* db, int code);
    static SqlError sqlite_code(int code);
    static SqlError no_rows();
    static SqlError parameter_count(std::int64_t got, std::int64_t needed);
    static SqlError column_index(int index);
    static SqlError column_type(int index, std::string_view name, std::string_view storage_class);
    static SqlError out_of_range(int index, std::int64_t value);
    static SqlError invalid_utf8(int index, std::size_t valid_up_to,
                                 std::optional<std::size_t> error_len);
    static SqlError returned_rows();
    static SqlError multiple_statements();

    SqlErrorKind kind() const { return kind_; }
    // SQLite's primary and extended result codes (0 for the other kinds).
    int code() const { return extended_code_ & 0xff; }
    int extended_code() const { return extended_code_; }
    const std::string& text() const { return text_; }
    bool is_no_rows() const { return kind_ == SqlErrorKind::NoRows; }

  private:
    SqlError(SqlErrorKind kind, int extended_code, std::string text)
        : kind_(kind), extended_code_(extended_code), text_(std::move(text)) {}
    SqlErrorKind kind_;
    int extended_code_ = 0;
    std::string text_;
};

template <class T>
using SqlResult = std::expected<T, SqlError>;

enum class StoreErrorKind { Sqlite, SchemaTooNew, Corrupt, InUse, Io, Refused, NoRoom };

inline constexpr std::string_view kCorruptPrefix = "corrupt or unexpected value in the database: ";
inline constexpr std::string_view kInUseSuffix = " is in use by another vinzel process";

class StoreError {
  public:
    // Every statement-layer failure passes up as the Sqlite kind.
    StoreError(SqlError sql);  // NOLINT(google-explicit-constructor)

    static StoreError schema_too_new(std::uint32_t found, std::uint32_t known);
    static StoreError corrupt(std::string text);
    static StoreError in_use(const std::filesystem::path& path);
    // An operating-system error (errno) on a file the store handles itself.
    static StoreError io(const std::filesystem::path& path, int os_error);
    static StoreError refused(std::string text);
    static StoreError no_room(std::string text);

    StoreErrorKind kind() const { return kind_; }
    // The sentence shown for this error.
    std::string text() const;
    // The SQL failure of the Sqlite kind, else nothing.
    const SqlError* sql() const { return sql_ ? &*sql_ : nullptr; }
    bool is_no_rows() const { return sql_ && sql_->is_no_rows(); }
    // Corrupt, Refused and NoRoom: the text given; InUse and Io: the path.
    const std::string& detail() const { return detail_; }
    int os_error() const { return os_error_; }
    std::uint32_t found_version() const { return found_; }
    std::uint32_t known_version() const { return known_; }

  private:
    explicit StoreError(StoreErrorKind kind) : kind_(kind) {}
    StoreErrorKind kind_;
    std::optional<SqlError> sql_;
    std::string detail_;
    int os_error_ = 0;
    std::uint32_t found_ = 0;
    std::uint32_t known_ = 0;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// "{message} (os error {n})", the form the disk-full recognition looks for.
std::string os_error_text(int os_error);

}  // namespace vz::store
