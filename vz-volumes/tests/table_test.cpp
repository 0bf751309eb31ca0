#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vz-volumes/volumes.h"

namespace vz::volumes {
namespace {

namespace fs = std::filesystem;

const fs::path kData = VZ_TEST_DATA;

// A by-uuid folder whose links lead to devices every Linux system has.
class ByUuid {
  public:
    ByUuid() {
        std::string pattern = (fs::temp_directory_path() / "vz-byuuid-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::create_symlink("/dev/null", dir_ / "1111-AAAA");
        fs::create_symlink("/dev/zero", dir_ / "2222-BBBB");
        // A link that leads on through another link.
        fs::create_symlink("/dev/full", dir_ / "chain");
        fs::create_symlink(dir_ / "chain", dir_ / "3333-CCCC");
        fs::create_symlink("/nonexistent/device", dir_ / "9999-DEAD");
    }
    ~ByUuid() { fs::remove_all(dir_); }
    const fs::path& path() const { return dir_; }

  private:
    fs::path dir_;
};

std::optional<std::string> none() {
    return std::nullopt;
}

TEST(MountTable, ParsesEveryKindOfLineInOrder) {
    ByUuid by_uuid;
    std::vector<Mount> mounts = read_mounts_from(kData / "mountinfo-desktop", by_uuid.path());
    const std::vector<Mount> expected = {
        {"/proc", "proc", "proc", none()},
        {"/", "ext4", "/dev/null", "1111-AAAA"},
        {"/boot/efi", "vfat", "/dev/zero", "2222-BBBB"},
        {"/tmp", "tmpfs", "tmpfs", none()},
        {"/media/u/DISK", "vfat", "/dev/full", "3333-CCCC"},
        {"/media/u/My Disk", "exfat", "/dev/sdc1", none()},
        {"/media/u/Tab\tName\\x", "ntfs3", "/dev/sdc2", none()},
        {"/mnt/nas", "nfs4", "nas.local:/export/music", none()},
        {"/mnt/old-nas", "nfs", "192.168.1.11:/volume1/music", none()},
        {"/mnt/share", "cifs", "//server/share", none()},
        {"/mnt/sshfs", "fuse.sshfs", "u@host:/music", none()},
        {"/srv/music", "ext4", "/dev/null", "1111-AAAA"},
        {"/media/u/USB", "ext4", "/dev/sdd1", none()},
        {"/media/u/USB", "vfat", "/dev/sde1", none()},
        {"/media/u/DISK2", "btrfs", "/dev/sdf1", none()},
        {"/mnt/zpool", "zfs", "tank/music", none()},
        {"/home/u/.cache/doc", "fuse.portal", "portal", none()},
    };
    EXPECT_EQ(mounts, expected);
}

TEST(MountTable, LinesThatDoNotParse) {
    for (const char* line : {"", "this line has no separator field at all", "1 2 - ext4",
                             "36 35 98:0 /mnt1 /mnt2 rw - ext3", "1 2 3 4 -", "1 - a b",
                             "36 35 98:0 / /mnt rw -- ext4 /dev/x rw"}) {
        EXPECT_EQ(parse_mountinfo_line(line), std::nullopt) << line;
    }
    // The fewest fields that parse: five, a lone hyphen, type and source.
    auto mount = parse_mountinfo_line("1 2 3:4 / /m - ext4 src");
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, "/m");
    EXPECT_EQ(mount->fs_type, "ext4");
    EXPECT_EQ(mount->mount_source, "src");
    // The first lone hyphen ends the optional fields.
    mount = parse_mountinfo_line("1 2 3:4 / /m rw shared:1 master:2 - xfs /dev/sda1 rw");
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->fs_type, "xfs");
    EXPECT_EQ(mount->mount_source, "/dev/sda1");
    // Two spaces in a row make an empty field, so the mount point moves.
    mount = parse_mountinfo_line("1 2 3:4  / /m - ext4 src");
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, "/");
}

TEST(MountTable, CarriageReturnsEndLinesToo) {
    std::vector<Mount> mounts = read_mounts_from(kData / "mountinfo-crlf", "/nonexistent");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].mount_point, "/data");
    EXPECT_EQ(mounts[1].fs_type, "XFS");
    EXPECT_EQ(mounts[1].mount_source, "/dev/vdb");
}

TEST(MountTable, UnreadableOrNotUtfEightGivesNoMounts) {
    EXPECT_TRUE(read_mounts_from(kData / "mountinfo-not-utf8").empty());
    EXPECT_TRUE(read_mounts_from(kData / "no-such-file").empty());
}

TEST(MountTable, EscapesInMountPoints) {
    std::vector<Mount> mounts = read_mounts_from(kData / "mountinfo-escapes", "/nonexistent");
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mount_point, "/media/café");
    EXPECT_EQ(mounts[1].mount_point, "/media/odd\uFFFDx");
    EXPECT_EQ(mounts[2].mount_point, "/media/back\\slash\\12x");
}

TEST(MountTable, UnescapeField) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"My\\040Disk", "My Disk"},
        {"a\\011b", "a\tb"},
        {"a\\012b", "a\nb"},
        {"a\\134b", "a\\b"},
        {"\\101\\102", "AB"},
        {"caf\\303\\251", "café"},
        {"\\777", "\uFFFD"},                           // 511 is 255 as a byte, not UTF-8 alone
        {std::string("\\400"), std::string(1, '\0')},  // 256 wraps to 0
        {"\\08x", "\\08x"},
        {"\\04", "\\04"},
        {"end\\", "end\\"},
        {"\\\\040", "\\ "},
        {"plain", "plain"},
        {"", ""},
        {"\xe2\x82 x", "\uFFFD x"},  // a cut character is one replacement
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_mount_field(c.in), c.out) << c.in;
}

TEST(MountTable, DeviceIdentifiersComeFromTheByUuidLinks) {
    ByUuid by_uuid;
    struct Case {
        std::string source;
        std::optional<std::string> uuid;
    };
    const Case cases[] = {
        {"/dev/null", "1111-AAAA"},
        {"/dev/zero", "2222-BBBB"},
        {"/dev/full", "3333-CCCC"},
        {"/dev/../dev/null", "1111-AAAA"},  // compared after resolving
        {"/dev/no-such-disk", none()},
        {"/dev/", none()},
        {"/devnull", none()},
        {"dev/null", none()},
        {"tmpfs", none()},
    };
    for (const Case& c : cases) {
        auto mount =
            parse_mountinfo_line("1 2 3:4 / /m rw - ext4 " + c.source + " rw", by_uuid.path());
        ASSERT_TRUE(mount.has_value());
        EXPECT_EQ(mount->fs_uuid, c.uuid) << c.source;
    }
    // Without the folder there are no identifiers.
    auto mount = parse_mountinfo_line("1 2 3:4 / /m rw - ext4 /dev/null rw", "/nonexistent");
    EXPECT_EQ(mount->fs_uuid, none());
}

TEST(StableInodes, OnlyTheListedTypesExactly) {
    for (const char* type :
         {"ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "jfs", "reiserfs", "bcachefs"}) {
        EXPECT_TRUE(keeps_stable_inodes(type)) << type;
    }
    for (const char* type :
         {"EXT4", "Btrfs", "XFS", "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "nfs", "nfs4",
          "cifs", "smb3", "tmpfs", "overlay", "fuse.sshfs", "ext4 ", "", "ext"}) {
        EXPECT_FALSE(keeps_stable_inodes(type)) << type;
    }
}

TEST(Location, WhereEachPathLies) {
    ByUuid by_uuid;
    std::vector<Mount> mounts = read_mounts_from(kData / "mountinfo-desktop", by_uuid.path());
    struct Case {
        std::string path;
        std::optional<std::string> uuid;
        std::string type;
        std::string inside;
        bool stable;
    };
    const Case cases[] = {
        {"/home/u/Music/a.flac", "1111-AAAA", "ext4", "home/u/Music/a.flac", true},
        {"/", "1111-AAAA", "ext4", "", true},
        {"/media/u/DISK/Music", "3333-CCCC", "vfat", "Music", false},
        {"/media/u/DISK", "3333-CCCC", "vfat", "", false},
        // A longer name is not inside a shorter mount point.
        {"/media/u/DISKETTE/x", "1111-AAAA", "ext4", "media/u/DISKETTE/x", true},
        {"/media/u/DISK2/x", none(), "btrfs", "x", true},
        {"/media/u/My Disk/a", none(), "exfat", "a", false},
        {"/media/u/Tab\tName\\x/b", none(), "ntfs3", "b", false},
        {"/mnt/nas/Album/t.flac", none(), "nfs4", "Album/t.flac", false},
        {"/mnt/old-nas/x", none(), "nfs", "x", false},
        {"/mnt/share/x", none(), "cifs", "x", false},
        {"/mnt/sshfs/x", none(), "fuse.sshfs", "x", false},
        // Two mounts on one point: the later is on top.
        {"/media/u/USB/song.mp3", none(), "vfat", "song.mp3", false},
        // A bind mount is a mount point of its own.
        {"/srv/music/a", "1111-AAAA", "ext4", "a", true},
        {"/mnt/zpool/a", none(), "zfs", "a", true},
        {"/boot/efi/EFI", "2222-BBBB", "vfat", "EFI", false},
        {"/proc/self", none(), "proc", "self", false},
    };
    for (const Case& c : cases) {
        VolumeLocation location = location_among(mounts, c.path);
        VolumeLocation expected{c.uuid, c.type, fs::path(c.inside), c.stable};
        EXPECT_EQ(location, expected) << c.path;
    }
}

TEST(Location, NoMountsNoLocation) {
    EXPECT_EQ(location_among({}, "/home/u/x"), VolumeLocation{});
    EXPECT_EQ(choose_mount({}, "/home/u/x"), std::nullopt);
    // Without "/" a path outside every mount point lies nowhere.
    std::vector<Mount> mounts = {{"/media/a", "vfat", "/dev/sdb1", none()}};
    EXPECT_EQ(location_among(mounts, "/media/b/x"), VolumeLocation{});
    EXPECT_EQ(location_among(mounts, "/media/a/x").fs_type, "vfat");
}

}  // namespace
}  // namespace vz::volumes
