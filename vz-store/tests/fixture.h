#pragma once
// Test support for every store and API test: a temporary folder, and a fresh
// library migrated to the current schema inside one.
//
//     vz::store::testing::TestLibrary lib;
//     auto& db = lib.db();                       // the opening handle
//     auto other = lib.share();                  // another connection
//     lib.path();                                // .../library.db

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vz-store/db.h"
#include "vz-store/library.h"

namespace vz::store::testing {

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A new library.db in its own temporary folder, opened (locked) the way the
// program opens it. Fails the test at once when it cannot.
//
// The default one is a copy of a library that the test program migrated once,
// so its first rows (the owner, the window device, the Everything view) carry
// the same uids in every TestLibrary of one program. Given options, the
// library is created and migrated from nothing with them.
class TestLibrary {
  public:
    TestLibrary();
    explicit TestLibrary(const OpenOptions& options);
    Db& db() { return db_; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    // A further read-write connection to the same library.
    Db share();
    // Closes the opening handle (releasing the lock).
    void close() { db_ = Db(Connection(), std::nullopt); }

  private:
    TempDir dir_;
    std::filesystem::path path_;
    Db db_;
};

// Unwraps a store result or fails the current test with the error's text.
template <class T>
T expect_ok(StoreResult<T> result, std::string_view what = "store call");
void expect_ok(StoreResult<void> result, std::string_view what = "store call");

// A database file brought to `version` by the first `version` scripts, run
// directly (no opening, no repair), as an older build left it.
void build_database_at_version(const std::filesystem::path& path, int version);

// The bytes of a file.
std::string read_file_bytes(const std::filesystem::path& path);

// Runs a command through /bin/sh and gives its standard output; fails the
// test when it exits with another status than 0.
std::string run_command(const std::string& command);

}  // namespace vz::store::testing

#include <gtest/gtest.h>

namespace vz::store::testing {

template <class T>
T expect_ok(StoreResult<T> result, std::string_view what) {
    if (!result) {
        ADD_FAILURE() << what << " failed: " << result.error().text();
        throw std::runtime_error(result.error().text());
    }
    return std::move(*result);
}

}  // namespace vz::store::testing
