#include "vz-store/restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "vz-core/utf8.h"
#include "vz-store/backups.h"
#include "vz-store/library.h"
#include "vz-store/migrations.h"
#include "vz-store/restored.h"
#include "vz-store/statement.h"

namespace vz::store {

namespace fs = std::filesystem;

namespace {

StoreError not_restorable(std::string_view reason) {
    return StoreError::refused(fmt::format(fmt::runtime(kNotRestorable), reason));
}

std::uint32_t current_version() {
    return static_cast<std::uint32_t>(migration_scripts().size());
}

// The six files a restore moves aside, and the secrets database's rollback
// journal, which it keeps while a write is under way.
constexpr std::array<std::string_view, 7> kAsideNames{
    "library.db",         "library.db-wal",     "library.db-shm",        "access.secrets",
    "access.secrets-wal", "access.secrets-shm", "access.secrets-journal"};

bool exists_following(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

void put_back(const fs::path& folder, const std::optional<fs::path>& aside) {
    if (!aside) return;
    for (std::string_view name : kAsideNames) {
        std::error_code ec;
        fs::rename(*aside / name, folder / name, ec);
    }
}

// Copies the bytes into a new file made 0600 from the start.
StoreResult<void> copy_owner_only(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return std::unexpected(StoreError::io(to, errno != 0 ? errno : EIO));
    int fd = -1;
    do {
        fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(StoreError::io(to, errno));
    std::array<char, 1 << 16> buf;
    int error = 0;
    while (in) {
        in.read(buf.data(), buf.size());
        std::size_t n = static_cast<std::size_t>(in.gcount());
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, buf.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        if (error != 0) break;
    }
    if (error == 0 && in.bad()) error = EIO;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error != 0) return std::unexpected(StoreError::io(to, error));
    return {};
}

StoreResult<void> write_text_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(StoreError::io(path, errno != 0 ? errno : EIO));
    out << text;
    out.close();
    if (!out) return std::unexpected(StoreError::io(path, errno != 0 ? errno : EIO));
    return {};
}

std::optional<std::int64_t> backup_made_at(const fs::path& path, const struct stat& st) {
    const std::string name = path.filename().string();
    if (core::is_valid_utf8(name)) {
        if (auto t = parse_backup_file_name(name)) return t;
    }
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

StoreResult<BackupCheck> check_backup_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(StoreError::io(path, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_restorable(kNotAFile));
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos) return std::unexpected(not_restorable(kCantBeOpened));
    auto conn = Connection::open(text, SQLITE_OPEN_READONLY);
    if (!conn) return std::unexpected(not_restorable(kCantBeOpened));
    // A file from outside: SQLite's defensive settings before anything is
    // read, and, since it is only read here, none of its triggers or views.
    if (!harden_connection(*conn)) return std::unexpected(not_restorable(kCantBeOpened));
    sqlite3* h = conn->handle();
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);

    auto quick = read_pragma(*conn, "quick_check", first_text);
    if (!quick) return std::unexpected(not_restorable(kCantBeRead));
    if (*quick != "ok") return std::unexpected(not_restorable(kDamaged));
    auto version = read_pragma(*conn, "user_version", first_u32);
    if (!version) return std::unexpected(StoreError(std::move(version.error())));
    if (*version > current_version()) {
        return std::unexpected(StoreError::refused(std::string(kBackupNewer)));
    }
    if (*version < kOldestRestorableVersion) return std::unexpected(not_restorable(kTooOld));
    auto difference = schema_difference(*conn, *version, migration_scripts());
    if (!difference) return std::unexpected(not_restorable(kCantBeRead));
    if (*difference) {
        return std::unexpected(
            not_restorable(fmt::format(fmt::runtime(kNotLibrarySchema), **difference)));
    }
    BackupCheck check;
    std::uint64_t* counts[] = {&check.people, &check.devices, &check.sources};
    constexpr std::array<std::string_view, 3> kCounts{
        "SELECT count(*) FROM users WHERE removed_at IS NULL",
        "SELECT count(*) FROM devices WHERE removed_at IS NULL AND kind IN ('personal', 'shared')",
        "SELECT count(*) FROM sources"};
    for (std::size_t i = 0; i < kCounts.size(); ++i) {
        auto n = query_one(*conn, kCounts[i], {}, first_i64);
        if (!n) return std::unexpected(not_restorable(kNotLibraryTables));
        *counts[i] = *n < 0 ? 0 : static_cast<std::uint64_t>(*n);
    }
    check.made_at = backup_made_at(path, st);
    return check;
}

StoreResult<RestoreOutcome> restore_backup(const fs::path& folder, const fs::path& backup,
                                           std::int64_t now, const RestoreOptions& options) {
    auto step = [&](RestoreStep s) -> StoreResult<void> {
        if (options.before_step) return options.before_step(s);
        return {};
    };
    auto check = check_backup_file(backup);
    if (!check) return std::unexpected(std::move(check.error()));
    {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(StoreError::io(folder, ec.value()));
    }
    const fs::path library = folder / kLibraryFile;
    bool current = false;
    {
        struct stat st {};
        if (::stat(library.c_str(), &st) == 0) {
            if (::stat(library.c_str(), &st) != 0) {
                return std::unexpected(StoreError::io(library, errno));
            }
            current = st.st_size > 0;
        }
    }
    if (current) {
        auto opened = lock_and_open_library(library);
        if (!opened) {
            if (opened.error().kind() == StoreErrorKind::InUse) {
                return std::unexpected(StoreError::refused(std::string(kLibraryRunning)));
            }
            return std::unexpected(std::move(opened.error()));
        }
    }
    // The secrets database goes aside whenever there is one, with or without a
    // current library: a restored library must never take on another
    // library's PINs and app passwords.
    bool secrets = false;
    for (std::string_view name : kAsideNames) {
        if (name.starts_with("access.secrets") && exists_following(folder / name)) secrets = true;
    }
    std::optional<fs::path> aside;
    if (current || secrets) {
        const fs::path dir = folder / fmt::format("{}{}", kAsidePrefix, now);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected(StoreError::io(dir, ec.value()));
        aside = dir;
        if (auto s = step(RestoreStep::MoveAside); !s) {
            put_back(folder, aside);
            return std::unexpected(std::move(s.error()));
        }
        for (std::string_view name : kAsideNames) {
            if (!current && !name.starts_with("access.secrets")) continue;
            const fs::path from = folder / name;
            if (!exists_following(from)) continue;
            std::error_code rename_ec;
            fs::rename(from, dir / name, rename_ec);
            if (rename_ec) {
                put_back(folder, aside);
                return std::unexpected(StoreError::io(from, rename_ec.value()));
            }
        }
    }
    const fs::path staging = folder / kStagingFile;
    const fs::path staging_wal = folder / fmt::format("{}-wal", kStagingFile);
    const fs::path staging_shm = folder / fmt::format("{}-shm", kStagingFile);
    const fs::path staging_lock = folder / fmt::format("{}.lock", kStagingFile);
    for (const fs::path& p : {staging, staging_wal, staging_shm, staging_lock}) remove_quietly(p);

    auto fail = [&](StoreError e) -> StoreResult<RestoreOutcome> {
        remove_quietly(staging);
        put_back(folder, aside);
        return std::unexpected(std::move(e));
    };
    if (auto s = step(RestoreStep::CopyStaging); !s) return fail(std::move(s.error()));
    if (auto c = copy_owner_only(backup, staging); !c) return fail(std::move(c.error()));
    if (auto s = step(RestoreStep::SetMode); !s) return fail(std::move(s.error()));
    if (::chmod(staging.c_str(), 0600) != 0) return fail(StoreError::io(staging, errno));

    StoreResult<void> marked = [&]() -> StoreResult<void> {
        if (auto s = step(RestoreStep::OpenStaging); !s) return s;
        OpenOptions outside;
        outside.untrusted_file = true;
        auto db = lock_and_open_library(staging, outside);
        if (!db) return std::unexpected(std::move(db.error()));
        if (auto s = step(RestoreStep::MarkStaging); !s) return s;
        return reset_access_after_restore(*db, now, check->made_at);
    }();
    if (!marked) {
        remove_quietly(staging_wal);
        remove_quietly(staging_shm);
    }
    remove_quietly(staging_lock);
    if (!marked) return fail(std::move(marked.error()));
    if (exists_following(staging_wal) || exists_following(staging_shm)) {
        return fail(StoreError::corrupt(std::string(kNotClosedCleanly)));
    }
    if (auto s = step(RestoreStep::PlaceStaging); !s) return fail(std::move(s.error()));
    {
        std::error_code ec;
        fs::rename(staging, library, ec);
        if (ec) return fail(StoreError::io(library, ec.value()));
    }
    return RestoreOutcome{std::move(*check), aside};
}

StoreResult<BackupCheck> stage_pending_restore(const fs::path& folder, const fs::path& backup) {
    auto check = check_backup_file(backup);
    if (!check) return check;
    std::error_code ec;
    const fs::path canonical = fs::canonical(backup, ec);
    if (ec) return std::unexpected(StoreError::io(backup, ec.value()));
    std::string text = canonical.string();
    if (!core::is_valid_utf8(text)) {
        std::string fixed;
        for (unsigned char c : text)
            fixed += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\uFFFD";
        text = std::move(fixed);
    }
    if (auto w = write_text_file(folder / kPendingFile, text); !w) {
        return std::unexpected(std::move(w.error()));
    }
    return check;
}

std::optional<std::string> read_pending_restore(const fs::path& folder) {
    std::ifstream in(folder / kPendingFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !core::is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void clear_pending_restore(const fs::path& folder) {
    remove_quietly(folder / kPendingFile);
}

std::optional<StoreResult<RestoreOutcome>> run_pending_restore(const fs::path& folder,
                                                               std::int64_t now) {
    auto pending = read_pending_restore(folder);
    if (!pending) return std::nullopt;
    clear_pending_restore(folder);
    auto result = restore_backup(folder, fs::path(*pending), now);
    if (!result) {
        (void)write_text_file(folder / kFailedFile, result.error().text());
    } else {
        remove_quietly(folder / kFailedFile);
    }
    return result;
}

}  // namespace vz::store
