#include "vz-store/tests/fixture.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vz::store::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vz-store-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The migrated library every default TestLibrary copies. Migrating takes a
// while under the sanitizers and every test case runs in a process of its
// own, so it is kept in the temporary folder under a name made from the
// scripts' text and shared by the test programs; it is written under a
// name of its own and renamed into place, so a reader never sees half of it.
class Template {
  public:
    Template() {
        std::string all;
        for (const auto& m : migration_scripts()) {
            all += std::to_string(m.version);
            all += m.sql;
        }
        const char* base = std::getenv("TMPDIR");
        const std::filesystem::path folder = base != nullptr && *base != '\0' ? base : "/tmp";
        path_ = folder / fmt::format("vz-store-template-{:016x}.db", std::hash<std::string>{}(all));
        if (usable(path_)) return;
        TempDir made;
        {
            auto db = lock_and_open_library(made / "library.db");
            if (!db) throw std::runtime_error("making the template library: " + db.error().text());
        }  // closing checkpoints the WAL into the file: the file is the whole library
        const auto part = path_.string() + fmt::format(".{}.part", ::getpid());
        std::filesystem::copy_file(made / "library.db", part,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(part, path_);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    // It only ever appears whole, by the rename; opening it with SQLite
    // would leave WAL companions beside it.
    static bool usable(const std::filesystem::path& path) { return std::filesystem::exists(path); }
    std::filesystem::path path_;
};

const Template& the_template() {
    static const Template t;
    return t;
}

}  // namespace

TestLibrary::TestLibrary() : path_(dir_ / "library.db"), db_(Connection(), std::nullopt) {
    std::filesystem::copy_file(the_template().path(), path_);
    db_ = expect_ok(lock_and_open_library(path_), "opening a new library");
}

TestLibrary::TestLibrary(const OpenOptions& options)
    : path_(dir_ / "library.db"), db_(Connection(), std::nullopt) {
    db_ = expect_ok(lock_and_open_library(path_, options), "opening a new library");
}

Db TestLibrary::share() {
    return expect_ok(share_store(db_), "sharing the library");
}

void expect_ok(StoreResult<void> result, std::string_view what) {
    if (!result) {
        ADD_FAILURE() << what << " failed: " << result.error().text();
        throw std::runtime_error(result.error().text());
    }
}

void build_database_at_version(const std::filesystem::path& path, int version) {
    auto conn = Connection::open(path.string());
    if (!conn) throw std::runtime_error(conn.error().text());
    auto scripts = migration_scripts();
    if (!set_pragma(*conn, "journal_mode", "WAL")) throw std::runtime_error("WAL");
    (void)set_pragma(*conn, "recursive_triggers", 0);
    for (int n = 1; n <= version; ++n) {
        auto r = execute_batch(*conn, scripts[static_cast<std::size_t>(n - 1)].sql);
        if (!r) throw std::runtime_error("script " + std::to_string(n) + ": " + r.error().text());
    }
    if (!set_pragma(*conn, "user_version", version)) throw std::runtime_error("user_version");
}

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string run_command(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << "command failed: " << command << "\n" << out;
    return out;
}

}  // namespace vz::store::testing
