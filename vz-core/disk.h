#pragma once
// Free space, the reserve every disk keeps, and recognising a full disk.
//
// Before anything large is written (a backup copy, a materialised library,
// downloads) callers ask `disk_space_at` for the target folder and check the
// size with `check_free_space` and a reserve from `disk_space_reserve`, so a
// full disk is met as a readable refusal instead of a write failing halfway.
// Sizes are bytes; the texts shown to people use decimal units (1 KB = 1,000).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vz::core {

// Free and total bytes of one filesystem, both lowered to the user's block
// quota when one applies. `free` is what an ordinary user may still write.
struct DiskSpace {
    std::uint64_t free = 0;
    std::uint64_t total = 0;
    friend bool operator==(const DiskSpace&, const DiskSpace&) = default;
};

// The refusal of `check_free_space`: the bytes wanted (needed plus the
// reserve) and the bytes free, each as `format_byte_size` writes them.
inline constexpr std::string_view kNeedsAboutFree = "Needs about {}; {} free";

// A fixed reserve of 100 MB, used by the store before its own backups.
inline constexpr std::uint64_t kStoreBackupReserve = 100'000'000;

// "0 KB", "2 MB", "2.5 GB", "13 GB": decimal units, halves rounded away from zero.
std::string format_byte_size(std::uint64_t bytes);

// None when `free` >= needed + reserve (the sum saturates); otherwise the
// refusal text. `total` is not used; it is taken so calls read alike.
std::optional<std::string> check_free_space(std::uint64_t needed, std::uint64_t free,
                                            std::uint64_t total, std::uint64_t reserve);

// The bytes that must stay free on a disk of `total` bytes: `set` when given
// (0 included), otherwise 5% of the total, at least 2 GB and at most 10 GB.
std::uint64_t disk_space_reserve(std::uint64_t total, std::optional<std::uint64_t> set);

// Free and total bytes of the filesystem that holds `path`, or its nearest
// existing ancestor (a path whose last components do not exist yet answers for
// the folder they would be made in), lowered to the calling user's block quota.
// None when no ancestor exists or the filesystem cannot be asked. Never blocks
// on a FIFO or a device: the path is opened read-only and non-blocking.
std::optional<DiskSpace> disk_space_at(const std::filesystem::path& path);

// The device number (st_dev) of `path` or its nearest existing ancestor,
// following symbolic links. Two folders share a filesystem when equal.
std::optional<std::uint64_t> filesystem_id_of(const std::filesystem::path& path);

// True when the text, ASCII-lower-cased, contains a storage-full phrase
// ("no space left on device", "disk quota exceeded", "database or disk is full",
// "os error 28)", "os error 122)", "storage full", "quota exceeded").
bool classify_storage_full(std::string_view text);

// True when the error is ENOSPC or EDQUOT itself, otherwise when its message
// says the storage is full (see `classify_storage_full`).
bool is_storage_full_error(const std::error_code& error);

// The quota arithmetic of `disk_space_at`, apart from the system call so it can
// be checked with any figures: limits in 1,024-byte blocks as the kernel gives
// them, `space_used` in bytes. A hard limit of 0 means no quota. Exposed for tests.
DiskSpace apply_block_quota(DiskSpace space, std::uint64_t hard_blocks, std::uint64_t soft_blocks,
                            std::uint64_t space_used);

}  // namespace vz::core
