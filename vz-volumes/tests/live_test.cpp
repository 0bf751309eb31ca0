// The live mount table, judged by util-linux's findmnt.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vz-volumes/volumes.h"

namespace vz::volumes {
namespace {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        // A space in the name, which the mount table and findmnt both escape.
        std::string pattern = (fs::temp_directory_path() / "vz vol XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return out;
}

// findmnt's raw output writes unsafe bytes as \xHH.
std::string unhex(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Judged {
    std::string target, fstype, source, uuid;
};

// What findmnt says of the mount holding the path.
Judged findmnt(const fs::path& path) {
    std::string out =
        run("findmnt -n -r -o TARGET,FSTYPE,SOURCE,UUID -T " + shell_quote(path.string()));
    if (!out.empty() && out.back() == '\n') out.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t space = out.find(' ', start);
        fields.push_back(unhex(out.substr(start, space - start)));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    fields.resize(4);
    // A bind mount's source carries its root in brackets.
    std::string source = fields[2];
    if (source.ends_with(']')) {
        if (std::size_t open = source.rfind('['); open != std::string::npos) source.resize(open);
    }
    return {fields[0], fields[1], source, fields[3]};
}

std::string relative_text(const fs::path& path, const std::string& target) {
    fs::path rel = fs::canonical(path).lexically_relative(target);
    return rel == "." ? "" : rel.string();
}

TEST(LiveMounts, AgreeWithFindmnt) {
    TempDir temp;
    fs::create_directory(temp.path() / "inner");
    const std::vector<fs::path> paths = {
        "/", "/proc", "/proc/self/fd", temp.path(), temp.path() / "inner", VZ_SOURCE_DIR};
    bool by_uuid = fs::exists("/dev/disk/by-uuid");
    for (const fs::path& path : paths) {
        Judged judged = findmnt(path);
        ASSERT_FALSE(judged.target.empty()) << "findmnt gave nothing for " << path;
        std::optional<Mount> mount = find_mount_of(path);
        ASSERT_TRUE(mount.has_value()) << path;
        EXPECT_EQ(mount->mount_point, judged.target) << path;
        EXPECT_EQ(mount->fs_type, judged.fstype) << path;
        EXPECT_EQ(mount->mount_source, judged.source) << path;

        VolumeLocation location = locate_on_volume(path);
        EXPECT_EQ(location.fs_type, judged.fstype) << path;
        ASSERT_TRUE(location.path_in_volume.has_value()) << path;
        EXPECT_EQ(location.path_in_volume->string(), relative_text(path, judged.target)) << path;
        EXPECT_EQ(location.stable_inodes, keeps_stable_inodes(judged.fstype)) << path;
        if (!by_uuid || !mount->mount_source.starts_with("/dev/")) {
            EXPECT_EQ(location.fs_uuid, std::nullopt) << path;
        } else if (!judged.uuid.empty()) {
            EXPECT_EQ(location.fs_uuid, judged.uuid) << path;
        }
    }
}

TEST(LiveMounts, ReadMountsMatchesFindmntsTable) {
    // findmnt lists the same table, in the same order.
    std::string out = run("findmnt -n -r -o TARGET,FSTYPE");
    ASSERT_FALSE(out.empty()) << "findmnt did not run";
    std::vector<std::string> judged;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t nl = out.find('\n', start);
        std::string line = out.substr(start, nl - start);
        std::size_t space = line.find(' ');
        judged.push_back(unhex(line.substr(0, space)) + " " + line.substr(space + 1));
        start = nl == std::string::npos ? out.size() : nl + 1;
    }
    std::vector<std::string> ours;
    for (const Mount& m : read_mounts()) ours.push_back(m.mount_point + " " + m.fs_type);
    EXPECT_EQ(ours, judged);
}

TEST(LiveMounts, LinksAreFollowed) {
    TempDir temp;
    fs::create_directories(temp.path() / "real" / "album");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    VolumeLocation through_link = locate_on_volume(temp.path() / "link" / "album");
    VolumeLocation direct = locate_on_volume(temp.path() / "real" / "album");
    EXPECT_EQ(through_link, direct);
    ASSERT_TRUE(direct.path_in_volume.has_value());
    EXPECT_TRUE(direct.path_in_volume->string().ends_with("/real/album"));
}

TEST(LiveMounts, APathThatDoesNotExistLiesNowhere) {
    TempDir temp;
    EXPECT_EQ(locate_on_volume(temp.path() / "missing" / "x"), VolumeLocation{});
    EXPECT_EQ(find_mount_of(temp.path() / "missing"), std::nullopt);
    EXPECT_EQ(locate_on_volume(""), VolumeLocation{});
}

}  // namespace
}  // namespace vz::volumes
