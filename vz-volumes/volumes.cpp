#include "vz-volumes/volumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "vz-core/utf8.h"

namespace vz::volumes {
namespace fs = std::filesystem;
namespace {

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

std::optional<std::string> read_whole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    std::array<char, 16384> chunk{};
    while (true) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The identifier of a device: the by-uuid link that leads to it.
std::optional<std::string> device_uuid(std::string_view source, const fs::path& by_uuid_dir) {
    std::error_code ec;
    fs::path device = fs::canonical(fs::path(source), ec);
    if (ec) return std::nullopt;
    fs::directory_iterator it(by_uuid_dir, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code link_ec;
        fs::path target = fs::canonical(it->path(), link_ec);
        if (link_ec) continue;
        if (target == device) return core::lossy_utf8(it->path().filename().native());
    }
    return std::nullopt;
}

// Whether the path's components begin with all of the mount point's.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (const fs::path& part : prefix) {
        if (part.empty()) continue;  // a trailing separator
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

// The path's components after the mount point's, joined.
fs::path relative_to(const fs::path& path, const fs::path& mount_point) {
    auto p = path.begin();
    for (const fs::path& part : mount_point) {
        if (part.empty()) continue;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

}  // namespace

bool keeps_stable_inodes(std::string_view fs_type) {
    static constexpr std::array<std::string_view, 10> kStable = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "jfs", "reiserfs", "bcachefs"};
    for (std::string_view type : kStable) {
        if (type == fs_type) return true;
    }
    return false;
}

std::string unescape_mount_field(std::string_view field) {
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
            is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            bytes += static_cast<char>(value % 256);
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    return core::lossy_utf8(bytes);
}

std::optional<Mount> parse_mountinfo_line(std::string_view line, const fs::path& by_uuid_dir) {
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    std::size_t hyphen = 0;
    while (hyphen < fields.size() && fields[hyphen] != "-") ++hyphen;
    if (hyphen + 2 >= fields.size()) return std::nullopt;
    if (fields.size() < 5) return std::nullopt;
    Mount mount;
    mount.mount_point = unescape_mount_field(fields[4]);
    mount.fs_type = std::string(fields[hyphen + 1]);
    mount.mount_source = std::string(fields[hyphen + 2]);
    if (mount.mount_source.starts_with("/dev/")) {
        mount.fs_uuid = device_uuid(mount.mount_source, by_uuid_dir);
    }
    return mount;
}

std::vector<Mount> parse_mountinfo(std::string_view text, const fs::path& by_uuid_dir) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto mount = parse_mountinfo_line(line, by_uuid_dir))
            mounts.push_back(*std::move(mount));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return mounts;
}

std::vector<Mount> read_mounts_from(const fs::path& mountinfo, const fs::path& by_uuid_dir) {
    std::optional<std::string> text = read_whole(mountinfo);
    if (!text || !core::is_valid_utf8(*text)) return {};
    return parse_mountinfo(*text, by_uuid_dir);
}

std::vector<Mount> read_mounts() {
    return read_mounts_from(kMountInfoPath, kByUuidDir);
}

std::optional<Mount> choose_mount(const std::vector<Mount>& mounts, const fs::path& canonical) {
    const Mount* best = nullptr;
    for (const Mount& mount : mounts) {
        if (!starts_with_components(canonical, fs::path(mount.mount_point))) continue;
        if (!best || mount.mount_point.size() >= best->mount_point.size()) best = &mount;
    }
    if (!best) return std::nullopt;
    return *best;
}

VolumeLocation location_among(const std::vector<Mount>& mounts, const fs::path& canonical) {
    VolumeLocation location;
    std::optional<Mount> mount = choose_mount(mounts, canonical);
    if (!mount) return location;
    location.fs_uuid = mount->fs_uuid;
    location.fs_type = mount->fs_type;
    location.path_in_volume = relative_to(canonical, fs::path(mount->mount_point));
    location.stable_inodes = keeps_stable_inodes(mount->fs_type);
    return location;
}

std::optional<Mount> find_mount_of(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return choose_mount(read_mounts(), canonical);
}

VolumeLocation locate_on_volume(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return {};
    return location_among(read_mounts(), canonical);
}

}  // namespace vz::volumes
