#include "vz-core/disk.h"

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

namespace vz::core {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// round(bytes / unit), halves away from zero, without overflow near the top.
std::uint64_t round_div(std::uint64_t bytes, std::uint64_t unit) {
    std::uint64_t whole = bytes / unit;
    return bytes % unit >= (unit + 1) / 2 ? whole + 1 : whole;
}

// The path itself when it exists, else its nearest existing ancestor.
std::optional<std::filesystem::path> nearest_existing(const std::filesystem::path& path) {
    std::filesystem::path at = path.empty() ? std::filesystem::path(".") : path;
    for (;;) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0) return at;
        std::filesystem::path parent = at.parent_path();
        if (parent.empty()) {
            if (at.is_relative() && at != ".") {
                at = ".";
                continue;
            }
            return std::nullopt;
        }
        if (parent == at) return std::nullopt;
        at = std::move(parent);
    }
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out;
    if (__builtin_mul_overflow(a, b, &out)) return kMax;
    return out;
}

struct UserQuota {
    std::uint64_t hard_blocks;
    std::uint64_t soft_blocks;
    std::uint64_t space_used;
};

// The calling user's block quota on the filesystem of `fd`, when the kernel
// has quotactl_fd and the answer marks the limits and the usage as valid.
std::optional<UserQuota> user_quota(int fd) {
#ifdef SYS_quotactl_fd
    struct dqblk answer {};
    long rc = ::syscall(SYS_quotactl_fd, fd, QCMD(Q_GETQUOTA, USRQUOTA),
                        static_cast<unsigned>(::getuid()), &answer);
    if (rc != 0) return std::nullopt;
    if ((answer.dqb_valid & QIF_BLIMITS) == 0 || (answer.dqb_valid & QIF_SPACE) == 0) {
        return std::nullopt;
    }
    return UserQuota{answer.dqb_bhardlimit, answer.dqb_bsoftlimit, answer.dqb_curspace};
#else
    (void)fd;
    return std::nullopt;
#endif
}

constexpr std::array<std::string_view, 7> kStorageFullPhrases = {
    "no space left on device", "disk quota exceeded", "database or disk is full", "os error 28)",
    "os error 122)",           "storage full",        "quota exceeded",
};

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
    if (bytes < 1'000'000) return fmt::format("{} KB", round_div(bytes, 1'000));
    if (bytes < 1'000'000'000) {
        return fmt::format("{} MB", std::max<std::uint64_t>(1, round_div(bytes, 1'000'000)));
    }
    if (bytes < 10'000'000'000) {
        std::uint64_t tenths = round_div(bytes, 100'000'000);
        if (tenths % 10 == 0) return fmt::format("{} GB", tenths / 10);
        return fmt::format("{}.{} GB", tenths / 10, tenths % 10);
    }
    return fmt::format("{} GB", round_div(bytes, 1'000'000'000));
}

std::optional<std::string> check_free_space(std::uint64_t needed, std::uint64_t free,
                                            std::uint64_t /*total*/, std::uint64_t reserve) {
    std::uint64_t wanted;
    if (__builtin_add_overflow(needed, reserve, &wanted)) wanted = kMax;
    if (free >= wanted) return std::nullopt;
    return fmt::format(fmt::runtime(kNeedsAboutFree), format_byte_size(wanted),
                       format_byte_size(free));
}

std::uint64_t disk_space_reserve(std::uint64_t total, std::optional<std::uint64_t> set) {
    if (set) return *set;
    std::uint64_t five_percent = saturating_mul(total / 100, 5);
    std::uint64_t reserve = five_percent > 2'000'000'000 ? five_percent : 2'000'000'000;
    return std::min<std::uint64_t>(reserve, 10'000'000'000);
}

DiskSpace apply_block_quota(DiskSpace space, std::uint64_t hard_blocks, std::uint64_t soft_blocks,
                            std::uint64_t space_used) {
    std::uint64_t limit = hard_blocks;
    if (soft_blocks != 0 && soft_blocks < limit) limit = soft_blocks;
    if (limit == 0) return space;
    std::uint64_t limit_bytes = saturating_mul(limit, 1024);
    std::uint64_t room = space_used >= limit_bytes ? 0 : limit_bytes - space_used;
    space.free = std::min(space.free, room);
    space.total = std::min(space.total, limit_bytes);
    return space;
}

std::optional<DiskSpace> disk_space_at(const std::filesystem::path& path) {
    auto at = nearest_existing(path);
    if (!at) return std::nullopt;
    struct statvfs vfs;
    if (::statvfs(at->c_str(), &vfs) != 0) return std::nullopt;
    DiskSpace space{saturating_mul(vfs.f_bavail, vfs.f_frsize),
                    saturating_mul(vfs.f_blocks, vfs.f_frsize)};
    // Non-blocking, so a FIFO (or a device that waits for a peer) cannot hang
    // the open; nothing is read from it.
    int fd = ::open(at->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return space;
    if (auto quota = user_quota(fd)) {
        space = apply_block_quota(space, quota->hard_blocks, quota->soft_blocks, quota->space_used);
    }
    ::close(fd);
    return space;
}

std::optional<std::uint64_t> filesystem_id_of(const std::filesystem::path& path) {
    auto at = nearest_existing(path);
    if (!at) return std::nullopt;
    struct stat st;
    if (::stat(at->c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

bool classify_storage_full(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view phrase : kStorageFullPhrases) {
        if (lowered.find(phrase) != std::string::npos) return true;
    }
    return false;
}

bool is_storage_full_error(const std::error_code& error) {
    if (error == std::errc::no_space_on_device) return true;
    if ((error.category() == std::system_category() ||
         error.category() == std::generic_category()) &&
        (error.value() == ENOSPC || error.value() == EDQUOT)) {
        return true;
    }
    return classify_storage_full(error.message());
}

}  // namespace vz::core
