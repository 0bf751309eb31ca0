#pragma once
// Which mounted file system a path lies on, where it sits inside it, and
// whether that kind of file system keeps inode numbers stable. Read from the
// process's own mount table and /dev/disk/by-uuid on every call, so the
// answer reflects the mounts of the moment (a disk mounted elsewhere since is
// found where it is now).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::volumes {

inline constexpr std::string_view kMountInfoPath = "/proc/self/mountinfo";
inline constexpr std::string_view kByUuidDir = "/dev/disk/by-uuid";

// Where a path lies. Every field is none (and `stable_inodes` false) when no
// mount holds the path, for example when it does not exist.
struct VolumeLocation {
    // The name of the /dev/disk/by-uuid link that leads to the mount's device.
    std::optional<std::string> fs_uuid;
    // The type as the mount table writes it (ext4, vfat, fuseblk, nfs, ...).
    std::optional<std::string> fs_type;
    // The path relative to the mount point (empty at the mount point itself).
    std::optional<std::filesystem::path> path_in_volume;
    bool stable_inodes = false;

    bool operator==(const VolumeLocation&) const = default;
};

// One line of the mount table.
struct Mount {
    std::string mount_point;  // escapes decoded
    std::string fs_type;
    std::string mount_source;
    std::optional<std::string> fs_uuid;

    bool operator==(const Mount&) const = default;
};

// Whether inode numbers of this file system type stay the same for a file
// (compared exactly: "EXT4" is not "ext4").
bool keeps_stable_inodes(std::string_view fs_type);

// A mount table field with its octal escapes ("\040" a space) decoded; a
// backslash without three octal digits stays. Invalid UTF-8 becomes U+FFFD.
std::string unescape_mount_field(std::string_view field);

// One mountinfo line; none when it does not parse. Device sources
// ("/dev/...") get their identifier from the links in `by_uuid_dir`.
std::optional<Mount> parse_mountinfo_line(std::string_view line,
                                          const std::filesystem::path& by_uuid_dir = kByUuidDir);

// Every line of a mount table that parses, in table order.
std::vector<Mount> parse_mountinfo(std::string_view text,
                                   const std::filesystem::path& by_uuid_dir = kByUuidDir);

// The process's mount table; empty when it cannot be read.
std::vector<Mount> read_mounts();
// A mount table from a file; empty when it cannot be read or is not UTF-8.
std::vector<Mount> read_mounts_from(const std::filesystem::path& mountinfo,
                                    const std::filesystem::path& by_uuid_dir = kByUuidDir);

// Of the mounts, the one holding an absolute canonical path: the longest
// mount point that is a prefix of it component by component, the later of
// two equal ones (it is mounted over the earlier).
std::optional<Mount> choose_mount(const std::vector<Mount>& mounts,
                                  const std::filesystem::path& canonical);

// Where an absolute canonical path lies among the mounts.
VolumeLocation location_among(const std::vector<Mount>& mounts,
                              const std::filesystem::path& canonical);

// The mount that holds the path (links followed); none when the path cannot
// be resolved.
std::optional<Mount> find_mount_of(const std::filesystem::path& path);

// Where the path lies now. Never fails: what cannot be found is none.
VolumeLocation locate_on_volume(const std::filesystem::path& path);

}  // namespace vz::volumes
