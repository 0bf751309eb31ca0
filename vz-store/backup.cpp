#include "vz-store/backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "vz-store/backups.h"
#include "vz-store/reads.h"

namespace vz::store {

namespace {

// Two backups made at once would share the temporary name of their
// millisecond; they are made one after the other.
std::mutex g_backup_mutex;

constexpr std::string_view kStripAccessData =
    "DELETE FROM device_asks;"
    "DELETE FROM invite_arrivals;"
    "DELETE FROM invites;"
    "DELETE FROM listeners;"
    "DELETE FROM settings WHERE substr(key, 1, 7) = 'access.';"
    "VACUUM;";

StoreResult<void> strip_and_check(const std::filesystem::path& temp) {
    auto copy = Connection::open(temp.string());
    if (!copy) return std::unexpected(StoreError(std::move(copy.error())));
    if (auto mode = set_pragma_checked(*copy, "journal_mode", "DELETE", first_text); !mode) {
        return std::unexpected(StoreError(std::move(mode.error())));
    }
    if (auto r = set_pragma(*copy, "secure_delete", 1); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    if (auto r = execute_batch(*copy, kStripAccessData); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    auto answer = run_quick_check(*copy);
    if (!answer) return std::unexpected(StoreError(std::move(answer.error())));
    if (*answer != "ok") {
        return std::unexpected(
            StoreError::corrupt(fmt::format(fmt::runtime(kBackupNotChecked), *answer)));
    }
    return {};
}

StoreResult<std::filesystem::path> make_into(Db& db, const std::filesystem::path& folder,
                                             const std::filesystem::path& temp,
                                             std::int64_t now_ms) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(StoreError::io(temp, errno));
    ::close(fd);
    if (auto r = copy_database_to(db, temp); !r) return std::unexpected(StoreError(r.error()));
    if (auto r = strip_and_check(temp); !r) return std::unexpected(r.error());
    if (::chmod(temp.c_str(), 0600) != 0) return std::unexpected(StoreError::io(temp, errno));
    const std::filesystem::path final_path = folder / backup_file_name(now_ms);
    // rename replaces a backup of the same second in one step.
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        return std::unexpected(StoreError::io(final_path, errno));
    }
    return final_path;
}

}  // namespace

StoreResult<std::filesystem::path> make_backup(Db& db, const std::filesystem::path& folder,
                                               std::int64_t now_ms) {
    std::lock_guard lock(g_backup_mutex);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(StoreError::io(folder, ec.value()));
    const std::filesystem::path temp = folder / fmt::format(".vinzel-{}.tmp", now_ms);
    // Left behind by a backup that did not finish: backups of this process
    // run one at a time, so nothing else writes it now.
    ::unlink(temp.c_str());
    auto made = make_into(db, folder, temp, now_ms);
    if (!made) {
        ::unlink(temp.c_str());
        return made;
    }
    const auto backups = list_backups_in_folder(folder);
    for (std::size_t i = kBackupsRetained; i < backups.size(); ++i) {
        if (backups[i].path != *made) ::unlink(backups[i].path.c_str());
    }
    return made;
}

}  // namespace vz::store
