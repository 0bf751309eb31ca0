#include "vz-core/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace vz::core {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vz-gate-disk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// What coreutils says of a filesystem: fragment size, total and available blocks.
struct StatF {
    std::uint64_t fragment = 0, blocks = 0, available = 0;
};

StatF stat_f(const fs::path& path) {
    std::string command = fmt::format("stat -f -c '%S %b %a' '{}'", path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    StatF out;
    if (!pipe) return out;
    unsigned long long s = 0, b = 0, a = 0;
    if (std::fscanf(pipe, "%llu %llu %llu", &s, &b, &a) == 3) out = {s, b, a};
    ::pclose(pipe);
    return out;
}

TEST(FormatByteSize, DecimalUnits) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {499, "0 KB"},
        {500, "1 KB"},
        {1'499, "1 KB"},
        {999'499, "999 KB"},
        {999'500, "1000 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1 MB"},
        {1'500'000, "2 MB"},
        {1'499'999, "1 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1 GB"},
        {1'049'999'999, "1 GB"},
        {1'050'000'000, "1.1 GB"},
        {2'500'000'000, "2.5 GB"},
        {9'949'999'999, "9.9 GB"},
        {9'960'000'000, "10 GB"},
        {9'999'999'999, "10 GB"},
        {10'000'000'000, "10 GB"},
        {12'600'000'000, "13 GB"},
        {12'499'999'999, "12 GB"},
        {kMax, "18446744074 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

TEST(CheckFreeSpace, RefusalTextAndBoundaries) {
    EXPECT_EQ(kNeedsAboutFree, "Needs about {}; {} free");
    EXPECT_EQ(check_free_space(1'000'000'000, 2'500'000'000, 0, 2'000'000'000),
              "Needs about 3 GB; 2.5 GB free");
    EXPECT_EQ(check_free_space(1'000'000'000, 3'000'000'000, 0, 2'000'000'000), std::nullopt);
    EXPECT_EQ(check_free_space(0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(check_free_space(1, 0, 123, 0), "Needs about 0 KB; 0 KB free");
    // The sum saturates instead of wrapping round to a small number.
    EXPECT_EQ(check_free_space(kMax - 5, kMax - 1, kMax, 10),
              "Needs about 18446744074 GB; 18446744074 GB free");
    EXPECT_EQ(check_free_space(kMax, kMax, kMax, 0), std::nullopt);
}

TEST(DiskSpaceReserve, FivePercentBetweenTwoAndTenGigabytes) {
    struct Case {
        std::uint64_t total;
        std::optional<std::uint64_t> set;
        std::uint64_t reserve;
    };
    const Case cases[] = {
        {0, std::nullopt, 2'000'000'000},
        {20'000'000'000, std::nullopt, 2'000'000'000},
        {40'000'000'000, std::nullopt, 2'000'000'000},
        {40'000'000'100, std::nullopt, 2'000'000'005},
        {100'000'000'000, std::nullopt, 5'000'000'000},
        {200'000'000'000, std::nullopt, 10'000'000'000},
        {1'000'000'000'000, std::nullopt, 10'000'000'000},
        {kMax, std::nullopt, 10'000'000'000},
        {1'000'000'000'000, 500'000'000, 500'000'000},
        {20'000'000'000, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disk_space_reserve(c.total, c.set), c.reserve) << c.total;
    }
}

TEST(DiskSpaceAt, AnswersForTheNearestExistingFolderAsCoreutilsSees) {
    TempDir dir;
    auto here = disk_space_at(dir.path());
    ASSERT_TRUE(here);
    auto deeper = disk_space_at(dir.path() / "not" / "yet" / "made");
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->total, here->total);

    StatF df = stat_f(dir.path());
    ASSERT_NE(df.fragment, 0u) << "stat -f gave nothing";
    // Without a quota the total is the filesystem's size exactly.
    EXPECT_LE(here->total, df.blocks * df.fragment);
    EXPECT_LE(here->free, here->total);
    EXPECT_GT(here->total, 0u);
}

TEST(DiskSpaceAt, AFifoDoesNotHangTheCall) {
    TempDir dir;
    fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto space = disk_space_at(fifo);  // a blocking open would never return
    ASSERT_TRUE(space);
    EXPECT_EQ(space->total, disk_space_at(dir.path())->total);
}

TEST(DiskSpaceAt, NoDescriptorIsLeft) {
    TempDir dir;
    auto count = [] {
        std::size_t n = 0;
        for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    std::size_t before = count();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(disk_space_at(dir.path()));
    EXPECT_EQ(count(), before);
}

TEST(FilesystemId, NearestAncestorAndSameFilesystem) {
    TempDir dir;
    struct stat st;
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(filesystem_id_of(dir.path()), static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(filesystem_id_of(dir.path() / "a" / "b" / "c"),
              static_cast<std::uint64_t>(st.st_dev));
    ASSERT_EQ(::stat("/proc", &st), 0);
    EXPECT_EQ(filesystem_id_of("/proc/self"), static_cast<std::uint64_t>(st.st_dev));
    EXPECT_NE(filesystem_id_of("/proc"), filesystem_id_of(dir.path()));
}

TEST(BlockQuota, LowersFreeAndTotal) {
    DiskSpace disk{50'000'000'000, 100'000'000'000};
    struct Case {
        const char* name;
        std::uint64_t hard, soft, used;
        DiskSpace want;
    };
    const Case cases[] = {
        {"hard only", 1'000, 0, 600'000, {424'000, 1'024'000}},
        {"soft lower", 1'000, 500, 100'000, {412'000, 512'000}},
        {"soft higher is ignored", 1'000, 2'000, 0, {1'024'000, 1'024'000}},
        {"soft only is no quota", 0, 500, 100'000, disk},
        {"no limits", 0, 0, 0, disk},
        {"use above the limit", 1'000, 0, 2'000'000, {0, 1'024'000}},
        {"limit above the disk", kMax, 0, 0, disk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply_block_quota(disk, c.hard, c.soft, c.used), c.want) << c.name;
    }
}

TEST(StorageFull, PhrasesInText) {
    struct Case {
        const char* text;
        bool full;
    };
    const Case cases[] = {
        {"SQLite: Database Or Disk Is Full", true},
        {"write failed (os error 28)", true},
        {"write failed (os error 280)", false},
        {"write failed (os error 122)", true},
        {"write failed (os error 1220)", false},
        {"No space left on device", true},
        {"Disk quota exceeded", true},
        {"the service's QUOTA EXCEEDED", true},
        {"Storage Full", true},
        {"permission denied", false},
        {"", false},
        {"storage  full", false},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_storage_full(c.text), c.full) << c.text;
}

TEST(StorageFull, ErrorsByNumberOrText) {
    EXPECT_TRUE(is_storage_full_error(std::error_code(ENOSPC, std::system_category())));
    EXPECT_TRUE(is_storage_full_error(std::error_code(EDQUOT, std::generic_category())));
    EXPECT_TRUE(is_storage_full_error(std::make_error_code(std::errc::no_space_on_device)));
    EXPECT_FALSE(is_storage_full_error(std::error_code(EIO, std::system_category())));
    EXPECT_FALSE(is_storage_full_error(std::error_code()));
}

}  // namespace
}  // namespace vz::core
