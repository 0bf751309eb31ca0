#include "vz-store/backups.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-store/error.h"
#include "vz-store/statement.h"
#include "vz-store/store_log.h"

namespace vz::store {

namespace {

constexpr std::string_view kBackupPrefix = "vinzel-";
constexpr std::string_view kBackupSuffix = ".backup";

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 to the proleptic Gregorian date, on 400-year eras.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return Civil{m <= 2 ? y + 1 : y, m, d};
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Moment {
    Civil date;
    unsigned hour, minute, second;
};

Moment moment_of(std::int64_t ms) {
    const std::int64_t seconds = floor_div(ms, 1000);
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t in_day = seconds - days * 86400;
    return Moment{civil_from_days(days), static_cast<unsigned>(in_day / 3600),
                  static_cast<unsigned>((in_day % 3600) / 60), static_cast<unsigned>(in_day % 60)};
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
std::optional<T> parse_number(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string file_name_text(const std::filesystem::path& p) {
    // Names are raw bytes; invalid UTF-8 never passes the name checks anyway.
    return p.filename().string();
}

std::uint64_t seconds_now() {
    const std::int64_t ms = core::now_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

}  // namespace

std::string backup_file_name(std::int64_t ms) {
    const Moment m = moment_of(ms);
    return fmt::format("vinzel-{:04}{:02}{:02}-{:02}{:02}{:02}.backup", m.date.year, m.date.month,
                       m.date.day, m.hour, m.minute, m.second);
}

std::string backup_date_text(std::int64_t ms) {
    const Moment m = moment_of(ms);
    return fmt::format("{:04}-{:02}-{:02}", m.date.year, m.date.month, m.date.day);
}

std::optional<std::int64_t> parse_backup_file_name(std::string_view name) {
    if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupSuffix)) return std::nullopt;
    std::string_view mid = name.substr(kBackupPrefix.size(),
                                       name.size() - kBackupPrefix.size() - kBackupSuffix.size());
    if (name.size() < kBackupPrefix.size() + kBackupSuffix.size()) return std::nullopt;
    if (mid.size() != 15 || mid[8] != '-') return std::nullopt;
    if (!all_digits(mid.substr(0, 8)) || !all_digits(mid.substr(9))) return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        return static_cast<unsigned>(*parse_number<unsigned>(mid.substr(at, n)));
    };
    const std::int64_t year = num(0, 4);
    const unsigned month = num(4, 2), day = num(6, 2);
    const unsigned hour = num(9, 2), minute = num(11, 2), second = num(13, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t ms = days_from_civil(year, month, day) * 86'400'000 +
                            static_cast<std::int64_t>(hour * 3600 + minute * 60 + second) * 1000;
    if (backup_file_name(ms) != name) return std::nullopt;  // 30 February and the like
    return ms;
}

std::vector<BackupFile> list_backups_in_folder(const std::filesystem::path& folder) {
    std::vector<BackupFile> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        auto made = parse_backup_file_name(name);
        if (!made) continue;
        const std::filesystem::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(BackupFile{name, path, *made, static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    std::stable_sort(out.begin(), out.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.made_at != b.made_at) return a.made_at > b.made_at;
        return a.name > b.name;
    });
    return out;
}

std::filesystem::path upgrade_backup_path(const std::filesystem::path& db_path,
                                          std::uint32_t version, std::uint64_t seconds) {
    std::string file = db_path.has_filename() ? file_name_text(db_path) : "library.db";
    const std::string name = fmt::format("{}.v{}-{}.backup", file, version, seconds);
    std::filesystem::path out = db_path;
    if (db_path.has_filename()) {
        out.replace_filename(name);
    } else {
        out /= name;
    }
    return out;
}

std::filesystem::path upgrade_backup_path(const std::filesystem::path& db_path,
                                          std::uint32_t version) {
    return upgrade_backup_path(db_path, version, seconds_now());
}

std::optional<UpgradeBackupName> parse_upgrade_backup_name(std::string_view db_file_name,
                                                           std::string_view name) {
    const std::string head = fmt::format("{}.v", db_file_name);
    if (!name.starts_with(head) || !name.ends_with(kBackupSuffix)) return std::nullopt;
    if (name.size() < head.size() + kBackupSuffix.size()) return std::nullopt;
    std::string_view mid =
        name.substr(head.size(), name.size() - head.size() - kBackupSuffix.size());
    const auto dash = mid.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view v = mid.substr(0, dash), s = mid.substr(dash + 1);
    if (!all_digits(v) || !all_digits(s) || v.size() > 20 || s.size() > 20) return std::nullopt;
    auto version = parse_number<std::uint32_t>(v);
    auto seconds = parse_number<std::uint64_t>(s);
    if (!version || !seconds) return std::nullopt;
    return UpgradeBackupName{*version, *seconds};
}

std::vector<UpgradeBackup> list_upgrade_backups(const std::filesystem::path& db_path) {
    std::vector<UpgradeBackup> out;
    if (!db_path.has_filename()) return out;
    const std::string db_name = file_name_text(db_path);
    std::filesystem::path folder = db_path.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    const std::filesystem::path canonical_db = std::filesystem::canonical(db_path, ec);
    const bool know_db = !ec;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!core::is_valid_utf8(name)) continue;
        auto parsed = parse_upgrade_backup_name(db_name, name);
        if (!parsed) continue;
        const std::filesystem::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (know_db) {
            std::error_code ec2;
            auto canonical = std::filesystem::canonical(path, ec2);
            if (!ec2 && canonical == canonical_db) continue;
        }
        const std::uint64_t modified =
            st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
        out.push_back(UpgradeBackup{path, name, parsed->seconds,
                                    static_cast<std::uint64_t>(st.st_size), modified,
                                    parsed->version});
    }
    ::closedir(dir);
    std::stable_sort(out.begin(), out.end(), [](const UpgradeBackup& a, const UpgradeBackup& b) {
        if (a.made != b.made) return a.made > b.made;
        if (a.version != b.version) return a.version > b.version;
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.name > b.name;
    });
    return out;
}

std::optional<std::uint32_t> parse_backups_keep(std::string_view text) {
    std::string_view t = core::trim_unicode_space(text);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (!all_digits(t)) return std::nullopt;
    auto n = parse_number<std::uint64_t>(t);
    if (!n || *n < 1 || *n > 20) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

std::optional<std::string> check_upgrade_backup(const std::filesystem::path& path,
                                                std::uint32_t version) {
    auto conn = Connection::open(path.string(), read_only_open_flags());
    if (!conn) return fmt::format("it does not open: {}", conn.error().text());
    auto answer = read_pragma(*conn, "quick_check", first_text);
    if (!answer) return fmt::format("it cannot be read: {}", answer.error().text());
    if (*answer != "ok") return fmt::format("SQLite finds it damaged: {}", *answer);
    auto found = read_pragma(*conn, "user_version", first_u32);
    if (!found) return found.error().text();
    if (*found != version) {
        return fmt::format("it is at schema {}, not {} as its name says", *found, version);
    }
    return std::nullopt;
}

std::vector<UpgradeBackup> upgrade_backups_beyond_keep(const std::filesystem::path& db_path,
                                                       std::uint32_t keep) {
    auto list = list_upgrade_backups(db_path);
    const std::size_t k = keep == 0 ? 1 : keep;
    if (list.size() <= k) return {};
    return std::vector<UpgradeBackup>(list.begin() + static_cast<std::ptrdiff_t>(k), list.end());
}

std::vector<UpgradeBackup> prune_old_backups(const std::filesystem::path& db_path,
                                             std::uint32_t keep,
                                             const std::optional<std::vector<std::string>>& names) {
    auto list = list_upgrade_backups(db_path);
    const std::size_t k = keep == 0 ? 1 : keep;
    if (list.size() <= k) return {};
    if (auto why = check_upgrade_backup(list.front().path, list.front().version)) {
        store_log(LogLevel::Warn, kBackupsLogTarget, kOlderBackupsKept,
                  {{"newest", list.front().path.string()}, {"why", *why}});
        return {};
    }
    std::vector<UpgradeBackup> removed;
    for (std::size_t i = k; i < list.size(); ++i) {
        const auto& backup = list[i];
        if (names && std::find(names->begin(), names->end(), backup.name) == names->end()) {
            continue;
        }
        if (::unlink(backup.path.c_str()) != 0) {
            store_log(LogLevel::Warn, kBackupsLogTarget, kOldBackupNotRemoved,
                      {{"path", backup.path.string()}, {"error", os_error_text(errno)}});
            continue;
        }
        removed.push_back(backup);
    }
    return removed;
}

}  // namespace vz::store
